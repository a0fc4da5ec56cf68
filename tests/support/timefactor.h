#ifndef TIMEFACTOR_H
#define TIMEFACTOR_H

#include <QString>
#include <QtGlobal>

// A limit in milliseconds on how long the program may take to react,
// stretched for slow builds by ZZVELMORA_TIME_FACTOR, as the end-to-end
// tests read it (tests/e2e/harness.py): the sanitized builds react up to
// about three times later.
inline int stretchedMs(const int &ms)
{
    const double factor = qEnvironmentVariable("ZZVELMORA_TIME_FACTOR").toDouble();
    return qRound(ms * (factor > 0 ? factor : 1.0));
}

#endif // TIMEFACTOR_H

#include <QtTest>

class Testtestctable : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Testtestctable)
#include "testctable.moc"

#ifndef IDLEMACHINE_H
#define IDLEMACHINE_H

// When to start the saver, from what the session says (idle, active, an
// inhibitor gone) and what the saver process does. The saver shows once per
// idle period at most: a saver still running when the next period begins is
// not started twice, and one that ended while the user is still away is not
// started again until the user has come back and left once more.
class IdleMachine
{
public:
    enum Step { Nothing, StartSaver };

    // The session has been idle for the delay. inhibited: something keeps
    // the session awake (a video playing) and the saver stays away.
    Step idleBegan(const bool &inhibited);
    // The user is back.
    void idleEnded();
    // What kept the session awake has gone while it is still idle.
    Step inhibitionLifted();

    void saverStarted();
    void saverEnded();

    bool isIdle() const { return m_idle; }
    bool isSaverRunning() const { return m_saverRunning; }
    bool isInhibited() const { return m_inhibited; }

private:
    bool m_idle = false;
    bool m_inhibited = false;
    bool m_saverRunning = false;
    // The saver was started in the current idle period.
    bool m_shown = false;
};

#endif // IDLEMACHINE_H

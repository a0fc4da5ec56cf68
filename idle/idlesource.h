#ifndef IDLESOURCE_H
#define IDLESOURCE_H

#include <string>

// One way of being told that the session has been idle for a while and
// that the user is back: the watcher's only view of the session. Each
// source is event-driven: it hands the watcher a file descriptor to wait on
// and does its work when that becomes readable, so nothing runs while
// nothing happens.
class IdleSource
{
public:
    class Listener
    {
    public:
        virtual void idleBegan() = 0;
        virtual void idleEnded() = 0;
        // What kept the session awake has gone (where the source tells).
        virtual void inhibitionLifted() {}

    protected:
        ~Listener() = default;
    };

    enum Opened {
        Ready,
        // Not in this session; the next source may be.
        Absent,
        // This is the session's kind, but it cannot tell idle time: no
        // other source would be right either. why() says what is missing.
        Unable
    };

    virtual ~IdleSource();

    // Connects and finds out whether the session offers this source.
    virtual Opened open() = 0;
    // Starts telling listener about idle periods of afterMs.
    virtual bool watch(const unsigned &afterMs, Listener *listener) = 0;

    virtual const char *name() const = 0;
    virtual std::string why() const { return m_why; }

    // What to wait for, and for how long at most (-1: no limit).
    virtual int fd() const = 0;
    virtual short events() const;
    virtual int timeoutMs() const { return -1; }
    // Reads what came (readable: the descriptor has something; false after
    // a time-out) without waiting; false once the session's connection is
    // gone.
    virtual bool dispatch(const bool &readable) = 0;

    // Whether something keeps the session awake right now, for sources
    // whose session tells it apart from the idle time itself.
    virtual bool isInhibited() { return false; }

protected:
    std::string m_why;
};

#endif // IDLESOURCE_H

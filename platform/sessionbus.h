#ifndef SESSIONBUS_H
#define SESSIONBUS_H

// Keeps the toolkit from starting a session bus of its own. On X11 the
// toolkit joins the user's session bus on its own (its accessibility bridge,
// its platform theme); where the user has none, the bus library starts one
// for the display (autolaunch), which outlives the saver. A saver must leave
// nothing behind, so where there is no session bus the program goes without.
// Where there is one, nothing changes. On Windows there is nothing to do.
class SessionBus
{
public:
    // Called early in main(), after the stop signals are caught
    // (SignalPipe::open) and before the application object, anything forked
    // and any other thread: where there is no session bus, points the
    // toolkit, and every library of the process, at an address it cannot
    // reach, so that none starts one, for the life of the process. This is
    // the one change to the environment: made later, it could race a
    // library reading it on another thread.
    static void keepToolkitOffWhenAbsent();

    // Called once the application object exists: where the address was
    // pointed nowhere, the programs the saver starts (the browser the About
    // dialog's link opens) get the environment as the user had it all the
    // same, without this process's being changed again.
    static void passUserEnvironmentOn();
};

#endif // SESSIONBUS_H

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
    // Called first thing in main(), before the application object and
    // before anything is forked: where there is no session bus, points the
    // toolkit at an address it cannot reach, so that it starts none.
    static void keepToolkitOffWhenAbsent();

    // Called once the application object exists: settles the toolkit's
    // session bus connection for the life of the process and gives the
    // environment back as the user had it, for the programs the saver
    // starts (the browser the About dialog's link opens).
    static void restoreEnvironment();
};

#endif // SESSIONBUS_H

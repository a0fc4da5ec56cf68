#ifndef SIGNALPIPE_H
#define SIGNALPIPE_H

// The signals that ask the program to stop (SIGTERM, SIGINT), from the first
// line of main to the last.
//
// Until the program hands them to its event loop (handToEventLoop), there is
// nothing on the screen to take down: a stop signal ends the process on the
// spot with 128 plus the signal's number, after killing the child process
// named with setChildToEnd, which it leaves to the system to reap. From then
// on the handler may do next to nothing, so it writes the signal's number
// into a pipe whose reading end the event loop watches, and the event loop
// ends the program cleanly.
// The pipe and the handlers stay for the life of the process, so a signal
// during the teardown finds them still in place and is merely left unread.
// Where there are no such signals (Windows) there is no pipe.
class SignalPipe
{
public:
    // Catches the stop signals, and SIGUSR1 too with withStatistics, and
    // returns the pipe's reading end; -1 where there is no pipe. Called
    // again, it adds SIGUSR1 and returns the same pipe.
    static int open(const bool &withStatistics);

    // From now on a stop signal goes into the pipe instead of ending the
    // process at once: the program is about to show something that only an
    // orderly end takes down (a window, the running flag).
    static void handToEventLoop();

    // Whether a stop signal has come. Lock-free, for any thread: a wait that
    // would hold up the end polls it.
    static bool stopRequested();

    // The child process that a stop before the hand-over kills as the
    // process ends (one at a time); clearChildToEnd forgets it once it is
    // reaped.
    static void setChildToEnd(const int &pid);
    static void clearChildToEnd(const int &pid);

    // The number of a signal caught, taken from the pipe; 0 if none is
    // waiting.
    static int take();

    // Whether number is SIGUSR1, the request for frame statistics.
    static bool asksForStatistics(const int &number);
};

#endif // SIGNALPIPE_H

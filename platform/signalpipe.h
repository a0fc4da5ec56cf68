#ifndef SIGNALPIPE_H
#define SIGNALPIPE_H

// Hands the signals that ask the program to stop (SIGTERM, SIGINT) to the
// event loop: a signal handler may do next to nothing, so it writes the
// signal's number into a pipe whose reading end the event loop watches. The
// pipe and the handlers stay for the life of the process, so a signal during
// the teardown finds them still in place and is merely left unread.
// Where there are no such signals (Windows) there is no pipe.
class SignalPipe
{
public:
    // Catches the stop signals, and SIGUSR1 too with withStatistics, and
    // returns the pipe's reading end; -1 where there is no pipe.
    static int open(const bool &withStatistics);

    // The number of a signal caught, taken from the pipe; 0 if none is
    // waiting.
    static int take();

    // Whether number is SIGUSR1, the request for frame statistics.
    static bool asksForStatistics(const int &number);
};

#endif // SIGNALPIPE_H

#pragma once
// The time limits of the desktop shell. The product uses the defaults; tests shorten them.

#include <chrono>

struct ShellTimings {
    /// The main frame's wait for the single-instance lock.
    std::chrono::milliseconds instanceLockWait{1000};
    /// The exit's waits for the folder test and the server thread.
    std::chrono::milliseconds exitThreadWait{1000};
    /// ExitInstance's last wait for the server thread before the store may go.
    std::chrono::milliseconds exitInstanceWait{5000};
    /// The self-closing error box.
    std::chrono::milliseconds timedBoxDelay{5000};
    /// How often the frame looks whether a tray has appeared or gone.
    std::chrono::milliseconds trayPoll{1000};
    /// The "Restart Server" button's wait for the old server thread.
    std::chrono::milliseconds serverRestartWait{5000};
    /// How long rows and counts handed over by other threads wait to go into the views, and so
    /// the shortest time between two of their repaints: about a frame of a 60 Hz screen.
    std::chrono::milliseconds handOverFrame{16};
    /// The share of a frame one turn spends on the folder test's verdicts; a turn that has
    /// used it up ends after the batch in hand.
    std::chrono::milliseconds verdictShare{4};
};

extern ShellTimings shellTimings;

class ThreadHandle;

/// Waits at most `limit` for the thread to end while the GUI thread goes on handling events
/// (so that a thread blocked in a call into the GUI thread can finish). Returns true when it
/// has ended (or there was none).
bool waitForThreadHandlingEvents(const ThreadHandle &thread, std::chrono::milliseconds limit);

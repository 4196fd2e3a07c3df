#pragma once
// How long the window could not answer: the longest stretch of work the GUI thread did between
// two turns of its event loop, recorded while the probe lives. It counts the thread's CPU time,
// so a busy machine that leaves the thread unscheduled for a while does not count against it.

#include <QTimer>

#include <chrono>

class LongestGuiTurn {
public:
    /// Starts recording; create it on the GUI thread.
    LongestGuiTurn();
    LongestGuiTurn(const LongestGuiTurn &) = delete;
    LongestGuiTurn &operator=(const LongestGuiTurn &) = delete;

    /// The longest CPU time the GUI thread spent between two turns so far.
    std::chrono::microseconds longest() const;
    /// The same stretch by the wall clock, for the record (it grows on a loaded machine).
    std::chrono::microseconds longestWall() const;

private:
    void tick();

    QTimer m_timer;
    std::chrono::nanoseconds m_lastCpu{};
    std::chrono::steady_clock::time_point m_lastWall;
    std::chrono::nanoseconds m_longestCpu{};
    std::chrono::nanoseconds m_longestWall{};
};

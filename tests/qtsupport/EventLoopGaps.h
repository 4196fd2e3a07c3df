#pragma once
// How long the GUI thread went without handling its events: a short timer fires whenever the
// event loop runs, so the longest span between two of its calls bounds the longest gap. The
// span is kept by the wall clock (a wait that blocks the thread shows there) and by the
// thread's CPU time (work that holds the thread shows there, and a busy machine that leaves
// the thread unscheduled for a while does not count against it).

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

class EventLoopGaps {
public:
    /// Starts recording on the calling (GUI) thread.
    explicit EventLoopGaps(std::chrono::milliseconds tick = std::chrono::milliseconds(5));
    EventLoopGaps(const EventLoopGaps &) = delete;
    EventLoopGaps &operator=(const EventLoopGaps &) = delete;

    /// The longest span so far between two turns of the event loop (or since the start),
    /// including the span up to now, by the wall clock.
    std::chrono::milliseconds longest() const;
    /// The longest CPU time the thread spent between two turns so far.
    std::chrono::microseconds longestBusy() const;

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    std::chrono::nanoseconds m_lastCpu{};
    std::chrono::nanoseconds m_longestCpu{};
};

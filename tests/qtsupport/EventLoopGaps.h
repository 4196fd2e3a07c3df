#pragma once
// How long the GUI thread went without handling its events: a short timer fires whenever the
// event loop runs, so the longest span between two of its calls bounds the longest gap.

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
    /// including the span up to now.
    std::chrono::milliseconds longest() const;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

/*
 * Records, on each timer tick, the wall-clock span and the thread-CPU span since the previous
 * tick, and keeps the largest of each. The constructor takes the first readings, so the first span
 * is measured from construction.
 */
#include "tests/qtsupport/EventLoopGaps.h"

#include <algorithm>
#include <ctime>

namespace {

// Reads the calling thread's own CPU clock and turns the seconds and nanoseconds into one
// duration, so a difference between two readings counts only time this thread ran.
std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

EventLoopGaps::EventLoopGaps(std::chrono::milliseconds tick) : m_lastCpu(threadCpuTime()) {
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(tick);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { this->tick(); });
    m_timer.start();
}

std::chrono::milliseconds EventLoopGaps::longest() const {
    // The span still open since the last tick counts too, so a thread that is blocked right now
    // shows at once rather than only after the next tick.
    return std::chrono::milliseconds(std::max(m_longest, m_clock.elapsed() - m_last));
}

std::chrono::microseconds EventLoopGaps::longestBusy() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(m_longestCpu);
}

// Runs on the GUI thread each time the event loop gets to the timer. A late tick is exactly a long
// gap between turns of the loop.
void EventLoopGaps::tick() {
    const qint64 now = m_clock.elapsed();
    m_longest = std::max(m_longest, now - m_last);
    m_last = now;
    const auto cpu = threadCpuTime();
    m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
    m_lastCpu = cpu;
}

#include "tests/desktop/support/WindowProbes.h"

#include <QEvent>
#include <QWidget>

#include <ctime>

namespace {

std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

LongestGuiTurn::LongestGuiTurn()
    : m_lastCpu(threadCpuTime()), m_lastWall(std::chrono::steady_clock::now()) {
    // Often enough to see every turn that matters, seldom enough to leave the machine alone.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(2);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start();
}

std::chrono::microseconds LongestGuiTurn::longest() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(m_longestCpu);
}

std::chrono::microseconds LongestGuiTurn::longestWall() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(m_longestWall);
}

void LongestGuiTurn::tick() {
    const auto cpu = threadCpuTime();
    const auto wall = std::chrono::steady_clock::now();
    m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
    m_longestWall = std::max(
        m_longestWall, std::chrono::duration_cast<std::chrono::nanoseconds>(wall - m_lastWall));
    m_lastCpu = cpu;
    m_lastWall = wall;
}

PaintCounter::PaintCounter(QWidget *widget) {
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *, QEvent *event) {
    if (event->type() == QEvent::Paint) ++m_paints;
    return false;
}

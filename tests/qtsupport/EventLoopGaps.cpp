#include "tests/qtsupport/EventLoopGaps.h"

#include <algorithm>

EventLoopGaps::EventLoopGaps(std::chrono::milliseconds tick) {
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(tick);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    });
    m_timer.start();
}

std::chrono::milliseconds EventLoopGaps::longest() const {
    return std::chrono::milliseconds(std::max(m_longest, m_clock.elapsed() - m_last));
}

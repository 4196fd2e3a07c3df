#include "desktop/support/GuiThread.h"

#include <QTimer>

FrameTurns::FrameTurns(Turn turn, std::chrono::milliseconds frame)
    : m_turn(std::move(turn)), m_frame(frame), m_timer(std::make_unique<QTimer>()) {
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { run(); });
}

FrameTurns::~FrameTurns() = default;

void FrameTurns::request() {
    // One post for all the asks until the turn starts; the timer belongs to the GUI thread, so
    // the post goes there also when the ask is made on it.
    if (m_requested.exchange(true)) return;
    queueToGuiThread(m_timer.get(), [this] { schedule(); });
}

void FrameTurns::flush() {
    m_timer->stop();
    m_requested = false;
    m_turn(true);
}

void FrameTurns::schedule() {
    // The first ask waits a frame as well: what comes meanwhile, a refresh included, is
    // painted together with it.
    if (!m_timer->isActive()) m_timer->start(m_frame);
}

void FrameTurns::run() {
    // Asks that come during the turn get a turn of their own.
    m_requested = false;
    if (m_turn(false)) return;
    m_requested = true;
    m_timer->start(m_frame);
}

#pragma once
// What the tests watch of the window as a user meets it: how long it could not answer, and how
// often a widget is drawn.

#include <QObject>
#include <QTimer>

#include <chrono>

class QWidget;

/// The longest stretch of work the GUI thread did between two turns of its event loop,
/// recorded while the probe lives. It counts the thread's CPU time, so a busy machine that
/// leaves the thread unscheduled for a while does not count against it.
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

/// Counts the paint events of a widget while it lives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget *widget);
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_paints = 0;
};

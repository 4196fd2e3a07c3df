#pragma once
// What the tests watch of the window as a user meets it: how often a widget is drawn.

#include <QObject>

class QWidget;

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

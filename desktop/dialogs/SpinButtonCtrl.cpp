/*
 * Builds the control from two auto-repeating arrow buttons stacked with no margins, each click
 * stepping by one. setBuddy installs an event filter on the edit, so its Up and Down keys take the
 * same stepBy path. stepBy reads the edit first, so a typed number is the base of the step; m_pos
 * only remembers the last good value.
 */
#include "desktop/dialogs/SpinButtonCtrl.h"

#include "platform/Ascii.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CSpinButtonCtrl::CSpinButtonCtrl(QWidget *parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (auto [button, arrow, name] :
         {std::tuple{m_up, Qt::UpArrow, "up"}, std::tuple{m_down, Qt::DownArrow, "down"}}) {
        button->setArrowType(arrow);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRepeat(true);
        // Without focus, clicking an arrow leaves the caret in the buddy edit.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void CSpinButtonCtrl::setBuddy(QLineEdit *buddy) {
    // The old edit loses the filter first, so a replaced buddy no longer steps this control.
    if (m_buddy) m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy) m_buddy->installEventFilter(this);
}

void CSpinButtonCtrl::setRange(int low, int high) {
    m_low = low;
    m_high = high;
    // low may exceed high; clamping to the ordered pair keeps m_pos in range either way.
    m_pos = std::clamp(m_pos, std::min(low, high), std::max(low, high));
}

void CSpinButtonCtrl::stepBy(int delta) {
    const int lowest = std::min(m_low, m_high), highest = std::max(m_low, m_high);
    if (m_buddy) m_pos = scanDecimal(m_buddy->text().toStdString()).value_or(m_pos);
    // The inner clamp brings a typed number back into range before the step: in 0..60 with "75"
    // typed, Up gives 60 and Down 59.
    m_pos = std::clamp(std::clamp(m_pos, lowest, highest) + delta, lowest, highest);
    if (m_buddy) m_buddy->setText(QString::number(m_pos));
}

bool CSpinButtonCtrl::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            // Consumed, so the edit does not also move its caret.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

#include "desktop/dialogs/IPAddressCtrl.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <utility>

namespace {

/// A dot, or the space that stands for one, ends a field.
bool isDot(const QKeyEvent &key) {
    return key.text() == QStringLiteral(".") || key.key() == Qt::Key_Space;
}

bool isDigit(const QKeyEvent &key) {
    return key.text().size() == 1 && key.text()[0].isDigit();
}

/// Shift and the like alone: on some keyboards a dot needs Shift or AltGr held.
bool isModifierAlone(const QKeyEvent &key) {
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

} // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget *parent) : QWidget(parent) {
    // One sunken edit-like frame around the four fields and their dots.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new QFrame(this);
    m_frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_frame->setAutoFillBackground(true);
    m_frame->setBackgroundRole(QPalette::Base);
    outer->addWidget(m_frame);
    auto *layout = new QHBoxLayout(m_frame);
    layout->setContentsMargins(3, 1, 3, 1);
    layout->setSpacing(0);
    const auto *digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), this);
    const int fieldWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000"));
    for (int i = 0; i < 4; ++i) {
        auto *edit = new QLineEdit(m_frame);
        edit->setObjectName(QStringLiteral("field%1").arg(i));
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignCenter);
        edit->setValidator(digits);
        edit->setMaxLength(3);
        edit->setFixedWidth(fieldWidth);
        // The control is one tab stop, its first field; the others are reached by typing or
        // by a click.
        if (i > 0) edit->setFocusPolicy(Qt::ClickFocus);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textEdited, this, [this, i] { onTextEdited(i); });
        connect(edit, &QLineEdit::editingFinished, this, [this, i] { clampField(i); });
        m_fields[static_cast<std::size_t>(i)] = edit;
        layout->addWidget(edit);
        if (i < 3) layout->addWidget(new QLabel(QStringLiteral("."), m_frame));
    }
    layout->addStretch(1);
    // The policy passes on to the proxy, the first field: a click gives it the focus too.
    setFocusProxy(m_fields[0]);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CIPAddressCtrl::~CIPAddressCtrl() {
    // The fields outlive this part of the object: their last focus and editing signals must
    // not reach it.
    for (QLineEdit *field : m_fields) {
        field->removeEventFilter(this);
        field->disconnect(this);
    }
}

void CIPAddressCtrl::setAddress(const std::array<std::uint8_t, 4> &address) {
    for (std::size_t i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number(address[i]));
    m_shown.fill(true);
}

int CIPAddressCtrl::getAddress(std::array<std::uint8_t, 4> &address) const {
    int filled = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const QString text = m_fields[i]->text();
        filled += text.isEmpty() ? 0 : 1;
        address[i] = static_cast<std::uint8_t>(std::min(text.toInt(), 255));
    }
    return filled;
}

void CIPAddressCtrl::clearAddress() {
    for (QLineEdit *field : m_fields)
        field->clear();
}

bool CIPAddressCtrl::isBlank() const {
    return std::all_of(m_fields.begin(), m_fields.end(),
                       [](const QLineEdit *f) { return f->text().isEmpty(); });
}

void CIPAddressCtrl::onTextEdited(int i) {
    m_shown[static_cast<std::size_t>(i)] = false;
    // A full field hands the typing on to the next one.
    if (m_fields[static_cast<std::size_t>(i)]->text().size() == 3 && i < 3) {
        clampField(i);
        m_fields[static_cast<std::size_t>(i) + 1]->setFocus();
        m_fields[static_cast<std::size_t>(i) + 1]->selectAll();
        m_movedTo = i + 1;
    }
}

void CIPAddressCtrl::clampField(int i) {
    QLineEdit *field = m_fields[static_cast<std::size_t>(i)];
    if (!field->text().isEmpty() && field->text().toInt() > 255)
        field->setText(QStringLiteral("255"));
}

bool CIPAddressCtrl::eventFilter(QObject *watched, QEvent *event) {
    const auto it = std::find(m_fields.begin(), m_fields.end(), watched);
    if (it == m_fields.end()) return QWidget::eventFilter(watched, event);
    const int i = static_cast<int>(it - m_fields.begin());
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (isModifierAlone(*key)) break;
        // Whatever the key, it is the user's next step after a move the control made.
        const int movedTo = std::exchange(m_movedTo, -1);
        // The dot that ends a field of three digits finds the control past it already: it
        // stays, whatever the next field shows.
        if (movedTo == i && isDot(*key)) return true;
        return handleKey(i, *key) || QWidget::eventFilter(watched, event);
    }
    case QEvent::MouseButtonPress:
        m_movedTo = -1;
        break;
    case QEvent::FocusOut:
        if (m_movedTo == i) m_movedTo = -1;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool CIPAddressCtrl::handleKey(int i, const QKeyEvent &key) {
    QLineEdit *field = m_fields[static_cast<std::size_t>(i)];
    const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    const bool atEnd = field->cursorPosition() == field->text().size();
    const bool plainKey = !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if ((key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) && plainKey) {
        // Tab and Shift+Tab leave the control from any field, as from its first.
        const bool forward = key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier);
        if (i > 0) m_fields[0]->setFocus(Qt::OtherFocusReason);
        focusNextPrevChild(forward);
        return true;
    }
    if (isDot(key) && i < 3) {
        if (!field->text().isEmpty()) {
            clampField(i);
            m_fields[static_cast<std::size_t>(i) + 1]->setFocus();
            m_fields[static_cast<std::size_t>(i) + 1]->selectAll();
        }
        return true;
    }
    if ((key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Left) && atStart && i > 0) {
        QLineEdit *previous = m_fields[static_cast<std::size_t>(i) - 1];
        previous->setFocus();
        previous->setCursorPosition(previous->text().size());
        return true;
    }
    if (key.key() == Qt::Key_Right && atEnd && i < 3) {
        QLineEdit *next = m_fields[static_cast<std::size_t>(i) + 1];
        next->setFocus();
        next->setCursorPosition(0);
        return true;
    }
    // A 0 that the control shows stands for an empty field: a digit typed into it takes its
    // place, wherever a click left the cursor. A 0 the user typed is kept ("010").
    if (isDigit(key) && m_shown[static_cast<std::size_t>(i)] &&
        field->text() == QStringLiteral("0"))
        field->clear();
    return false;
}

void CIPAddressCtrl::changeEvent(QEvent *event) {
    // A disabled control greys its background like an edit.
    if (event->type() == QEvent::EnabledChange)
        m_frame->setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
    QWidget::changeEvent(event);
}

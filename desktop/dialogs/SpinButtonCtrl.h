#pragma once
// An up-down control buddied to a line edit: its arrows (and the Up and Down keys in the
// edit) step the integer in the edit within a range, without wrapping. The edit itself takes
// any text, so the dialog that reads it can refuse what is not a number.

#include <QWidget>

class QLineEdit;
class QToolButton;

class CSpinButtonCtrl final : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButtonCtrl(QWidget *parent = nullptr);

    /// The edit whose text the control steps.
    void setBuddy(QLineEdit *buddy);
    void setRange(int low, int high);
    int lower() const { return m_low; }
    int upper() const { return m_high; }
    /// Steps by `delta` from the edit's number (or, when it holds none, from the last
    /// position), kept within the range, and writes the result into the edit as "%d".
    void stepBy(int delta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_buddy = nullptr;
    QToolButton *m_up;
    QToolButton *m_down;
    int m_low = 0;
    int m_high = 100;
    int m_pos = 0;
};

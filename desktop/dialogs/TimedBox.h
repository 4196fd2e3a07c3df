#pragma once
// The "Error Message:" box that closes itself after five seconds unless "Wait" is pressed.
// It serves threads that must not stop long on a message (the server thread, the store's
// warnings); they reach it through showTimedBox (store/UiPorts.h).

#include <QDialog>
#include <QString>

#include <chrono>

class QPlainTextEdit;
class QPushButton;

class CTimedBox final : public QDialog {
    Q_OBJECT
public:
    /// The box with the message "No Message"; `closeAfter` is its self-closing delay.
    explicit CTimedBox(QWidget *parent = nullptr,
                       std::chrono::milliseconds closeAfter = std::chrono::seconds(5));

    void setMessage(const QString &message) { m_message = message; }

    /// Ends the dialog with 0 unless "Wait" was pressed; the timer runs once.
    void OnTimer();
    /// Keeps the box open until OK or the close box.
    void OnWait();
    /// Stops the timer and closes the box with OK.
    void OnOK();

    bool waitPressed() const { return m_bWait; }
    /// True until the self-closing timer has fired or OK was pressed.
    bool timerRunning() const { return m_nTimer != 0; }

protected:
    void showEvent(QShowEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void OnInitDialog();

    int m_nTimer = 0;
    bool m_bWait = false;
    QPlainTextEdit *m_edit;
    QString m_message = QStringLiteral("No Message");
    std::chrono::milliseconds m_closeAfter;
};

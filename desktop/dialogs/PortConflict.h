#pragma once
// Asks for another local port when the server thread cannot bind its port because another
// program uses it. The caller sets the current port, runs the dialog and reads newPort().

#include <QDialog>
#include <QString>

#include <cstdint>

class QLineEdit;
class QPlainTextEdit;

class CPortConflict final : public QDialog {
    Q_OBJECT
public:
    explicit CPortConflict(QWidget *parent = nullptr);

    /// The current port, shown in the message.
    void setPort(std::int32_t port);
    /// The port entered with OK; 0 when the dialog was closed otherwise.
    std::int32_t newPort() const { return m_nNewPort; }

    /// Takes the first six characters of the port edit when they are all digits and closes
    /// with 0; otherwise says "Must Enter a valid port number" and stays open.
    void OnOKButton();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OnInitDialog();

    QPlainTextEdit *m_message;
    QLineEdit *m_port;
    QString m_sCurrentPort;
    std::int32_t m_nNewPort = 0;
};

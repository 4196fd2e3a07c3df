#pragma once
// The "Server Settings" dialog: where the POP3 server is (by name or IPv4 address), its
// port, the local port, the spam flag word and the DNS name server. The caller fills the
// members, runs exec() and reads them back after QDialog::Accepted; the dialog itself
// stores only the spam flag word ("sFlag.bin").

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

/// Reads a port text as "%d" does: blanks, a sign, digits (a value beyond 32 bits saturates).
/// Returns nothing when the text does not begin with a number.
std::optional<int> scanDecimal(const QString &text);

class CIPAddressCtrl;
class NameServerSource;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CPOP3 final : public QDialog {
    Q_OBJECT
public:
    explicit CPOP3(QWidget *parent = nullptr);

    /// Shows the members in the controls and runs the dialog. Returns QDialog::Accepted
    /// after OK (the members updated), QDialog::Rejected otherwise (the members unchanged).
    int exec() override;

    bool m_bUseName = false;
    QString m_sServerName;
    QString m_sPOP3Port;
    QString m_sLocalPort;
    std::array<std::uint8_t, 4> m_ucServerIP{};
    std::array<std::uint8_t, 4> m_ucNameServerIP{};

    /// Where the name-server combo's entries come from (this computer's by default); the
    /// source must outlive the dialog's initialisation.
    void setNameServerSource(NameServerSource *source) { m_nameServerSource = source; }

public Q_SLOTS:
    void accept() override;

private:
    void OnInitDialog();
    void OnAsDomainName();
    void OnAsIPNumber();
    void OnSelChangeNameServer(int index);
    void OnTestIP();
    void OnOK();
    bool portFits(QLineEdit *edit, const QString &field);
    void showUseName(bool useName);

    QRadioButton *m_asName;
    QLineEdit *m_serverName;
    QRadioButton *m_asIP;
    CIPAddressCtrl *m_serverIP;
    QLineEdit *m_pop3Port;
    QLineEdit *m_localPort;
    QLineEdit *m_flagWord;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    CIPAddressCtrl *m_nameServerIP;
    QComboBox *m_nameServers;
    QPushButton *m_testIP;
    NameServerSource *m_nameServerSource = nullptr;
};

#include "desktop/dialogs/POP3.h"

#include "platform/Ascii.h"

#include "desktop/dialogs/IPAddressCtrl.h"
#include "desktop/dialogs/MessageBox.h"
#include "desktop/support/BusyWork.h"
#include "desktop/support/TextBytes.h"
#include "proxy/SpamFlagWord.h"
#include "rating/DNSClient.h"
#include "rating/NameServerFinder.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// The spam flag word edit hands over at most this many characters.
constexpr qsizetype kFlagWordTaken = 23;

template <typename Control> Control *named(Control *control, const char *id) {
    control->setObjectName(QString::fromLatin1(id));
    return control;
}

QGroupBox *group(const char *title, QWidget *parent) {
    return new QGroupBox(QString::fromLatin1(title), parent);
}

// The four numbers of a dotted entry: cut at its first three dots, each part read from its
// leading digits after blanks, low 8 bits kept. Nothing when a part holds no number.
std::optional<std::array<std::uint8_t, 4>> dottedAddress(const QString &entry) {
    const QStringList parts = entry.split(QLatin1Char('.'));
    if (parts.size() < 4) return std::nullopt;
    std::array<std::uint8_t, 4> address{};
    for (int i = 0; i < 4; ++i) {
        // The fourth part is everything behind the third dot.
        const QString part = i < 3 ? parts[i] : entry.section(QLatin1Char('.'), 3);
        qsizetype at = 0;
        while (at < part.size() && part[at] == QLatin1Char(' '))
            ++at;
        unsigned value = 0;
        const qsizetype first = at;
        for (; at < part.size() && part[at] >= QLatin1Char('0') && part[at] <= QLatin1Char('9');
             ++at)
            value = (value * 10 + static_cast<unsigned>(part[at].unicode() - '0')) & 0xFFu;
        if (at == first) return std::nullopt;
        address[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    return address;
}

/// The ports the store can keep (it has 16 bits for each).
constexpr int kLowestPort = 1, kHighestPort = 65535;

} // namespace

std::optional<int> scanDecimal(const QString &text) {
    return ::scanDecimal(text.toStdString());
}

CPOP3::CPOP3(QWidget *parent)
    : QDialog(parent), m_asName(named(new QRadioButton(tr("as domain name"), this), "1007")),
      m_serverName(named(new QLineEdit(this), "1009")),
      m_asIP(named(new QRadioButton(tr("as IP number"), this), "1008")),
      m_serverIP(named(new CIPAddressCtrl(this), "1010")),
      m_pop3Port(named(new QLineEdit(this), "1011")),
      m_localPort(named(new QLineEdit(this), "1020")),
      m_flagWord(named(new QLineEdit(this), "1037")),
      m_ok(named(new QPushButton(tr("OK"), this), "1")),
      m_cancel(named(new QPushButton(tr("Cancel"), this), "2")),
      m_nameServerIP(named(new CIPAddressCtrl(this), "1040")),
      m_nameServers(named(new QComboBox(this), "1041")),
      m_testIP(named(new QPushButton(tr("Test IP"), this), "1021")) {
    setObjectName(QStringLiteral("130"));
    setWindowTitle(QStringLiteral("Server Settings"));

    // The radio pair is exclusive by being the only radio buttons of one group box.
    auto *serverGroup = group("Enter Email (POP3) Server Address", this);
    auto *serverGrid = new QGridLayout(serverGroup);
    serverGrid->addWidget(m_asName, 0, 0);
    serverGrid->addWidget(m_serverName, 0, 1);
    serverGrid->addWidget(m_asIP, 1, 0);
    serverGrid->addWidget(m_serverIP, 1, 1, Qt::AlignLeft);
    serverGrid->setColumnStretch(1, 1);
    m_asName->setParent(serverGroup);
    m_asIP->setParent(serverGroup);

    const auto single = [this](const char *title, QWidget *control) {
        auto *box = group(title, this);
        auto *layout = new QHBoxLayout(box);
        layout->addWidget(control);
        return box;
    };
    auto *pop3Group = single("Enter POP3 Port Number (usually 110)", m_pop3Port);
    auto *localGroup = single("Enter Local Server Port Number (1025-5000)", m_localPort);
    auto *flagGroup = single("Spam Flag Word (2 to 20 chars)", m_flagWord);

    m_nameServers->setEditable(true);
    m_nameServers->setInsertPolicy(QComboBox::NoInsert);
    auto *nameServerGroup = group("Enter or Select Name Server IP", this);
    auto *nameServerLayout = new QGridLayout(nameServerGroup);
    nameServerLayout->addWidget(m_nameServerIP, 0, 0, Qt::AlignLeft);
    nameServerLayout->addWidget(m_nameServers, 1, 0);
    nameServerLayout->addWidget(m_testIP, 0, 1);
    nameServerLayout->setColumnStretch(0, 1);

    auto *buttons = new QVBoxLayout;
    m_ok->setDefault(true);
    buttons->addWidget(m_ok, 0, Qt::AlignRight);
    buttons->addWidget(m_cancel, 0, Qt::AlignRight);
    buttons->addStretch(1);

    auto *grid = new QGridLayout(this);
    grid->addWidget(serverGroup, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(pop3Group, 1, 0);
    grid->addWidget(flagGroup, 1, 1);
    grid->addWidget(localGroup, 2, 0);
    grid->addWidget(nameServerGroup, 2, 1);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_asName, &QRadioButton::clicked, this, &CPOP3::OnAsDomainName);
    connect(m_asIP, &QRadioButton::clicked, this, &CPOP3::OnAsIPNumber);
    connect(m_nameServers, &QComboBox::activated, this, &CPOP3::OnSelChangeNameServer);
    connect(m_testIP, &QPushButton::clicked, this, &CPOP3::OnTestIP);
    connect(m_ok, &QPushButton::clicked, this, &CPOP3::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CPOP3::reject);
}

int CPOP3::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CPOP3::accept() {
    OnOK();
}

void CPOP3::OnInitDialog() {
    m_serverName->setText(m_sServerName);
    m_serverIP->setAddress(m_ucServerIP);
    showUseName(m_bUseName);
    m_pop3Port->setText(m_sPOP3Port);
    m_localPort->setText(m_sLocalPort);
    m_flagWord->setText(textFromBytes(readSpamFlagWord()));
    m_nameServerIP->setAddress(m_ucNameServerIP);

    std::optional<CNameServerFinder> finder;
    if (m_nameServerSource)
        finder.emplace(*m_nameServerSource);
    else
        finder.emplace();
    finder->findNameServers();
    m_nameServers->clear();
    for (std::size_t i = 0; i < finder->nameServers.size(); ++i)
        m_nameServers->insertItem(static_cast<int>(i), textFromBytes(finder->getNameServer(i)));
    // As in a fresh combo box, no entry is chosen until the user chooses one.
    m_nameServers->setCurrentIndex(-1);
    m_nameServers->clearEditText();
    m_asName->setFocus();
}

void CPOP3::showUseName(bool useName) {
    m_asName->setChecked(useName);
    m_asIP->setChecked(!useName);
    m_serverName->setEnabled(useName);
    m_serverIP->setEnabled(!useName);
}

void CPOP3::OnAsDomainName() {
    showUseName(true);
}

void CPOP3::OnAsIPNumber() {
    showUseName(false);
}

void CPOP3::OnSelChangeNameServer(int index) {
    if (index < 0) return;
    if (const auto address = dottedAddress(m_nameServers->itemText(index)))
        m_nameServerIP->setAddress(*address);
}

void CPOP3::OnTestIP() {
    std::array<std::uint8_t, 4> address{};
    m_nameServerIP->getAddress(address);
    const std::string text = QStringLiteral("%1.%2.%3.%4")
                                 .arg(address[0])
                                 .arg(address[1])
                                 .arg(address[2])
                                 .arg(address[3])
                                 .toStdString();
    // The query may wait 5 seconds: off this thread, while the user waits.
    const bool works = runWhileBusy(this, QStringLiteral("Testing the name server..."),
                                    [&text] { return dnsClient->testNameServer(text); });
    QMessageBox::information(this, QStringLiteral("Vexlo!"),
                             works ? QStringLiteral("Passed: DNS IP works")
                                   : QStringLiteral("Failed: DNS IP failed."));
}

bool CPOP3::portFits(QLineEdit *edit, const QString &field) {
    // A text that is no number keeps the stored port, quietly; a number the store cannot keep
    // would be stored cut to 16 bits, so it is refused here.
    const std::optional<int> port = scanDecimal(edit->text());
    if (!port || (*port >= kLowestPort && *port <= kHighestPort)) return true;
    afxMessageBox(QStringLiteral("The %1 must be a number from %2 to %3.")
                      .arg(field)
                      .arg(kLowestPort)
                      .arg(kHighestPort),
                  QMessageBox::Warning, QMessageBox::Ok, this);
    edit->setFocus();
    edit->selectAll();
    return false;
}

void CPOP3::OnOK() {
    // Refused, the dialog stays open with the user's texts, and nothing is taken over.
    if (!portFits(m_pop3Port, QStringLiteral("POP3 Port Number")) ||
        !portFits(m_localPort, QStringLiteral("Local Server Port Number")))
        return;
    // The radio pair's state becomes the member only now, so that Cancel leaves the
    // caller's value.
    m_bUseName = m_asName->isChecked();
    if (m_bUseName)
        m_sServerName = m_serverName->text();
    else
        m_serverIP->getAddress(m_ucServerIP);
    m_nameServerIP->getAddress(m_ucNameServerIP);
    m_sPOP3Port = m_pop3Port->text();
    m_sLocalPort = m_localPort->text();
    // A word of the wrong length is dropped silently; the file keeps its old word. A word
    // that fits but cannot be stored is said, as the user would otherwise think it in force;
    // the other settings are taken over all the same.
    const std::string word = bytesFromText(m_flagWord->text().left(kFlagWordTaken));
    if (word.size() >= minSpamFlagLength && word.size() <= maxSpamFlagLength &&
        !writeSpamFlagWord(word))
        afxMessageBox(QStringLiteral("Unable to save the Spam Flag Word."), QMessageBox::Warning,
                      QMessageBox::Ok, this);
    QDialog::accept();
}

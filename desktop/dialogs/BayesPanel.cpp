#include "desktop/dialogs/BayesPanel.h"

#include "desktop/dialogs/DialogResults.h"
#include "desktop/dialogs/MessageBox.h"
#include "qtsupport/DialogUnits.h"
#include "rating/DNSClient.h"
#include "store/Database.h"
#include "store/Error.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <cstdint>

namespace {

// The services behind the two switches: block list 1 is Spamhaus' combined list, block list 2
// SpamCop's, as the DNS client asks them.
constexpr char kZone1Service[] = "Spamhaus SBL-XBL";
constexpr char kZone2Service[] = "SpamCop SCBL";

/// The drop-down list of one switch: item 0 "Off", item 1 the service.
QComboBox *switchCombo(QWidget *parent, int id, int list, const char *service, int y) {
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    combo->addItem(QStringLiteral("Off"));
    combo->addItem(QString::fromLatin1(service));
    // The template has no labels; the tip tells the two lists apart while both say "Off".
    combo->setToolTip(QStringLiteral("Block list %1: %2").arg(list).arg(QLatin1String(service)));
    placeInDialogUnits(combo, 18, y, 124, 13);
    return combo;
}

} // namespace

CBayesPanel::CBayesPanel(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("132"));
    setWindowTitle(QStringLiteral("DNSBL Panel"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 160, 85);

    auto *group = new QGroupBox(QStringLiteral("DNS Block Lists"), this);
    placeInDialogUnits(group, 7, 7, 146, 51);
    m_zone1 = switchCombo(this, 1038, 1, kZone1Service, 20);
    m_zone2 = switchCombo(this, 1039, 2, kZone2Service, 38);

    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    placeInDialogUnits(close, 55, 64, 50, 14);

    connect(m_zone1, &QComboBox::currentIndexChanged, this, &CBayesPanel::OnSelChangeZone1);
    connect(m_zone2, &QComboBox::currentIndexChanged, this, &CBayesPanel::OnSelChangeZone2);
    connect(close, &QPushButton::clicked, this, &CBayesPanel::OnCloseButton);
}

int CBayesPanel::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CBayesPanel::OnInitDialog() {
    std::uint8_t state = 0;
    try {
        theDatabase->getTarnwickState(state);
    } catch (const CError &error) {
        // Unknown switches are shown as no choice rather than as "Off".
        showIndex(m_zone1, -1);
        showIndex(m_zone2, -1);
        m_zone1Shown = m_zone2Shown = -1;
        afxMessageBox(QString::fromUtf8(error.what()), QMessageBox::NoIcon, QMessageBox::Ok, this);
        return;
    }
    m_zone1Shown = (state & STATE_DNSBL1) != 0 ? 1 : 0;
    m_zone2Shown = (state & STATE_DNSBL2) != 0 ? 1 : 0;
    showIndex(m_zone1, m_zone1Shown);
    showIndex(m_zone2, m_zone2Shown);
}

void CBayesPanel::OnSelChangeZone1() {
    storeSwitch(m_zone1, m_zone1Shown, STATE_DNSBL1);
}

void CBayesPanel::OnSelChangeZone2() {
    storeSwitch(m_zone2, m_zone2Shown, STATE_DNSBL2);
}

void CBayesPanel::storeSwitch(QComboBox *combo, int &shownIndex, unsigned bit) {
    const int index = combo->currentIndex();
    try {
        // Read afresh: the filter-build panel or the server thread may have changed other bits.
        std::uint8_t state = 0;
        theDatabase->getTarnwickState(state);
        state = static_cast<std::uint8_t>(index != 0 ? state | bit : state & ~bit);
        theDatabase->setTarnwickState(state);
        dnsClient->setSwitches(state);
        shownIndex = index;
    } catch (const CError &error) {
        // The switch stays as it was, and so does what the panel shows.
        showIndex(combo, shownIndex);
        afxMessageBox(QString::fromUtf8(error.what()), QMessageBox::NoIcon, QMessageBox::Ok, this);
    }
}

void CBayesPanel::showIndex(QComboBox *combo, int index) {
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

void CBayesPanel::OnCloseButton() {
    done(0);
}

void CBayesPanel::reject() {
    done(IDCANCEL);
}

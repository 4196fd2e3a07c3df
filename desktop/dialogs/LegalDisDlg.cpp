/*
 * Builds the agreement text, reads and stores the user's answer through the four-byte integer file
 * helpers, and shows the text in a read-only box with two buttons. The constructor places every
 * control in dialog units and then fills the edit, so the text is in place before the caller runs
 * the dialog. Each button ends the modal run with its own result, and Escape or the close box ends
 * it with a third, so the caller can tell all three apart.
 */
#include "desktop/dialogs/LegalDisDlg.h"

#include "desktop/dialogs/DialogResults.h"
#include "desktop/support/Int32File.h"
#include "qtsupport/DialogUnits.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Joined in this order by buildAgreementText; a new paragraph needs only a new entry here.
constexpr const char *kParagraphs[] = {
    "Vexlo is a spam filter. It relays your mail client's POP3 session to your mail server, "
    "rates every message it retrieves and marks the messages it rates as spam in their subject. "
    "It keeps a copy of the beginning of each retrieved message in its working folder.",
    "No filter is perfect. Vexlo may mark wanted mail as spam and let spam through. Check the "
    "messages it marks before you delete them, and keep backups of the mail you cannot lose.",
    "The software is provided \"as is\", without warranty of any kind, express or implied, "
    "including but not limited to the warranties of merchantability, fitness for a particular "
    "purpose and noninfringement. In no event shall the authors be liable for any claim, damages "
    "or other liability arising from the use of the software, including lost or delayed mail.",
    "By choosing \"I Accept\" you agree to these terms. Choosing \"Don't Accept\" ends Vexlo; it "
    "will ask again at its next start.",
};

} // namespace

std::string buildAgreementText() {
    std::string text;
    for (const char *paragraph : kParagraphs) {
        text += paragraph;
        // The last paragraph gets the pair too, so the text always ends in a blank line: "A" and
        // "B" give "A\r\n\r\nB\r\n\r\n".
        text += "\r\n\r\n";
    }
    return text;
}

int getAcceptState() {
    // A file of one to three bytes was never written by us: it counts as not accepted.
    const auto content = readInt32File(acceptFileName);
    if (!content || content->bytes < 4) return 0;
    return content->value;
}

void setAcceptState(int value) {
    writeInt32File(acceptFileName, value);
}

CLegalDisDlg::CLegalDisDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Legal Disclaimer.  Read Before Accepting"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // All sizes are in dialog units. The edit below starts at 7 and is 292 wide, which leaves the
    // same 7-unit margin on the right of the 306-wide dialog.
    sizeInDialogUnits(this, 306, 181);

    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("1020"));
    m_edit->setReadOnly(true);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    placeInDialogUnits(m_edit, 7, 7, 292, 147);

    auto *accept = new QPushButton(QStringLiteral("I Accept"), this);
    accept->setObjectName(QStringLiteral("1021"));
    accept->setAutoDefault(true); // Return presses the button with the focus
    placeInDialogUnits(accept, 84, 160, 50, 14);
    connect(accept, &QPushButton::clicked, this, &CLegalDisDlg::OnIAccept);

    auto *decline = new QPushButton(QStringLiteral("Don't Accept"), this);
    decline->setObjectName(QStringLiteral("1029"));
    decline->setAutoDefault(true); // Return presses the button with the focus
    placeInDialogUnits(decline, 154, 160, 50, 14);
    connect(decline, &QPushButton::clicked, this, &CLegalDisDlg::OnDontAccept);

    // Called here rather than from exec(), so the edit holds the text as soon as the dialog
    // exists.
    OnInitDialog();
}

void CLegalDisDlg::OnInitDialog() {
    // The edit shows line breaks, not the CR LF pairs of the text.
    m_edit->setPlainText(QString::fromStdString(buildAgreementText()).remove(QLatin1Char('\r')));
}

void CLegalDisDlg::OnIAccept() {
    done(IDOK);
}
void CLegalDisDlg::OnDontAccept() {
    done(IDNO);
}
void CLegalDisDlg::reject() {
    done(IDCANCEL);
}

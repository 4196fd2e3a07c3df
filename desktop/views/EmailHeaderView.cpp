#include "desktop/views/EmailHeaderView.h"

#include "desktop/support/TextBytes.h"
#include "qtsupport/DialogUnits.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

CEmailHeaderView *theEmailHeaderView = nullptr;

// Form 103, in dialog units: its size, and the top row's two edits (From at 50, To at 233,
// each 155 wide).
constexpr int kFormWidth = 400, kFormHeight = 74;
constexpr int kEditsLeft = 50, kEditWidth = 155, kToEditLeft = 233;
constexpr int kFromEditRight = kEditsLeft + kEditWidth, kToEditRight = kToEditLeft + kEditWidth;
// The part of the form the pane shows: the 65 pixels of its row at the 13-pixel-high dialog
// font the form was made for.
constexpr int kShownHeight = 40;
// The labels' font: bold, with a character cell 15 pixels high at 96 dots per inch.
constexpr int kLabelCellHeight = 15;

QLabel *makeLabel(const char *id, const char *text, QWidget *parent) {
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(id));
    return label;
}

QLineEdit *makeEdit(const char *id, QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(id));
    // Read-only but selectable; a click gives it the focus, so that Ctrl+C copies from it.
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setFocusPolicy(Qt::StrongFocus);
    return edit;
}

} // namespace

CEmailHeaderView::CEmailHeaderView(QWidget *parent)
    : QFrame(parent), m_fromLabel(makeLabel("1001", "From:", this)),
      m_toLabel(makeLabel("1003", "To:", this)),
      m_subjectLabel(makeLabel("1004", "Subject:", this)), m_from(makeEdit("1017", this)),
      m_to(makeEdit("1018", this)), m_subject(makeEdit("1019", this)) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    applyLabelFont();
    setTabOrder(m_from, m_to);
    setTabOrder(m_to, m_subject);
    theEmailHeaderView = this;
}

CEmailHeaderView::~CEmailHeaderView() {
    if (theEmailHeaderView == this) theEmailHeaderView = nullptr;
}

CEmailHeaderView *CEmailHeaderView::instance() {
    return theEmailHeaderView;
}

void CEmailHeaderView::setHeaderText(std::string from, std::string to, std::string subject) {
    const auto show = [](QLineEdit *edit, const std::string &text) {
        // Emptying an empty edit (every reload of the list does) changes nothing to draw.
        if (text.empty() && edit->text().isEmpty()) return;
        // Each edit starts at the beginning of its text; a longer text scrolls within it.
        edit->setText(textFromBytes(text));
        edit->setCursorPosition(0);
    };
    show(m_from, from);
    show(m_to, to);
    show(m_subject, subject);
}

void CEmailHeaderView::OnInitialUpdate() {
    placeControls();
}

QSize CEmailHeaderView::sizeHint() const {
    return dialogUnitsRect(this, 0, 0, kFormWidth, kFormHeight).size();
}

QSize CEmailHeaderView::minimumSizeHint() const {
    return {0, dialogUnitsRect(this, 0, 0, 0, kShownHeight).height()};
}

void CEmailHeaderView::changeEvent(QEvent *event) {
    QFrame::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    // Dialog units follow the font: the controls move and the row's height changes with it.
    applyLabelFont();
    placeControls();
    updateGeometry();
}

void CEmailHeaderView::applyLabelFont() {
    // The edits keep the form's font. The labels' cell height is given (ascent plus descent,
    // not the em of a pixel size) and grows with the screen's dots per inch.
    const int cell = qRound(kLabelCellHeight * logicalDpiY() / 96.0);
    QFont bold = font();
    bold.setBold(true);
    for (int size = cell; size > 1; --size) {
        bold.setPixelSize(size);
        if (QFontMetrics(bold).height() <= cell) break;
    }
    for (QLabel *label : {m_fromLabel, m_toLabel, m_subjectLabel})
        label->setFont(bold);
}

void CEmailHeaderView::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    placeControls();
}

void CEmailHeaderView::placeControls() {
    // The form's places, but for the top row's width: the To: edit ends at the form's margin
    // from the pane's right edge, and in a pane narrower than the form the two edits of the
    // row share what there is, so that neither is cut off.
    const int left = dialogUnitsRect(this, kEditsLeft, 0, 0, 0).x();
    const int margin = dialogUnitsRect(this, 0, 0, kFormWidth - kToEditRight, 0).width();
    const int gaps = dialogUnitsRect(this, 0, 0, kToEditLeft - kFromEditRight, 0).width();
    const int formEdit = dialogUnitsRect(this, 0, 0, kEditWidth, 0).width();
    const int room = std::max(0, contentsRect().right() + 1 - margin - left - gaps);
    const int fromWidth = std::min(formEdit, room / 2);
    const int toWidth = room - fromWidth;
    const int shift = formEdit - fromWidth;

    m_fromLabel->setGeometry(dialogUnitsRect(this, 7, 7, 29, 10));
    m_from->setGeometry(dialogUnitsRect(this, kEditsLeft, 7, kEditWidth, 14));
    m_from->resize(fromWidth, m_from->height());
    m_toLabel->setGeometry(dialogUnitsRect(this, 215, 7, 23, 10).translated(-shift, 0));
    const QRect toEdit = dialogUnitsRect(this, kToEditLeft, 7, kEditWidth, 14);
    m_to->setGeometry(toEdit.x() - shift, toEdit.y(), toWidth, toEdit.height());
    m_subjectLabel->setGeometry(dialogUnitsRect(this, 7, 23, 41, 10));
    m_subject->setGeometry(dialogUnitsRect(this, kEditsLeft, 22, 270, 14));
}

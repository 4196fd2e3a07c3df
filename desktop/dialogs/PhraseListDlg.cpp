/*
 * Builds and runs the editor that the white-list and black-list dialogs share. The constructor
 * lays out the controls in dialog units from a PhraseListTemplate. exec() refills the rows from
 * the CPhraseList through ListViewRows, an adapter that lets the list read and write the tree's
 * rows while keeping each phrase's original bytes in a data role. Add, Edit and Delete change only
 * the rows and set m_bChanged. Nothing reaches the list until a confirmed OK hands the same
 * adapter to readListCtrl, and every way of closing ends in done(0) once its confirmation passes.
 */
#include "desktop/dialogs/PhraseListDlg.h"

#include "desktop/dialogs/MessageBox.h"
#include "desktop/support/ReportList.h"
#include "desktop/support/TextBytes.h"
#include "qtsupport/DialogUnits.h"
#include "rating/PhraseList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Each template's ids become object names of the dialog and its controls. The title is shown in
// the title bar and the list name in the save warnings.
const PhraseListTemplate kWhiteList{.templateId = 142,
                                    .title = "White List - for emails you don't want filtered out",
                                    .fieldComboId = 1024,
                                    .caseComboId = 1025,
                                    .listViewId = 1022,
                                    .listName = "White List"};
const PhraseListTemplate kBlackList{.templateId = 144,
                                    .title = "Black List - for emails you want filtered out",
                                    .fieldComboId = 1027,
                                    .caseComboId = 1028,
                                    .listViewId = 1026,
                                    .listName = "Black List"};

/// A row keeps its phrase's bytes beside the text it shows, so that rows the user did not
/// touch go back into the list byte for byte, whatever their encoding.
constexpr int kPhraseBytesRole = Qt::UserRole;

// Texts shown by the field and case columns. kCaseItems are the combo's wordings and kCaseTexts
// the shorter ones stored in rows and matched by OnClickList; both use index 0 for insensitive and
// 1 for sensitive.
constexpr const char *kFieldItems[] = {"From", "Subject", "To"};
constexpr const char *kCaseItems[] = {"Case Insensitive", "Case Sensitive"};
constexpr const char *kCaseTexts[] = {"Insensitive", "Sensitive"};

struct Column {
    const char *heading;
    int width; // pixels at the template's font
};
// Headings and template widths of the columns, in column order. The constructor's loops over three
// sections rely on there being exactly three entries.
constexpr Column kColumns[] = {{"Filter Phrase", 200}, {"Field", 50}, {"Case", 70}};

/// A width in pixels of the template's font, whose average character is 6 pixels wide, at the
/// dialog's font: the columns grow with the font as the template's dialog units do, so that
/// "Subject" and "Insensitive" fit whatever the font.
int columnWidth(const QWidget *dialog, int templatePixels) {
    // Four dialog units are one average character, so this is templatePixels characters.
    const int characters = dialogUnitsRect(dialog, 0, 0, 4 * templatePixels, 0).width();
    // Rounds to the nearest pixel. If the dialog's average character is 7 pixels, 200 template
    // pixels give 1400, and (1400 + 3) / 6 = 233; at 6 pixels the width stays (1200 + 3) / 6 =
    // 200.
    return (characters + 3) / 6;
}

/// The rows of the editor's list view as the phrase list reads and fills them.
class ListViewRows final : public PhraseListCtrl {
public:
    explicit ListViewRows(QTreeWidget *list) : m_list(list) {}

    int rowCount() const override { return m_list->topLevelItemCount(); }

    // A missing row yields an empty string. Column 0 returns the stored bytes rather than the
    // shown text, so an untouched phrase goes back unchanged; columns 1 and 2 return their shown
    // text.
    std::string cellText(int row, int column) const override {
        const QTreeWidgetItem *item = m_list->topLevelItem(row);
        if (!item) return {};
        if (column == 0) return item->data(0, kPhraseBytesRole).toByteArray().toStdString();
        return item->text(column).toStdString();
    }

    // Inserts a row holding only the phrase; its field and case columns stay empty until
    // setCellText fills them.
    void insertRow(int row, const std::string &phrase) override {
        m_list->insertTopLevelItem(row, newRow(phrase, {}, {}));
    }

    void setCellText(int row, int column, const std::string &text) override {
        QTreeWidgetItem *item = m_list->topLevelItem(row);
        if (!item) return;
        if (column == 0)
            setPhrase(item, text);
        else
            item->setText(column, QString::fromStdString(text));
    }

    // The caller owns the returned item until it is inserted into the tree.
    static QTreeWidgetItem *newRow(const std::string &phrase, const QString &field,
                                   const QString &caseText) {
        auto *item = new QTreeWidgetItem;
        setPhrase(item, phrase);
        item->setText(1, field);
        item->setText(2, caseText);
        return item;
    }

private:
    // Column 0 keeps two forms: the decoded text for display, and the original bytes under
    // kPhraseBytesRole, which cellText returns.
    static void setPhrase(QTreeWidgetItem *item, const std::string &phrase) {
        item->setText(0, textFromBytes(phrase));
        item->setData(0, kPhraseBytesRole, QByteArray::fromStdString(phrase));
    }

    QTreeWidget *m_list;
};

/// A count with its thousands marked, as "100,000".
QString grouped(int count) {
    // Uses a fixed US English locale, so the separator is a comma whatever the system locale:
    // 100000 gives "100,000".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count);
}

// Sets the id as the control's object name, so the control can be found by that number, and
// returns the control for chaining.
template <typename Control> Control *withId(Control *control, int id) {
    control->setObjectName(QString::number(id));
    return control;
}

// Every button sits in the right-hand column at x 256 and is 57 by 14 dialog units; only y varies.
QPushButton *button(QWidget *dialog, int id, const char *text, int y) {
    auto *pushButton = withId(new QPushButton(QString::fromLatin1(text), dialog), id);
    placeInDialogUnits(pushButton, 256, y, 57, 14);
    return pushButton;
}

void label(QWidget *dialog, const char *text, int x) {
    placeInDialogUnits(new QLabel(QString::fromLatin1(text), dialog), x, 7, 80, 9);
}

// Items are added in the order given, so a combo's index matches the index into kFieldItems or
// kCaseItems.
QComboBox *combo(QWidget *dialog, int id, std::initializer_list<const char *> items, int x,
                 int width) {
    auto *box = withId(new QComboBox(dialog), id);
    for (const char *item : items)
        box->addItem(QString::fromLatin1(item));
    placeInDialogUnits(box, x, 18, width, 13);
    return box;
}

} // namespace

CPhraseListDlg::CPhraseListDlg(const PhraseListTemplate &layout, ProcessObject<CPhraseList> &list,
                               QWidget *parent)
    : QDialog(parent), m_phraseList(list), m_listName(layout.listName) {
    setObjectName(QString::number(layout.templateId));
    setWindowTitle(QString::fromLatin1(layout.title));
    // Shows only a title and a close box; the close box goes through reject().
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 320, 196);

    // Created in tab order: the entry, the rows, the buttons.
    label(this, "Filter Phrase:", 7);
    label(this, "Field:", 165);
    label(this, "Case:", 220);
    m_phrase = withId(new QLineEdit(this), 1020);
    placeInDialogUnits(m_phrase, 7, 18, 153, 13);
    m_field =
        combo(this, layout.fieldComboId, {kFieldItems[0], kFieldItems[1], kFieldItems[2]}, 165, 50);
    m_case = combo(this, layout.caseComboId, {kCaseItems[0], kCaseItems[1]}, 220, 86);

    m_list = withId(new QTreeWidget(this), layout.listViewId);
    placeInDialogUnits(m_list, 7, 37, 240, 152);
    m_list->setColumnCount(3);
    setReportStyle(m_list);
    QStringList headings;
    for (const Column &column : kColumns)
        headings << QString::fromLatin1(column.heading);
    m_list->setHeaderLabels(headings);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < 3; ++i)
        m_list->header()->resizeSection(i, columnWidth(this, kColumns[i].width));

    QPushButton *add = button(this, 1021, "Add", 37);
    QPushButton *edit = button(this, 1023, "Edit", 55);
    QPushButton *remove = button(this, 1014, "Delete", 73);
    QPushButton *ok = button(this, 1, "OK", 157);
    QPushButton *cancel = button(this, 2, "Cancel", 175);
    // OK is the default button, so Enter reaches accept() and from there OnOKButton.
    ok->setDefault(true);

    connect(add, &QPushButton::clicked, this, &CPhraseListDlg::OnAdd);
    connect(edit, &QPushButton::clicked, this, &CPhraseListDlg::OnEdit);
    connect(remove, &QPushButton::clicked, this, &CPhraseListDlg::OnDelete);
    connect(ok, &QPushButton::clicked, this, &CPhraseListDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CPhraseListDlg::reject);
    // itemClicked delivers an item; OnClickList expects that item's row index.
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { OnClickList(m_list->indexOfTopLevelItem(item)); });
}

// Reloading on every exec starts each run from the list's current rules and drops rows left over
// from a cancelled run.
int CPhraseListDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CPhraseListDlg::OnInitDialog() {
    m_bChanged = false;
    // The tree is emptied first, so the rows afterwards are only those that fillListCtrl supplies.
    m_list->clear();
    ListViewRows rows(m_list);
    m_phraseList->fillListCtrl(rows);
    // The combos go back to From and Case Insensitive for each run.
    m_field->setCurrentIndex(0);
    m_case->setCurrentIndex(0);
    m_phrase->setFocus();
}

// Reads at most kReadLimit characters, cuts the text to kPhraseLimit UTF-16 units, and then, while
// the encoded form exceeds kPhraseLimit bytes, removes one unit at a time. For example, 80
// characters of two bytes each give 160 bytes, and the loop shortens the text to 40 characters,
// which is 80 bytes. An empty edit returns an empty string, which Add and Edit ignore.
std::string CPhraseListDlg::readPhrase() const {
    QString text = m_phrase->text().left(kReadLimit);
    // The list stores bytes: the cut keeps at most 80 of them too, and never splits a
    // character, so that the rule stored is the one shown.
    const auto chopTo = [&text](qsizetype size) {
        text.truncate(size);
        // Dropping a trailing high surrogate keeps a character outside the basic plane from being
        // split in half.
        if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    };
    if (text.size() > kPhraseLimit) chopTo(kPhraseLimit);
    std::string bytes = bytesFromText(text);
    while (bytes.size() > static_cast<std::size_t>(kPhraseLimit)) {
        chopTo(text.size() - 1);
        bytes = bytesFromText(text);
    }
    return bytes;
}

QString CPhraseListDlg::fieldText() const {
    const int index = m_field->currentIndex();
    // An index outside 0 to 2, such as -1 when nothing is selected, falls back to From.
    return QString::fromLatin1(kFieldItems[index >= 0 && index <= 2 ? index : 0]);
}

QString CPhraseListDlg::caseText() const {
    // Only index 1 gives Sensitive; any other index gives Insensitive.
    return QString::fromLatin1(kCaseTexts[m_case->currentIndex() == 1 ? 1 : 0]);
}

int CPhraseListDlg::firstSelectedRow() const {
    // Scans from the top, so when several rows are selected the uppermost one wins.
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        if (m_list->topLevelItem(row)->isSelected()) return row;
    return -1;
}

bool CPhraseListDlg::ask(const QString &question) {
    // True only for a Yes answer.
    return afxMessageBox(question, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No, this) ==
           QMessageBox::Yes;
}

// Appends at the end with the current combo choices; an identical phrase is added again as a new
// row.
void CPhraseListDlg::OnAdd() {
    const std::string phrase = readPhrase();
    if (phrase.empty()) return;
    m_bChanged = true;
    m_list->addTopLevelItem(ListViewRows::newRow(phrase, fieldText(), caseText()));
}

// Does nothing when no row is selected, when the phrase is empty, or when the answer is No.
void CPhraseListDlg::OnEdit() {
    const int row = firstSelectedRow();
    if (row < 0) return;
    const std::string phrase = readPhrase();
    if (phrase.empty()) return;
    if (!ask(QStringLiteral("Are you sure you want to edit the selected item?"))) return;
    m_bChanged = true;
    QTreeWidgetItem *replacement = ListViewRows::newRow(phrase, fieldText(), caseText());
    // Inserting at the old row's index pushes the old row down one place. With row 2 selected, the
    // replacement becomes row 2 and the old row, now row 3, is taken out and deleted.
    m_list->insertTopLevelItem(row, replacement);
    delete m_list->takeTopLevelItem(row + 1);
    // The new row stands where the old one stood and is the one selected now.
    m_list->setCurrentItem(replacement);
}

void CPhraseListDlg::OnDelete() {
    const int row = firstSelectedRow();
    if (row < 0) return;
    if (!ask(QStringLiteral("Are you sure you want to delete the selected item?"))) return;
    m_bChanged = true;
    // takeTopLevelItem detaches the item from the tree, so the item has to be deleted here.
    delete m_list->takeTopLevelItem(row);
}

// Copies the row's shown phrase, not its bytes, into the edit. A field text other than From or
// Subject selects To, and a case text other than Insensitive selects Case Sensitive.
void CPhraseListDlg::OnClickList(int row) {
    const QTreeWidgetItem *item = m_list->topLevelItem(row);
    if (!item) return;
    m_phrase->setText(item->text(0));
    const QString field = item->text(1);
    m_field->setCurrentIndex(field == QLatin1String("From")      ? 0
                             : field == QLatin1String("Subject") ? 1
                                                                 : 2);
    m_case->setCurrentIndex(item->text(2) == QLatin1String("Insensitive") ? 0 : 1);
}

// Without changes the editor closes at once. With changes, a No answer leaves it open with its
// rows.
void CPhraseListDlg::OnOKButton() {
    if (m_bChanged) {
        if (!ask(QStringLiteral("Do You Want To Update The List?"))) return;
        const ListViewRows rows(m_list);
        // A file of more rules than a list holds would be refused at the next load, and the
        // list would come back empty: the file and the list keep the old rules, the rows stay.
        if (rows.rowCount() > CPhraseList::kMaxRules) {
            warn(QStringLiteral("Unable to save the %1: it has %2 phrases, and a list holds at "
                                "most %3. Delete some and try again.")
                     .arg(QString::fromLatin1(m_listName), grouped(rows.rowCount()),
                          grouped(CPhraseList::kMaxRules)));
            return;
        }
        if (!m_phraseList->readListCtrl(rows)) {
            // The file keeps the old list; the rows stay, to try again or to cancel.
            warn(QStringLiteral("Unable to save the %1.").arg(QString::fromLatin1(m_listName)));
            return;
        }
    }
    // Returns 0 whether or not anything was saved, as the header's comment on exec() says.
    done(0);
}

void CPhraseListDlg::warn(const QString &text) {
    afxMessageBox(text, QMessageBox::Warning, QMessageBox::Ok, this);
}

void CPhraseListDlg::OnCancelButton() {
    // Without changes, or after a Yes, the editor closes; after a No it stays open.
    if (m_bChanged && !ask(QStringLiteral("Changes have been made.  Exit without saving?"))) return;
    done(0);
}

void CPhraseListDlg::accept() {
    // Routing OK and Enter through OnOKButton gives them the same confirmation and limit checks.
    OnOKButton();
}

void CPhraseListDlg::reject() {
    // Escape and the close box get the same confirmation as Cancel.
    OnCancelButton();
}

// Pairs the white-list template with the whiteList object; CBlackListDlg below does the same for
// the black list.
CWhiteListDlg::CWhiteListDlg(QWidget *parent) : CPhraseListDlg(kWhiteList, whiteList, parent) {
}

CBlackListDlg::CBlackListDlg(QWidget *parent) : CPhraseListDlg(kBlackList, blackList, parent) {
}

/*
 * Shows the store's six folders in a fixed order, with each folder's email count, and switches the
 * message list to a folder when its row is clicked or chosen with the keys. On the interface
 * thread, counts go straight from the database into column 1. From other threads they are asked
 * for through `m_countTurns`, which later calls `countTurn` on the interface thread. During a drag
 * of emails, `CHeadersView` marks drop targets here with a data role and a background, and the
 * delegate draws a marked row unselected so that the marked background shows.
 */
#include "desktop/views/FoldersView.h"

#include "desktop/app/ShellTimings.h"
#include "desktop/support/GuiThread.h"
#include "desktop/support/RowKeys.h"
#include "desktop/support/StoreTurn.h"
#include "desktop/views/HeadersView.h"
#include "proxy/SharedState.h"
#include "store/Database.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>

namespace {

// Cleared by the destructor only while it still points at that view, so a newer view is never
// unset by an older one.
CFoldersView *theView = nullptr;

// Marks a row that is highlighted as the drop target.
constexpr int kDropHiliteRole = Qt::UserRole + 1;

// `storeFolder` is the database name used for counting and for `setActiveFolder`; `viewFolder` is
// the number the message list compares with `getFolderNumber`.
struct FolderRow {
    const char *title;
    const char *storeFolder;
    int viewFolder;
};
// Row i of the list is entry i here and count i, and the drop switch in
// `CHeadersView::OnLButtonUp` goes by these row numbers, so reordering changes all three. The
// `viewFolder` numbers do not follow the row order: "Good Emails" is row 1 but view folder 2.
constexpr std::array<FolderRow, 6> kRows{{
    {"New Emails", "newA", 0},
    {"Good Emails", "goodA", 2},
    {"Bad Emails/Spam", "badA", 1},
    {"Store Good", "goodB", 4},
    {"Store Bad", "badB", 5},
    {"Trash Bin", "trashA", 3},
}};

// The drop target's colour: the selection's, faded into the list's background, so that it
// stands apart from the folder that is selected.
QColor dropHiliteColour(const QPalette &palette) {
    const QColor selection = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    constexpr double share = 0.35;
    // For example, a selection red of 0 over a base red of 255 gives 0*0.35 + 255*0.65 = 165.75,
    // truncated to 165.
    const auto mix = [&](int a, int b) { return static_cast<int>(a * share + b * (1 - share)); };
    return QColor(mix(selection.red(), base.red()), mix(selection.green(), base.green()),
                  mix(selection.blue(), base.blue()));
}

// Draws the drop target as such also when it is the selected folder.
class DropHiliteDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem look(option);
        // Without this, the selection colour would cover the drop background on the selected
        // folder.
        if (index.data(kDropHiliteRole).toBool()) look.state &= ~QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, look, index);
    }
};

} // namespace

CFoldersView::CFoldersView(QWidget *parent)
    : QWidget(parent), m_list(new QTreeWidget(this)),
      m_countTurns([this](bool all) { return countTurn(all); }, shellTimings.handOverFrame) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // As the list's styles allow, several rows can be selected; the current one is shown.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionsClickable(false);
    connect(m_list, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { OnClick(index.row()); });
    // Lets `eventFilter` treat a row chosen with the keys as a click.
    m_list->installEventFilter(this);
    m_list->setItemDelegate(new DropHiliteDelegate(m_list));
    theView = this;
    theFoldersView = this;
}

CFoldersView::~CFoldersView() {
    if (theView == this) theView = nullptr;
    detachUiPort(this);
}

CFoldersView *CFoldersView::instance() {
    return theView;
}

void CFoldersView::OnInitialUpdate() {
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Folder"), QStringLiteral("Number of Emails")});
    m_list->header()->resizeSection(0, 150);
    m_list->header()->resizeSection(1, 150);
    m_list->clear();
    for (const FolderRow &row : kRows)
        m_list->addTopLevelItem(new QTreeWidgetItem(m_list, {QString::fromLatin1(row.title)}));
    updateFolderCounts();
}

void CFoldersView::updateFolderCounts() {
    // Only the owning thread may touch the widgets, so any other thread hands the work to
    // `m_countTurns`.
    if (QThread::currentThread() == thread()) {
        writeCounts(takeCounts());
        return;
    }
    // The caller does not wait for this thread, nor holds anything it might wait for.
    m_countTurns.request();
}

void CFoldersView::writeAskedCounts() {
    m_countTurns.flush();
}

CFoldersView::Counts CFoldersView::takeCounts() {
    Counts counts;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        int count = 0;
        // The text shown is the string `countEmails` returns.
        counts[i] = QString::fromStdString(theDatabase->countEmails(kRows[i].storeFolder, count));
    }
    return counts;
}

void CFoldersView::writeCounts(const Counts &counts) {
    // A count that stays the same is not written, so its cell is not drawn again.
    for (int i = 0; i < m_list->topLevelItemCount() && i < static_cast<int>(counts.size()); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        const QString &count = counts[static_cast<std::size_t>(i)];
        if (item->text(1) != count) item->setText(1, count);
    }
}

bool CFoldersView::countTurn(bool all) {
    // With `all` false, a failed `try_lock` returns false and leaves the request for a later turn.
    // The lock is released before `writeCounts`, so the widgets are never updated while the store
    // is held.
    std::unique_lock store(databaseLock, std::defer_lock);
    if (all)
        store.lock();
    else if (!store.try_lock())
        return false;
    // Taken under one hold: the six counts come from one instant.
    const Counts counts = takeCounts();
    store.unlock();
    writeCounts(counts);
    return true;
}

bool CFoldersView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_list && choosesRowByKey(event) && m_list->currentIndex().isValid())
        OnClick(m_list->currentIndex().row());
    return QWidget::eventFilter(watched, event);
}

void CFoldersView::OnClick(int row) {
    // Nothing changes while the folder test runs, for a row outside 0..5, or when `StoreTurn`
    // reports false.
    if (autoTestRunning || row < 0 || row >= static_cast<int>(kRows.size())) return;
    const StoreTurn turn;
    if (!turn) return;
    const FolderRow &folder = kRows[static_cast<std::size_t>(row)];
    if (CHeadersView *headers = CHeadersView::instance(); headers && !headers->rowsBusy()) {
        // The active store folder is set only on a real change of folder, while the folder number
        // is set again on every click.
        if (headers->getFolderNumber() != folder.viewFolder)
            headers->setActiveFolder(folder.storeFolder);
        headers->setFolderNumber(folder.viewFolder);
    }
}

std::optional<int> CFoldersView::dropRowAt(QPoint screenPoint) const {
    QWidget *viewport = m_list->viewport();
    const QPoint point = viewport->mapFromGlobal(screenPoint);
    if (!viewport->isVisible() || !viewport->rect().contains(point)) return std::nullopt;
    // Testing at x = 0 makes every column of a row count. Below the last row the index is invalid
    // and the result is -1.
    const QModelIndex index = m_list->indexAt(QPoint(0, point.y()));
    return index.isValid() ? index.row() : -1;
}

void CFoldersView::setDropHilite(int row, bool on) {
    // A row outside the list has no item and is ignored.
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    if (!item) return;
    const QColor colour = dropHiliteColour(m_list->palette());
    for (int column = 0; column < m_list->columnCount(); ++column) {
        // The role is written to every column, because the delegate paints each cell on its own.
        // `isDropHilited` reads column 0 only.
        item->setData(column, kDropHiliteRole, on);
        item->setBackground(column, on ? QBrush(colour) : QBrush());
    }
}

bool CFoldersView::isDropHilited(int row) const {
    const QTreeWidgetItem *item = m_list->topLevelItem(row);
    return item && item->data(0, kDropHiliteRole).toBool();
}

void CFoldersView::redrawRows() {
    // `repaint` draws at once rather than at the next event-loop pass.
    m_list->viewport()->repaint();
}

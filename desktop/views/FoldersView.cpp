#include "desktop/views/FoldersView.h"

#include "desktop/support/GuiThread.h"
#include "desktop/support/StoreTurn.h"
#include "desktop/views/HeadersView.h"
#include "proxy/SharedState.h"
#include "store/Database.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>

namespace {

CFoldersView *theView = nullptr;

// Marks a row that is highlighted as the drop target.
constexpr int kDropHiliteRole = Qt::UserRole + 1;

struct FolderRow {
    const char *title;
    const char *storeFolder;
    int viewFolder;
};
constexpr std::array<FolderRow, 6> kRows{{
    {"New Emails", "newA", 0},
    {"Good Emails", "goodA", 2},
    {"Bad Emails/Spam", "badA", 1},
    {"Store Good", "goodB", 4},
    {"Store Bad", "badB", 5},
    {"Trash Bin", "trashA", 3},
}};

} // namespace

CFoldersView::CFoldersView(QWidget *parent) : QWidget(parent), m_list(new QTreeWidget(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionsClickable(false);
    connect(m_list, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { OnClick(index.row()); });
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
    // The counts are taken on the calling thread, each under the store's own lock; only the
    // writing of the texts is the interface thread's.
    std::array<QString, kRows.size()> counts;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        int count = 0;
        counts[i] = QString::fromStdString(theDatabase->countEmails(kRows[i].storeFolder, count));
    }
    const auto write = [this, counts] {
        for (int i = 0; i < m_list->topLevelItemCount() && i < static_cast<int>(counts.size()); ++i)
            m_list->topLevelItem(i)->setText(1, counts[static_cast<std::size_t>(i)]);
    };
    callOnGuiThread(this, write);
}

void CFoldersView::OnClick(int row) {
    if (autoTestRunning || row < 0 || row >= static_cast<int>(kRows.size())) return;
    const StoreTurn turn;
    if (!turn) return;
    const FolderRow &folder = kRows[static_cast<std::size_t>(row)];
    if (CHeadersView *headers = CHeadersView::instance(); headers && !headers->rowsBusy()) {
        if (headers->getFolderNumber() != folder.viewFolder)
            headers->setActiveFolder(folder.storeFolder);
        headers->setFolderNumber(folder.viewFolder);
    }
}

std::optional<int> CFoldersView::dropRowAt(QPoint screenPoint) const {
    QWidget *viewport = m_list->viewport();
    const QPoint point = viewport->mapFromGlobal(screenPoint);
    if (!viewport->isVisible() || !viewport->rect().contains(point)) return std::nullopt;
    const QModelIndex index = m_list->indexAt(QPoint(0, point.y()));
    return index.isValid() ? index.row() : -1;
}

void CFoldersView::setDropHilite(int row, bool on) {
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    if (!item) return;
    const QPalette &palette = m_list->palette();
    for (int column = 0; column < m_list->columnCount(); ++column) {
        item->setData(column, kDropHiliteRole, on);
        item->setBackground(column, on ? palette.brush(QPalette::Highlight) : QBrush());
        item->setForeground(column, on ? palette.brush(QPalette::HighlightedText) : QBrush());
    }
}

bool CFoldersView::isDropHilited(int row) const {
    const QTreeWidgetItem *item = m_list->topLevelItem(row);
    return item && item->data(0, kDropHiliteRole).toBool();
}

void CFoldersView::redrawRows() {
    m_list->viewport()->repaint();
}

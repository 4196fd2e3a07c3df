/*
 * Wraps a tree view over a HeaderRowsModel that fills the widget without margins, with two timers,
 * one for monitoring and one for tray animation. The constructor registers the view in theView,
 * which instance() returns, and in theHeadersView; the destructor clears each only while it still
 * names this view. The folder number is kept in m_nFolder, read with load(), and mapped to a name
 * by viewFolderName. Many handlers have empty bodies.
 */
#include "desktop/HeadersView.h"

#include "desktop/ListSorter.h"
#include "desktop/ViewsRowModel.h"

#include <QHeaderView>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

std::recursive_mutex listLock;

namespace {

CHeadersView *theView = nullptr;

// Where theHeadersView leads once the view is gone: the logic's pointer is never null.
class GoneHeadersView final : public HeadersViewPort {
public:
    void addHeaderRow(const HeaderRow &) override {}
    // -1 is outside 0 to 5, so viewFolderName gives an empty name for it.
    int getFolderNumber() override { return -1; }
};
GoneHeadersView goneHeadersView;

constexpr std::array<int, HeaderRowsModel::kColumns> kWidths{180, 270, 120, 100, 50, 50, 0, 0};

} // namespace

std::string viewFolderName(int viewFolder) {
    static constexpr std::array<const char *, 6> kNames{"newA",   "badA",  "goodA",
                                                        "trashA", "goodB", "badB"};
    // Maps view folder numbers 0 to 5 to their names; any other number, negative ones included,
    // gives an empty string. Example: 3 gives "trashA", and 6 gives "".
    if (viewFolder < 0 || viewFolder >= static_cast<int>(kNames.size())) return {};
    return kNames[static_cast<std::size_t>(viewFolder)];
}

CHeadersView::CHeadersView(QWidget *parent)
    : QWidget(parent), m_list(new QTreeView(this)), m_rows(new HeaderRowsModel(this)),
      m_monitorTimer(new QTimer(this)), m_animationTimer(new QTimer(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->setModel(m_rows);
    theView = this;
    theHeadersView = this;
}

CHeadersView::~CHeadersView() {
    if (theView == this) theView = nullptr;
    if (theHeadersView == this) theHeadersView = nullptr;
}

CHeadersView *CHeadersView::instance() {
    return theView;
}

void CHeadersView::OnInitialUpdate() {
}

void CHeadersView::addHeaderRow(const HeaderRow &row) {
    // Rows reach the list only through insertRow.
    insertRow(row);
}

int CHeadersView::getFolderNumber() {
    return m_nFolder.load();
}

void CHeadersView::setFolderNumber(int n) {
    m_nFolder = n;
}

std::string CHeadersView::getFolderName() const {
    return viewFolderName(m_nFolder.load());
}

void CHeadersView::setActiveFolder(std::string) {
}

void CHeadersView::refreshAfterDownload() {
}

void CHeadersView::sortColumn(int, bool) {
}

CHeadersView::ColumnSortState CHeadersView::sortState(int viewFolder) const {
    return m_sortState[static_cast<std::size_t>(viewFolder)];
}

void CHeadersView::OnClick(int) {
}

void CHeadersView::OnHeaderItemClick(int) {
}

void CHeadersView::monitorTimerProc() {
}

void CHeadersView::startTrayAnimation() {
}

void CHeadersView::stopTrayAnimation() {
}

void CHeadersView::animateTrayTimerProc() {
}

bool CHeadersView::trayAnimationRunning() const {
    // The animation counts as running exactly while its timer is active.
    return m_animationTimer->isActive();
}

void CHeadersView::setTimerIntervals(std::chrono::milliseconds monitor,
                                     std::chrono::milliseconds animation) {
    // Only stores the intervals; a timer that is already running is not restarted here.
    m_monitorInterval = monitor;
    m_animationInterval = animation;
}

void CHeadersView::insertRow(const HeaderRow &) {
}

void CHeadersView::clearPreviews() {
}

void CHeadersView::onSectionResized(int, int, int) {
}

#include "desktop/views/HeadersView.h"

#include "desktop/app/ShellTimings.h"
#include "desktop/dialogs/MessageBox.h"
#include "desktop/frame/MainFrm.h"
#include "desktop/support/EncodedWords.h"
#include "desktop/support/GuiThread.h"
#include "desktop/support/ReportList.h"
#include "desktop/support/StoreTurn.h"
#include "desktop/support/TextBytes.h"
#include "desktop/views/DragDrop.h"
#include "desktop/views/EmailHeaderView.h"
#include "desktop/views/EmailView.h"
#include "desktop/views/FoldersView.h"
#include "desktop/views/HeaderRowsModel.h"
#include "desktop/views/ListSorter.h"
#include "platform/ProcessExit.h"
#include "proxy/SharedState.h"
#include "rating/BayesFilter.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/MonthNames.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <unordered_set>
#include <utility>

std::recursive_mutex listLock;

std::unique_lock<std::recursive_mutex> tryListLock() {
    return std::unique_lock(listLock, std::try_to_lock);
}

namespace {

CHeadersView *theView = nullptr;

constexpr std::array<int, HeaderRowsModel::kColumns> kWidths{180, 270, 120, 100, 50, 50, 0, 0};
constexpr int kViewFolders = 6;

// The width a column needs to show its usual contents whole at the list's font and style: the
// widest date of the year for "Date/Time", a score for "Rating". Never less than the column's
// own width.
int fittedWidth(const QTreeView *list, int column) {
    const int width = kWidths[static_cast<std::size_t>(column)];
    QStringList usual;
    if (column == CHeadersView::COL_DATE)
        for (const std::string_view month : monthNames)
            usual << QStringLiteral("28 %1 2024, 23:59")
                         .arg(QLatin1String(month.data(), static_cast<qsizetype>(month.size())));
    else if (column == CHeadersView::COL_RATING)
        usual << scoreText(0.5);
    // Measured as a cell of the list measures its text, margins included.
    QStyleOptionViewItem cell;
    cell.initFrom(list);
    cell.font = list->font();
    cell.features = QStyleOptionViewItem::HasDisplay;
    cell.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int needed = width;
    for (const QString &text : usual) {
        cell.text = text;
        needed = std::max(
            needed,
            list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, {}, list).width());
    }
    return needed;
}

bool isHiddenColumn(int column) {
    return column == CHeadersView::COL_INDEX || column == CHeadersView::COL_DELTIME;
}

// Removes the first double quote, then the first of what is left: at most two go.
std::string withoutTwoQuotes(std::string text) {
    for (int removed = 0; removed < 2; ++removed) {
        const auto quote = text.find('"');
        if (quote == std::string::npos) break;
        text.erase(quote, 1);
    }
    return text;
}

// A text as the list control takes it: up to its first NUL (a decoded word may carry one).
std::string_view cText(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// The texts a row shows: encoded words decoded (the store keeps the bytes as they came), the
// verdict columns empty until the row is tested.
HeaderRowsModel::Row rowTexts(const HeaderRow &row) {
    return {
        decodeEncodedWords(cText(withoutTwoQuotes(row.from))),
        decodeEncodedWords(cText(row.subject)),
        textFromBytes(cText(row.dateTime)),
        decodeEncodedWords(cText(withoutTwoQuotes(row.to))),
        QString(),
        QString(),
        textFromBytes(cText(row.index)),
        textFromBytes(cText(row.delTime)),
    };
}

} // namespace

int emailNumber(const QString &index) {
    const std::string text = index.trimmed().toStdString();
    long number = -1;
    const char *first = text.data();
    if (!text.empty() && text.front() == '+') ++first;
    if (std::from_chars(first, text.data() + text.size(), number).ec != std::errc{}) return -1;
    return static_cast<int>(number);
}

QString scoreText(double score) {
    return QString::number(score, 'f', 6);
}

void showStoreFailure(QWidget *parent, const char *text) {
    afxMessageBox(QString::fromLocal8Bit(text), QMessageBox::Critical, QMessageBox::Ok, parent);
}

std::string viewFolderName(int viewFolder) {
    static constexpr std::array<const char *, kViewFolders> kNames{"newA",   "badA",  "goodA",
                                                                   "trashA", "goodB", "badB"};
    if (viewFolder < 0 || viewFolder >= kViewFolders) return {};
    return kNames[static_cast<std::size_t>(viewFolder)];
}

CHeadersView::CHeadersView(QWidget *parent)
    : QWidget(parent), m_list(new CHeadersList(this)), m_rows(new HeaderRowsModel(this)),
      m_monitorTimer(new QTimer(this)), m_animationTimer(new QTimer(this)),
      m_deferredTimer(new QTimer(this)),
      m_turns([this](bool all) { return handOverTurn(all); }, shellTimings.handOverFrame) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->setModel(m_rows);
    setReportStyle(m_list);
    m_list->setTextElideMode(Qt::ElideRight);
    // The list reports the start of a drag; the drag itself is this view's (no QDrag, so
    // the list never removes the dragged rows: the store moves them, the list follows).
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    QHeaderView *header = m_list->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setMinimumSectionSize(0);
    theView = this;
    theHeadersView = this;

    // The Bayes filter can rate from the first session on.
    if (bayesFilter) {
        bayesFilter->probabilityMap().load();
        bayesFilter->updateModelLoaded();
    }

    connect(m_list, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { OnClick(index.row()); });
    connect(header, &QHeaderView::sectionClicked, this, &CHeadersView::OnHeaderItemClick);
    connect(header, &QHeaderView::sectionResized, this, &CHeadersView::onSectionResized);
    connect(m_monitorTimer, &QTimer::timeout, this, &CHeadersView::monitorTimerProc);
    connect(m_animationTimer, &QTimer::timeout, this, &CHeadersView::animateTrayTimerProc);
    connect(static_cast<CHeadersList *>(m_list), &CHeadersList::beginDrag, this,
            [this] { OnBeginDrag(m_list->indexAt(m_ptButtonDown).row()); });
    m_deferredTimer->setSingleShot(true);
    connect(m_deferredTimer, &QTimer::timeout, this, &CHeadersView::runDeferred);
    createContextMenu();
}

CHeadersView::~CHeadersView() {
    if (theView == this) theView = nullptr;
    detachUiPort(this);
}

CHeadersView *CHeadersView::instance() {
    return theView;
}

void CHeadersView::OnInitialUpdate() {
    {
        const std::lock_guard lock(listLock);
        QHeaderView *header = m_list->header();
        for (int column = 0; column < HeaderRowsModel::kColumns; ++column) {
            header->resizeSection(column, fittedWidth(m_list, column));
            // The hidden columns cannot be dragged open; the others resize freely.
            header->setSectionResizeMode(column, isHiddenColumn(column) ? QHeaderView::Fixed
                                                                        : QHeaderView::Interactive);
        }
    }
    theDatabase->cleanAllFolders();
    theDatabase->loadEmailHeaders("newA");
    const std::lock_guard lock(listLock);
    m_bDragging = false;
    m_pDragImage.reset();
    m_nDragItem = -1;
    m_monitorTimer->start(m_monitorInterval);
}

void CHeadersView::addHeaderRow(const HeaderRow &row) {
    // Decoded on the caller's thread: the interface thread only puts the row in.
    HeaderRowsModel::Row texts = rowTexts(row);
    if (QThread::currentThread() == thread() && !rowsBusy()) {
        m_rows->insertTop(texts);
        return;
    }
    // The row waits in line for the next turn; its thread goes on at once.
    m_handedRows.push(std::move(texts));
    m_turns.request();
}

void CHeadersView::requestTurn() {
    m_turns.request();
}

void CHeadersView::drainHandOvers() {
    m_turns.flush();
    if (CFoldersView *folders = CFoldersView::instance()) folders->writeAskedCounts();
}

int CHeadersView::getFolderNumber() {
    return m_nFolder.load();
}

void CHeadersView::setFolderNumber(int n) {
    m_nFolder = n;
    if (CMainFrame *frame = CMainFrame::instance()) frame->setFolderStatus(n);
}

std::string CHeadersView::getFolderName() const {
    return viewFolderName(m_nFolder.load());
}

void CHeadersView::setActiveFolder(std::string folder) {
    {
        // Callers load nothing while the folder test holds the rows.
        const auto lock = tryListLock();
        if (!lock) return;
        // The load brings every email of the folder, those still waiting in line too.
        m_handedRows.clear();
        ++m_loadNumber;
        // A folder comes in unsorted, newest first.
        m_sortIndicator = -1;
        showSortIndicator();
    }
    try {
        // What the list showed of this folder before is read again only where it changed.
        const std::uint64_t since = m_loaded.folder == folder ? m_loaded.asOf : 0;
        bool complete = true;
        theDatabase->loadFolderRows(folder, since, [&](const FolderRows &found) {
            complete = showFolderRows(folder, found);
        });
        if (!complete)
            theDatabase->loadFolderRows(
                folder, 0, [&](const FolderRows &found) { showFolderRows(folder, found); });
    } catch (const CError &) {
        // The store cannot be read: record why and end at once, as the program always has.
        CError("Error selecting folder", "CHeadersView::setActiveFolder", __LINE__, "HeadersView");
        endProcess(0);
    }
    const std::lock_guard lock(listLock);
    clearPreviews();
}

bool CHeadersView::showFolderRows(const std::string &folder, const FolderRows &found) {
    LoadedFolder loaded{folder, found.asOf, {}};
    loaded.rows.reserve(found.entries.size());
    const bool sameFolder = m_loaded.folder == folder;
    auto known = m_loaded.rows.cbegin();
    auto changed = found.rows.cbegin();
    for (const FolderRows::Entry &entry : found.entries) {
        const std::pair key{entry.number, entry.slot};
        if (entry.changed) {
            loaded.rows.emplace_back(key, rowTexts(*changed++));
            continue;
        }
        // Both lists run in ascending order: what the last load had and is gone is passed.
        while (sameFolder && known != m_loaded.rows.cend() && known->first < key)
            ++known;
        if (!sameFolder || known == m_loaded.rows.cend() || known->first != key) {
            m_loaded = {};
            return false;
        }
        loaded.rows.emplace_back(key, known->second);
    }
    // Each row goes in at the top as the store hands it over: the highest number on top.
    std::vector<HeaderRowsModel::Row> shown;
    shown.reserve(loaded.rows.size());
    for (auto row = loaded.rows.crbegin(); row != loaded.rows.crend(); ++row)
        shown.push_back(row->second);
    const auto lock = tryListLock();
    if (!lock) {
        // Not while the folder test holds the rows: the folder is loaded once it has ended.
        m_loaded = {};
        deferUntilRowsFree(DEFER_RELOAD);
        return true;
    }
    if (folder == getFolderName()) {
        // A reload of the folder on show tells the views only what changed, which spares them
        // a relayout; the list is left as a fresh load leaves it.
        m_rows->replaceRows(std::move(shown));
        m_list->selectionModel()->clear();
    } else {
        m_rows->setRows(std::move(shown));
    }
    m_loaded = std::move(loaded);
    return true;
}

void CHeadersView::refreshAfterDownload() {
    // No folder is loaded while the folder test holds the rows.
    if (rowsBusy()) {
        deferUntilRowsFree(DEFER_REFRESH);
        return;
    }
    const bool newCut = theDatabase->limitFolder("newA");
    const bool trashCut = theDatabase->limitTrash();
    const bool trashShown = getFolderNumber() == 3;
    // A reload brings the rows the proxy handed over as well: the list changes once.
    if (newCut && getFolderNumber() == 0) setActiveFolder("newA");
    if ((trashCut || newCut) && trashShown) setActiveFolder("trashA");
    // What the proxy handed over and no reload brought goes in now, and the counts it asked
    // for are written once, as the limits left them.
    drainHandOvers();
}

void CHeadersView::sortColumn(int column, bool switchDirection) {
    const int folder = m_nFolder.load();
    if (column < 0 || column > COL_RATING || folder < 0 || folder >= kViewFolders) return;
    ColumnSortState &state = m_sortState[static_cast<std::size_t>(folder)];
    const auto lock = tryListLock();
    if (!lock) return;
    if (switchDirection) state = {column, !state.ascending};
    CListSorter sorter(*m_rows, state.column);
    m_rows->reorder(sorter.sort(state.ascending, state.column == COL_DATE ? SORT_DATE : SORT_TEXT));
    // The flag puts the smallest text first but the latest date first.
    const bool growing = state.column == COL_DATE ? !state.ascending : state.ascending;
    m_sortIndicator = state.column;
    m_sortOrder = growing ? Qt::AscendingOrder : Qt::DescendingOrder;
    showSortIndicator();
}

void CHeadersView::showSortIndicator() {
    m_list->header()->setSortIndicator(m_sortIndicator, m_sortOrder);
}

CHeadersView::ColumnSortState CHeadersView::sortState(int viewFolder) const {
    if (viewFolder < 0 || viewFolder >= kViewFolders) return {};
    return m_sortState[static_cast<std::size_t>(viewFolder)];
}

void CHeadersView::OnClick(int row) {
    if (autoTestRunning) return;
    const StoreTurn turn;
    if (!turn) return;
    std::optional<CError> failure;
    {
        const auto lock = tryListLock();
        if (!lock || row < 0 || row >= m_rows->rowCount()) return;
        const QString from = m_rows->text(row, COL_FROM);
        const QString subject = m_rows->text(row, COL_SUBJECT);
        const QString to = m_rows->text(row, COL_TO);
        const int number = emailNumber(m_rows->text(row, COL_INDEX));
        if (CEmailHeaderView *pane = CEmailHeaderView::instance())
            pane->setHeaderText(bytesFromText(from), bytesFromText(to), bytesFromText(subject));
        const std::string folder = getFolderName();
        if (folder.empty()) return;
        try {
            // An email the folder no longer holds shows, and is rated as, an empty text.
            EmailSlot email;
            const std::string text =
                theDatabase->getEmailHeader(number, folder, email) ? email.text : std::string();
            if (CEmailView *pane = CEmailView::instance()) pane->setEmailText(text);
            const BayesRating rating = bayesFilter->rate(text);
            const char *verdict = rating.spam ? "Yes" : (bayesFilter->isEnabled() ? "No" : "Off");
            m_rows->setText(row, COL_SPAM, QString::fromLatin1(verdict));
            m_rows->setText(row, COL_RATING, scoreText(rating.score));
        } catch (const CError &error) {
            failure = error; // already in "ErrorLog.txt"
        }
    }
    // Shown once the rows and the store are free again.
    if (failure) showStoreFailure(this, failure->what());
}

void CHeadersView::OnHeaderItemClick(int column) {
    // The header turns its indicator at every click; it shows the rows' real order again.
    showSortIndicator();
    if (autoTestRunning) return;
    const StoreTurn turn;
    if (!turn) return;
    const auto lock = tryListLock();
    if (!lock) return;
    sortColumn(column, true);
}

void CHeadersView::monitorTimerProc() {
    if (newMailArrived && !m_animationTimer->isActive()) startTrayAnimation();
    if (!downloadSession && newMailArrived && m_animationTimer->isActive()) {
        // Runs through the download and stops on the second quiet tick.
        if (m_quietTicks >= 1) {
            stopTrayAnimation();
            m_quietTicks = 0;
            newMailArrived = false;
        } else {
            ++m_quietTicks;
        }
    }
    // A stopped server starts again once its thread has ended; never wait for it here, as it
    // may itself be waiting for this thread.
    if (shutFlag && !restartHold && !serverThread.running()) {
        shutFlag = false;
        startServerThread();
    }
}

void CHeadersView::startTrayAnimation() {
    m_animationTimer->start(m_animationInterval);
}

void CHeadersView::stopTrayAnimation() {
    if (CMainFrame *frame = CMainFrame::instance()) frame->setTrayIconFrame(0);
    m_animationTimer->stop();
}

void CHeadersView::animateTrayTimerProc() {
    CMainFrame *frame = CMainFrame::instance();
    if (!animateTray) {
        if (frame) frame->setTrayIconFrame(0);
        return;
    }
    if (m_animationFrame >= 2) m_animationStep = -1;
    if (m_animationFrame <= 0) m_animationStep = 1;
    m_animationFrame += m_animationStep;
    if (frame) frame->setTrayIconFrame(m_animationFrame);
}

bool CHeadersView::trayAnimationRunning() const {
    return m_animationTimer->isActive();
}

void CHeadersView::setTimerIntervals(std::chrono::milliseconds monitor,
                                     std::chrono::milliseconds animation) {
    m_monitorInterval = monitor;
    m_animationInterval = animation;
}

void CHeadersView::clearPreviews() {
    if (CEmailView *pane = CEmailView::instance()) pane->setEmailText({});
    if (CEmailHeaderView *pane = CEmailHeaderView::instance()) pane->setHeaderText({}, {}, {});
}

void CHeadersView::onSectionResized(int section, int, int newSize) {
    // Refused like a header change to a hidden column: it springs back to 0.
    if (isHiddenColumn(section) && newSize > 0) m_list->header()->resizeSection(section, 0);
}

bool CHeadersView::rowsBusy() const {
    // The thread's own hold counts: a nested event loop of its question runs under it, and
    // listLock, which it already holds, would be taken again there.
    if (autoTestRunning || m_ownHolds > 0) return true;
    return !tryListLock();
}

void CHeadersView::reloadFolderOnShow() {
    if (rowsBusy()) {
        deferUntilRowsFree(DEFER_RELOAD);
        return;
    }
    setActiveFolder(getFolderName());
}

void CHeadersView::deferUntilRowsFree(unsigned what) {
    m_deferred |= what;
    if (!m_deferredTimer->isActive()) m_deferredTimer->start(m_animationInterval);
}

void CHeadersView::afterTest() {
    if (m_deferred == 0 && m_handedRows.empty() && m_verdicts->empty()) return;
    m_deferredTimer->stop();
    runDeferred();
}

void CHeadersView::runDeferred() {
    if (rowsBusy()) {
        m_deferredTimer->start(m_animationInterval);
        return;
    }
    m_turns.flush();
    const unsigned what = std::exchange(m_deferred, 0);
    try {
        if (what & DEFER_REFRESH) refreshAfterDownload();
        if (what & DEFER_RELOAD) setActiveFolder(getFolderName());
    } catch (const CError &error) {
        // As the refresh that waited for the test would have reported it (logged already).
        showTimedBox(error.what());
    }
}

bool CHeadersView::handOverTurn(bool all) {
    if (!writeVerdicts(all)) return false;
    if (m_handedRows.empty()) return true;
    // The rows wait for the test, or for this thread's command, to let go of them; then the
    // verdicts of the test are all written, so they find their rows where the test saw them.
    if (rowsBusy()) {
        deferUntilRowsFree(0);
        return true;
    }
    insertHandedRows();
    return true;
}

bool CHeadersView::writeVerdicts(bool all) {
    const auto end = std::chrono::steady_clock::now() + shellTimings.verdictShare;
    std::vector<HeaderRowsModel::Cell> cells;
    bool done = true;
    for (;;) {
        const std::vector<TestVerdict> verdicts = m_verdicts->take(kVerdictBatch);
        if (verdicts.empty()) break;
        for (const TestVerdict &verdict : verdicts) {
            if (verdict.load != m_loadNumber) continue;
            int row = verdict.row;
            // A row the test saw may have moved since; it is found by its email number.
            if (rowNumber(row) != verdict.number) {
                row = -1;
                for (int r = 0; r < m_rows->rowCount() && row == -1; ++r)
                    if (rowNumber(r) == verdict.number) row = r;
                if (row == -1) continue;
            }
            cells.push_back({row, COL_SPAM, verdict.verdict});
            cells.push_back({row, COL_RATING, verdict.score});
        }
        if (!all && std::chrono::steady_clock::now() >= end) {
            done = m_verdicts->empty();
            break;
        }
    }
    // One change for the views: one repaint of the rows it touches.
    m_rows->setTexts(cells);
    return done;
}

void CHeadersView::insertHandedRows() {
    std::vector<HeaderRowsModel::Row> rows = m_handedRows.take();
    // Rows of the new folder: when another folder shows by now, the store holds them for it.
    if (rows.empty() || m_nFolder.load() != 0) return;
    // A load since they were handed over may have brought their emails already.
    std::unordered_set<int> shown;
    for (int row = 0; row < m_rows->rowCount(); ++row)
        shown.insert(rowNumber(row));
    std::erase_if(rows, [&](const HeaderRowsModel::Row &row) {
        const int number = emailNumber(row[COL_INDEX]);
        return number >= 0 && !shown.insert(number).second;
    });
    m_rows->insertTop(std::move(rows));
}

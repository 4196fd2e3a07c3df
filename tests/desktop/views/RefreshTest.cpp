// The refresh after a download on a full store: what the user sees afterwards equals a full
// reload of the folder on show, while the store reads only what the session changed.

#include "tests/desktop/support/ViewsFixture.h"

#include "desktop/app/ShellTimings.h"
#include "desktop/views/HeaderRowsModel.h"
#include "tests/desktop/support/WindowProbes.h"
#include "tests/support/StoreFile.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

using Rows = std::vector<HeaderRowsModel::Row>;

/// What the user sees of the message list and the preview panes.
struct Sight {
    Rows rows;
    int selected = 0;
    int currentRow = -1;
    int scrolledTo = 0;
    int sortIndicator = -1;
    QString previewText;

    bool operator==(const Sight &) const = default;
};

class RefreshTest : public ViewsTest {
protected:
    Sight sight() const {
        Sight seen;
        QTreeView *list = m_headers->listControl();
        const std::lock_guard lock(listLock);
        for (int row = 0; row < rowCount(); ++row) {
            HeaderRowsModel::Row texts;
            for (int column = 0; column < HeaderRowsModel::kColumns; ++column)
                texts[static_cast<std::size_t>(column)] = m_headers->rows()->text(row, column);
            seen.rows.push_back(texts);
        }
        seen.selected = static_cast<int>(list->selectionModel()->selectedRows().size());
        seen.currentRow = list->currentIndex().row();
        seen.scrolledTo = list->verticalScrollBar()->value();
        seen.sortIndicator = list->header()->sortIndicatorSection();
        seen.previewText = m_textPane->toPlainText();
        return seen;
    }

    /// A full store: 600 emails in the new folder, 600 in the trash of numbers below and
    /// above those.
    void fillTheStore() {
        storefile::patchBytes("TWIndex.twd", 0, storefile::le32(3'000));
        for (int i = 0; i < 600; ++i) {
            theDatabase->setEmailHeader(1'000 + i, "newA",
                                        storefile::sampleEmail(std::to_string(i)));
            const int trashed = i < 300 ? i : 2'000 + i;
            theDatabase->setEmailHeader(trashed, "trashA",
                                        storefile::sampleEmail("trash " + std::to_string(i)));
        }
        storefile::patchBytes("TWIndex.twd", 0, storefile::le32(2'600));
    }

    /// What a user has done with the list: sorted it (when `sort`), rated a row, selected rows
    /// and scrolled down.
    void useTheList(bool sort) {
        if (sort) m_headers->OnHeaderItemClick(CHeadersView::COL_SUBJECT);
        m_headers->OnClick(2);
        QTreeView *list = m_headers->listControl();
        list->selectionModel()->select(list->model()->index(5, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list->setCurrentIndex(list->model()->index(6, 0));
        list->verticalScrollBar()->setValue(40);
    }

    /// A session of `count` emails as the proxy stores and shows them: the store keeps the
    /// subject cut to 119 characters and dates the row itself; the proxy's row has the whole
    /// subject and the hour as the message gave it.
    void session(int count = 3) {
        const std::string subject(150, 's');
        for (int i = 0; i < count; ++i) {
            EmailSlot email = storefile::sampleEmail("new " + std::to_string(i));
            email.subject = subject;
            const int number = theDatabase->getNewEmailNumber();
            theDatabase->setEmailHeader(number, "newA", email);
            if (m_headers->getFolderNumber() == 0)
                m_headers->addHeaderRow({email.from, subject, "3 Jan 2006, 09:05", email.to,
                                         std::to_string(number), "1"});
            theFoldersView->updateFolderCounts();
        }
    }

    /// The main frame's refresh after a session.
    void refreshAfterTheSession() {
        theDatabase->cleanAllFolders();
        m_headers->refreshAfterDownload();
    }
};

struct ShownCase {
    const char *name;
    int viewFolder;
    const char *folder;
    bool sorted; ///< the user sorted the list before the session
};

void PrintTo(const ShownCase &shown, std::ostream *out) {
    *out << shown.name;
}

class RefreshOfTheFolderOnShow : public RefreshTest,
                                 public ::testing::WithParamInterface<ShownCase> {};

// The new folder holds 600, the trash 600 of numbers below and above those: the session's
// three push the oldest three of the new folder into the middle of the trash and the trash's
// oldest three out.
TEST_P(RefreshOfTheFolderOnShow, EqualsAFullReloadAndReadsOnlyWhatChanged) {
    fillTheStore();
    buildViews(false);
    m_headers->setActiveFolder(GetParam().folder);
    m_headers->setFolderNumber(GetParam().viewFolder);
    useTheList(GetParam().sorted);
    session();

    const StoreIoCount before = theDatabase->ioCount();
    refreshAfterTheSession();
    const std::uint64_t reads = theDatabase->ioCount().reads - before.reads;
    const Sight refreshed = sight();

    // A store built anew knows nothing of the list: the same folder is read whole.
    theDatabase.construct();
    m_headers->setActiveFolder(GetParam().folder);
    const Sight reloaded = sight();

    ASSERT_EQ(refreshed.rows.size(), 600u);
    EXPECT_TRUE(refreshed == reloaded);
    EXPECT_EQ(refreshed.rows, reloaded.rows);
    EXPECT_EQ(refreshed.selected, 0);
    EXPECT_EQ(refreshed.currentRow, -1);
    EXPECT_EQ(refreshed.sortIndicator, -1);
    EXPECT_EQ(refreshed.previewText, QString());
    EXPECT_LT(reads, 40u) << "the 600 rows on show are not read again";
}

INSTANTIATE_TEST_SUITE_P(Folders, RefreshOfTheFolderOnShow,
                         ::testing::Values(ShownCase{"new_folder", 0, "newA", false},
                                           ShownCase{"new_folder_sorted", 0, "newA", true},
                                           ShownCase{"trash", 3, "trashA", false},
                                           ShownCase{"trash_sorted", 3, "trashA", true}),
                         [](const auto &info) { return std::string(info.param.name); });

/// Rows and counts handed over wait this long to go in, for the life of the object.
class HandOverFrame {
public:
    explicit HandOverFrame(std::chrono::milliseconds frame) { shellTimings.handOverFrame = frame; }
    ~HandOverFrame() { shellTimings.handOverFrame = m_saved; }
    HandOverFrame(const HandOverFrame &) = delete;
    HandOverFrame &operator=(const HandOverFrame &) = delete;

private:
    std::chrono::milliseconds m_saved = shellTimings.handOverFrame;
};

// A session on a full store while the user watches: the proxy hands its row and count over
// during the session, the refresh follows. The list is drawn once for both; its scroll bar and
// the folder list are not drawn again, for the list keeps its length and the counts end where
// they began, nor are the empty preview panes. (The frame outlasts every wait of the test, so
// that a slow machine cannot split the two.)
TEST_F(RefreshTest, SessionWithTheWindowOpenIsDrawnOnce) {
    const HandOverFrame frame(2 * waitLimit());
    fillTheStore();
    buildViews(false);
    ASSERT_TRUE(waitForExposed(m_window.get()));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QTreeView *list = m_headers->listControl();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    const PaintCounter listPaints(list->viewport());
    const PaintCounter scrollBarPaints(list->verticalScrollBar());
    const PaintCounter countPaints(m_folders->listControl()->viewport());
    const PaintCounter previewPaints(m_textPane->viewport());
    const PaintCounter headerPanePaints(m_headerPane);

    std::atomic<bool> done{false};
    std::thread proxy([&] {
        session(1);
        done = true;
    });
    EXPECT_TRUE(waitHandlingEvents([&] { return done.load(); }));
    proxy.join();
    // The window goes on with its events while the session ends: what came waits.
    EXPECT_FALSE(waitHandlingEvents([&] { return listPaints.paints() > 0; }, 100ms));

    refreshAfterTheSession();
    ASSERT_EQ(rowCount(), 600);
    EXPECT_TRUE(waitHandlingEvents([&] { return listPaints.paints() > 0; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(listPaints.paints(), 1);
    EXPECT_EQ(scrollBarPaints.paints(), 0);
    EXPECT_EQ(countPaints.paints(), 0);
    EXPECT_EQ(previewPaints.paints() + headerPanePaints.paints(), 0) << "the empty panes stay";
    EXPECT_EQ(m_folders->listControl()->topLevelItem(0)->text(1), QStringLiteral("600"));
}

// The rows of emails that did not change come from the last load; a store built since may
// hold other bytes in the same slots, and its folder is read whole.
TEST_F(RefreshTest, StoreBuiltAnewIsReadWhole) {
    for (int i = 0; i < 3; ++i)
        storeEmail("newA", std::to_string(i));
    buildViews();
    m_headers->setActiveFolder("newA");
    ASSERT_EQ(cell(2, CHeadersView::COL_SUBJECT), QStringLiteral("subject 0"));

    theDatabase.destroy();
    storefile::patchBytes("TWIndex.twd", storefile::recordOffset(FOLDER_NEWA, 0) + 160,
                          std::string("changed on disk", 16));
    theDatabase.construct();
    m_headers->setActiveFolder("newA");
    EXPECT_EQ(cell(2, CHeadersView::COL_SUBJECT), QStringLiteral("changed on disk"));
}

} // namespace

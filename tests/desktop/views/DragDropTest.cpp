// The drag of emails from the message list onto the folder list, driven by mouse events
// through the window system as the user makes them: the drag picture, the drop-target
// highlight, the drop table, the right-click cancel and the context menu.

#include "tests/desktop/support/SortingFixture.h"
#include "tests/desktop/support/WindowProbes.h"

#include "desktop/views/DragDrop.h"
#include "desktop/views/HeaderRowsModel.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>

namespace {

using Numbers = std::vector<int>;

// Mouse events go through the window system, as the user's mouse does, so that the list's grab
// of the mouse applies: each goes to the widget's window at the widget's point.
QWindow *windowOf(QWidget *widget) {
    return widget->window()->windowHandle();
}
QPoint inWindow(QWidget *widget, QPoint at) {
    return windowOf(widget)->mapFromGlobal(widget->mapToGlobal(at));
}
void mousePress(QWidget *widget, Qt::MouseButton button, QPoint at) {
    QTest::mousePress(windowOf(widget), button, {}, inWindow(widget, at));
}
void mouseRelease(QWidget *widget, Qt::MouseButton button, QPoint at) {
    QTest::mouseRelease(windowOf(widget), button, {}, inWindow(widget, at));
}
void mouseClick(QWidget *widget, Qt::MouseButton button, QPoint at) {
    QTest::mouseClick(windowOf(widget), button, {}, inWindow(widget, at));
}
void mouseMove(QWidget *widget, QPoint at) {
    QTest::mouseMove(windowOf(widget), inWindow(widget, at));
}

class DragDrop : public SortingTest {
protected:
    void SetUp() override {
        buildViews();
        ASSERT_TRUE(waitForExposed(m_window.get()));
    }

    QWidget *listViewport() const { return m_headers->listControl()->viewport(); }
    QWidget *folderViewport() const { return m_folders->listControl()->viewport(); }

    QPoint rowPoint(int row) const {
        return m_headers->listControl()->visualRect(m_headers->rows()->index(row, 0)).center();
    }
    /// A point of a folder row, in the folder list's viewport, in column `column`.
    QPoint folderPoint(int row, int column = 0) const {
        QTreeWidget *list = m_folders->listControl();
        return list->visualRect(list->model()->index(row, column)).center();
    }

    /// Presses on a row of the message list and moves far enough to start the drag.
    void beginDrag(int row) {
        const QPoint at = rowPoint(row);
        mousePress(listViewport(), Qt::LeftButton, at);
        mouseMove(listViewport(), at + QPoint(3, 0));
        mouseMove(listViewport(), at + QPoint(QApplication::startDragDistance() + 8, 2));
    }
    void moveOverFolder(int row, int column = 0) {
        mouseMove(folderViewport(), folderPoint(row, column));
    }
    void drop(QWidget *over, QPoint at) { mouseRelease(over, Qt::LeftButton, at); }

    std::vector<int> hilitedRows() const {
        std::vector<int> rows;
        for (int row = 0; row < 6; ++row)
            if (m_folders->isDropHilited(row)) rows.push_back(row);
        return rows;
    }
};

TEST_F(DragDrop, PictureForOneAndForSeveralFollowsTheCursor) {
    fill("newA", 3);
    show("newA");
    for (const bool several : {false, true}) {
        SCOPED_TRACE(several);
        selectRange(0, several ? 2 : 1);
        beginDrag(0);
        ASSERT_TRUE(m_headers->dragging());
        const CDragPicture *picture = m_headers->dragImage();
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->isVisible());
        EXPECT_EQ(picture->several(), several);
        EXPECT_EQ(picture->objectName(), several ? QStringLiteral("170") : QStringLiteral("169"));
        EXPECT_EQ(selectedRows().size(), several ? 2u : 1u) << "the press keeps the selection";
        moveOverFolder(3);
        const QPoint cursor = folderViewport()->mapToGlobal(folderPoint(3));
        EXPECT_EQ(picture->pos() + picture->hotSpot(), cursor);
        // Dropped outside every folder row: nothing moves, nothing is shown.
        moveOverFolder(3);
        mouseMove(folderViewport(), QPoint(5, folderViewport()->height() - 3));
        drop(folderViewport(), QPoint(5, folderViewport()->height() - 3));
        EXPECT_FALSE(m_headers->dragging());
        EXPECT_EQ(m_headers->dragImage(), nullptr);
        EXPECT_EQ(rowCount(), 3);
    }
}

TEST_F(DragDrop, HighlightFollowsTheRowAnywhereAlongItsWidth) {
    fill("newA", 2);
    show("newA");
    selectRange(0, 1);
    beginDrag(0);
    moveOverFolder(2, 1); // over the count column
    EXPECT_EQ(hilitedRows(), std::vector<int>{2});
    EXPECT_EQ(m_headers->dropTarget(), 2);
    moveOverFolder(4);
    EXPECT_EQ(hilitedRows(), std::vector<int>{4});
    {
        // Along the same row nothing changes, and nothing is drawn again.
        const PaintCounter paints(folderViewport());
        moveOverFolder(4, 1);
        mouseMove(folderViewport(), folderPoint(4) + QPoint(4, 1));
        EXPECT_EQ(paints.paints(), 0);
    }
    // Below the rows: no row, no highlight.
    mouseMove(folderViewport(), QPoint(20, folderViewport()->height() - 3));
    EXPECT_TRUE(hilitedRows().empty());
    EXPECT_EQ(m_headers->dropTarget(), -1);
    drop(folderViewport(), QPoint(20, folderViewport()->height() - 3));
}

TEST_F(DragDrop, DropTargetLooksUnlikeTheSelectedFolder) {
    fill("newA", 1);
    show("newA");
    QTreeWidget *folders = m_folders->listControl();
    folders->setCurrentItem(folders->topLevelItem(0)); // the folder on show, selected
    QApplication::setActiveWindow(m_window.get());
    selectRange(0, 1);
    beginDrag(0);
    // The colour of a folder row where no text is: at the right end of its count column.
    const auto colourOf = [&](int row) {
        const QRect cell = folders->visualRect(folders->model()->index(row, 1));
        const int x = std::min(cell.right(), folderViewport()->width() - 1) - 3;
        return folderViewport()->grab().toImage().pixelColor(x, cell.center().y());
    };
    const QColor selected = colourOf(0), plain = colourOf(4);
    moveOverFolder(3);
    ASSERT_EQ(hilitedRows(), std::vector<int>{3});
    const QColor target = colourOf(3);
    EXPECT_NE(target, selected);
    EXPECT_NE(target, plain);
    // Over the selected folder itself it shows as the target, not as the selection.
    moveOverFolder(0);
    EXPECT_EQ(colourOf(0), target);
    drop(folderViewport(), folderPoint(0)); // the folder on show: nothing moves
}

TEST_F(DragDrop, LastHighlightedRowStaysTheTargetOutsideTheFolderList) {
    const Numbers fresh = fill("newA", 2);
    show("newA");
    selectRange(0, 1);
    beginDrag(0);
    moveOverFolder(3);
    // Back over the message list: the highlight stays, and the drop goes to Store Good.
    mouseMove(listViewport(), rowPoint(1));
    EXPECT_EQ(hilitedRows(), std::vector<int>{3});
    drop(listViewport(), rowPoint(1));
    EXPECT_TRUE(hilitedRows().empty());
    EXPECT_EQ(numbersIn("goodB"), Numbers{fresh[1]});
    EXPECT_EQ(rowNumbers(), Numbers{fresh[0]}) << "the list follows the store";
}

struct DropCase {
    const char *name;
    int folderRow;
    const char *source;
    std::vector<const char *> answers;
    QStringList texts;
    const char *target; // where the dragged emails end up
};

const DropCase kDropCases[] = {
    {"new_emails", 0, "goodB", {}, {}, "newA"},
    {"good_emails_refuses", 1, "newA", {"OK"}, {"Can't Move Emails Into Good Folder"}, "newA"},
    {"bad_emails_refuses_then_store_bad",
     2,
     "newA",
     {"OK"},
     {"Can't Move Emails Into Bad Folder"},
     "badB"},
    {"store_good", 3, "newA", {}, {}, "goodB"},
    {"store_bad", 4, "newA", {}, {}, "badB"},
    {"trash_bin", 5, "newA", {}, {}, "trashA"},
    {"trash_bin_while_the_trash_is_shown",
     5,
     "trashA",
     {"&Yes"},
     {"Do you want to DELETE these emails?"},
     ""},
    {"store_good_onto_itself", 3, "goodB", {}, {}, "goodB"},
};

class DragDropOnEveryRow : public DragDrop, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DragDropOnEveryRow, DropsAsTheTableSays) {
    const DropCase &c = GetParam();
    const Numbers dragged = fill(c.source, 2);
    const Numbers stays = fill(c.source, 1);
    show(c.source);
    selectRange(1, 2); // the two older emails; the newest, row 0, stays where it is
    ModalScript script;
    for (const char *answer : c.answers)
        script.then(press(QString::fromLatin1(answer)));
    script.then(closeBox());
    beginDrag(1);
    moveOverFolder(c.folderRow, 1);
    drop(folderViewport(), folderPoint(c.folderRow, 1));
    EXPECT_EQ(script.texts(), c.texts);
    EXPECT_TRUE(hilitedRows().empty());
    // Moved (or deleted) emails have left the source; the undragged one stays.
    if (std::string(c.target) != c.source) {
        EXPECT_EQ(numbersIn(c.source), stays);
    }
    const Numbers there = numbersIn(*c.target ? c.target : c.source);
    for (const int number : dragged)
        EXPECT_EQ(std::count(there.begin(), there.end(), number), *c.target ? 1 : 0) << number;
    // The rows are those of the store's folder.
    EXPECT_EQ(static_cast<std::size_t>(rowCount()), numbersIn(c.source).size());
    EXPECT_TRUE(moveStateReleased());
}

INSTANTIATE_TEST_SUITE_P(DragDrop, DragDropOnEveryRow, ::testing::ValuesIn(kDropCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DragDrop, RightClickCancelsAndOnlyTheNextOneOpensTheMenu) {
    const Numbers fresh = fill("newA", 2);
    show("newA");
    selectRange(0, 1);
    beginDrag(0);
    moveOverFolder(5);
    ASSERT_EQ(hilitedRows(), std::vector<int>{5});
    // The right click: the drag ends, its highlight goes, no menu opens.
    mousePress(folderViewport(), Qt::RightButton, folderPoint(5));
    mouseRelease(folderViewport(), Qt::RightButton, folderPoint(5));
    EXPECT_EQ(m_headers->dragImage(), nullptr);
    EXPECT_TRUE(hilitedRows().empty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(m_headers->dragging());
    drop(folderViewport(), folderPoint(5));
    EXPECT_EQ(numbersIn("newA"), fresh) << "the cancelled drag drops nothing";

    // The next right click opens menu 134; its item moves the selected email.
    mouseClick(listViewport(), Qt::RightButton, rowPoint(0));
    QMenu *menu = m_headers->contextMenu();
    ASSERT_TRUE(waitHandlingEvents([&] { return QApplication::activePopupWidget() == menu; }));
    QStringList items;
    for (QAction *action : menu->actions())
        items << action->objectName() + " " + action->text();
    EXPECT_EQ(items,
              (QStringList{"138 Move To &New   F4", "135 Move To Store &Good   F2",
                           "136 Move To Store &Bad/Spam  F3", "137 Move To &Trash/Del   Del"}));
    EXPECT_EQ(menu->title(), QStringLiteral("&Options"));
    mouseClick(menu, Qt::LeftButton, menu->actionGeometry(menu->actions()[1]).center());
    EXPECT_TRUE(waitHandlingEvents([&] { return numbersIn("goodB") == Numbers{fresh[1]}; }));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(rowNumbers(), Numbers{fresh[0]});
}

} // namespace

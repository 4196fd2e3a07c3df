#pragma once
// What the view tests share: a fresh working folder with the store and the Bayes filter, the
// four panes in one offscreen window, and a way to store emails and to read the rows back.

#include "desktop/views/AutoTest.h"
#include "desktop/views/EmailHeaderView.h"
#include "desktop/views/EmailView.h"
#include "desktop/views/FoldersView.h"
#include "desktop/views/HeadersView.h"
#include "platform/ProcessObject.h"
#include "rating/BayesFilter.h"
#include "store/Database.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/TempWorkDir.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemModelTester;

/// A working folder with a store and a Bayes filter; the panes are built by buildViews.
class ViewsTest : public ::testing::Test {
protected:
    ViewsTest();
    ~ViewsTest() override;

    /// Builds the four panes in one window and runs their initial updates; the rows run
    /// under QAbstractItemModelTester unless `checkModel` is false (it costs the time of a
    /// full check per row, too much for folders of hundreds).
    void buildViews(bool checkModel = true);

    /// Stores a sound email in the folder and returns its number.
    int storeEmail(const std::string &folder, const std::string &tag, int day = 3, int month = 1,
                   int hour = 9, int minute = 5);

    /// The text of one cell of the message list.
    QString cell(int row, int column) const;
    /// Column `column` of every row, top to bottom.
    std::vector<std::string> column(int column) const;
    int rowCount() const;

    TempWorkDir m_work;
    ScopedProcessObject<CDatabase> m_database{theDatabase};
    ScopedProcessObject<CBayesFilter> m_bayes{bayesFilter};
    ScopedProcessObject<AutoTestArgs> m_autoTestArgs{autoTestArgs};
    ScopedProcessObject<ThreadHandle> m_autoTestThread{autoTestThread};
    std::unique_ptr<QWidget> m_window;
    QPointer<CFoldersView> m_folders;
    QPointer<CHeadersView> m_headers;
    QPointer<CEmailHeaderView> m_headerPane;
    QPointer<CEmailView> m_textPane;
    std::unique_ptr<QAbstractItemModelTester> m_rowsTester;
};

/*
 * Builds the folder list, message list, header pane and text pane in one window, as a vertical
 * layout with the two lists side by side on top. The message list is read under `listLock`. Shared
 * flags are reset at the start and the end of each test.
 */
#include "tests/desktop/support/ViewsFixture.h"

#include "desktop/views/HeaderRowsModel.h"
#include "proxy/SharedState.h"
#include "tests/support/StoreFile.h"

#include <QAbstractItemModelTester>
#include <QHBoxLayout>
#include <QVBoxLayout>

ViewsTest::ViewsTest() {
    resetSharedFlags();
}

ViewsTest::~ViewsTest() {
    // The model tester goes before the window, because the window's headers view holds the rows
    // model the tester watches.
    m_rowsTester.reset();
    m_window.reset();
    resetSharedFlags();
}

void ViewsTest::buildViews(bool checkModel) {
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    auto *top = new QHBoxLayout;
    m_folders = new CFoldersView(m_window.get());
    m_headers = new CHeadersView(m_window.get());
    m_headers->setTimerIntervals(std::chrono::milliseconds(20), std::chrono::milliseconds(5));
    top->addWidget(m_folders);
    top->addWidget(m_headers, 1);
    layout->addLayout(top, 1);
    m_headerPane = new CEmailHeaderView(m_window.get());
    m_textPane = new CEmailView(m_window.get());
    layout->addWidget(m_headerPane);
    layout->addWidget(m_textPane);
    // With checkModel, QAbstractItemModelTester checks the rows model from here on, and any breach
    // of the model rules ends the test at once.
    if (checkModel)
        m_rowsTester = std::make_unique<QAbstractItemModelTester>(
            m_headers->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    m_window->resize(1000, 600);
    // OnInitialUpdate runs for the folder list, message list and header pane before the window
    // shows; the text pane gets no such call.
    m_folders->OnInitialUpdate();
    m_headers->OnInitialUpdate();
    m_headerPane->OnInitialUpdate();
    m_window->show();
}

int ViewsTest::storeEmail(const std::string &folder, const std::string &tag, int day, int month,
                          int hour, int minute) {
    EmailSlot email = storefile::sampleEmail(tag);
    // Day, month, hour and minute are narrowed to one byte each, so each value must fit in 0 to
    // 255.
    email.day = static_cast<std::uint8_t>(day);
    email.month = static_cast<std::uint8_t>(month);
    email.hour = static_cast<std::uint8_t>(hour);
    email.minute = static_cast<std::uint8_t>(minute);
    // The number comes from getNewEmailNumber() and is returned so that the test can find the
    // email later.
    const int number = theDatabase->getNewEmailNumber();
    theDatabase->setEmailHeader(number, folder, email);
    return number;
}

QString ViewsTest::cell(int row, int column) const {
    const std::lock_guard lock(listLock);
    return m_headers->rows()->text(row, column);
}

std::vector<std::string> ViewsTest::column(int column) const {
    std::vector<std::string> texts;
    // rowCount() and each cell() take the lock separately, so the column is consistent only while
    // no other thread changes the rows.
    for (int row = 0; row < rowCount(); ++row)
        texts.push_back(cell(row, column).toStdString());
    return texts;
}

int ViewsTest::rowCount() const {
    const std::lock_guard lock(listLock);
    return m_headers->rows()->rowCount();
}

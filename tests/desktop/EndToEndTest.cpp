// One download through the whole program offscreen: a scripted POP3 server, the main frame
// with its views, the server thread, and a mail client fetching through the local port. The
// new email shows on top of the new folder and the count of "New Emails" grows.

#include "rating/FilterSchedule.h"

#include "tests/desktop/support/ViewsFixture.h"

#include "desktop/frame/MainFrm.h"
#include "desktop/views/HeaderRowsModel.h"
#include "proxy/FlowWatchdog.h"
#include "proxy/MidpointServer.h"
#include "rating/DNSClient.h"
#include "rating/EmailParser.h"
#include "rating/PhraseList.h"
#include "store/Error.h"
#include "tests/support/FakeDnsResponder.h"
#include "tests/support/FakeMailClient.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/ServiceObjects.h"
#include "tests/support/StoreFile.h"

#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <optional>

namespace {

using namespace std::chrono_literals;

class EndToEnd : public ::testing::Test, protected ServiceObjects {
protected:
    EndToEnd() {
        resetSharedFlags();
        // The clients send at once; a slow machine must not make them time out.
        serverTimings.selectTimeout = waitLimit();
        serverTimings.connectTimeout = 1s;
        serverTimings.pollInterval = 10ms;
        serverTimings.interlockSleep = 5ms;
        // The window answers every refresh: rows read after the session need its answer.
        serverTimings.refreshWait = waitLimit();
        // Block-list queries find nothing listed and never wait.
        dns.fallback([](std::span<const std::uint8_t> query) {
            std::vector<std::uint8_t> out(query.begin(), query.end());
            out[2] = 0x81;
            out[3] = 0x83;
            return std::vector<FakeDnsResponder::Datagram>{{out, false}};
        });
        theDatabase->writeNameServerIP({127, 0, 0, 1});
        storeLoopbackSettings(pop3.port(), localPort);

        frame = std::make_unique<CMainFrame>();
        frame->sendInitialUpdate();
    }
    ~EndToEnd() override {
        restartHold = true;
        shutFlag = true;
        // The server thread may wait for the interface thread: keep serving it meanwhile.
        EXPECT_TRUE(finishHandlingEvents(serverThread));
        frame.reset();
        serverTimings = ServerTimings{};
        resetSharedFlags();
    }

    std::string newEmailsCount() const {
        return CFoldersView::instance()->listControl()->topLevelItem(0)->text(1).toStdString();
    }

    FakePop3Server pop3{"127.0.0.1"};
    const ReservedPort localReservation;
    const std::uint16_t localPort = localReservation.number();
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(EndToEnd, FetchedEmailShowsOnTopOfTheNewFolderAndTheCountGrows) {
    const int older = theDatabase->getNewEmailNumber();
    EmailSlot old = storefile::sampleEmail("older");
    theDatabase->setEmailHeader(older, "newA", old);
    CHeadersView::instance()->setActiveFolder("newA");
    ASSERT_EQ(newEmailsCount(), "1");

    pop3.on("USER ann\r\n", "+OK\r\n");
    pop3.on("PASS secret\r\n", "+OK\r\n");
    pop3.on("RETR 1\r\n", "+OK 140 octets\r\n"
                          "From: \"Ann Example\" <ann@example.org>\r\n"
                          "To: bob@example.org\r\n"
                          "Subject: =?utf-8?B?RnJlc2ggbWFpbA==?=\r\n"
                          "Date: Tue, 9 Dec 2025 10:30:00 +0000\r\n"
                          "\r\n"
                          "Hello Bob.\r\n"
                          ".\r\n");
    startServerThread();

    // The client runs on a thread of its own: the server thread hands its row to this one.
    std::string retrieved, farewell;
    GuiWorker mailClient([&] {
        FakeMailClient client;
        if (client.connect(localPort) && client.readLine() && client.send("USER ann\r\n") &&
            client.readLine() && client.send("PASS secret\r\n") && client.readLine() &&
            client.send("RETR 1\r\n")) {
            retrieved = client.readMultiLine().value_or("");
            if (client.send("QUIT\r\n")) farewell = client.readLine().value_or("");
        }
    });
    EXPECT_TRUE(mailClient.finish());
    EXPECT_NE(retrieved.find("Hello Bob."), std::string::npos) << retrieved;
    EXPECT_EQ(farewell, "+OK bye\r\n");

    // The refresh after the session has run when the server stops waiting for it.
    EXPECT_TRUE(waitHandlingEvents([] { return !downloadSession && !waitingForRefresh; }));
    const std::lock_guard lock(listLock);
    HeaderRowsModel *rows = CHeadersView::instance()->rows();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->text(0, CHeadersView::COL_FROM),
              QStringLiteral("Ann Example <ann@example.org>"));
    EXPECT_EQ(rows->text(0, CHeadersView::COL_SUBJECT), QStringLiteral("Fresh mail"));
    EXPECT_EQ(rows->text(0, CHeadersView::COL_TO), QStringLiteral("bob@example.org"));
    EXPECT_EQ(rows->text(0, CHeadersView::COL_DATE), QStringLiteral("9 Dec 2025, 10:30"));
    EXPECT_GT(rows->text(0, CHeadersView::COL_INDEX).toInt(), older);
    EXPECT_EQ(rows->text(1, CHeadersView::COL_INDEX).toInt(), older);
    EXPECT_EQ(newEmailsCount(), "2");
}

TEST_F(EndToEnd, ClientThatConnectsDuringAMoveIsServedWhenTheMoveHasEnded) {
    for (int i = 0; i < 600; ++i)
        storefile::putEmail(*theDatabase, FOLDER_TRASHA, i, storefile::sampleEmail("old"));
    const int moved = theDatabase->getNewEmailNumber();
    theDatabase->setEmailHeader(moved, "newA", storefile::sampleEmail("moved"));
    CHeadersView *headers = CHeadersView::instance();
    headers->setActiveFolder("newA");
    headers->listControl()->selectAll();
    startServerThread();

    std::optional<std::string> greeting;
    std::atomic<bool> greeted{false};
    std::optional<GuiWorker> mailClient;
    bool greetedDuringTheMove = true;
    // The trash's limit question keeps the move open while the client connects.
    ModalScript script{[&](QWidget *question) {
        mailClient.emplace([&] {
            FakeMailClient client;
            if (client.connect(localPort)) greeting = client.readLine();
            if (greeting) client.send("QUIT\r\n");
            greeted = true;
        });
        QTest::qWait(300);
        greetedDuringTheMove = greeted;
        press("&Yes")(question);
    }};
    headers->OnMoveToTrash();
    ASSERT_EQ(script.answered(), 1);
    EXPECT_TRUE(mailClient->finish());
    EXPECT_FALSE(greetedDuringTheMove) << "no session starts while the move runs";
    EXPECT_EQ(greeting.value_or(""), "+OK fake POP3 ready\r\n");
    int slot = 0, number = 0;
    EXPECT_TRUE(theDatabase->getNthEntry(FOLDER_TRASHA, 599, slot, number));
    EXPECT_EQ(number, moved);
}

} // namespace

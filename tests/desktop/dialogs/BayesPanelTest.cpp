// The block-list panel opened by its command: what it shows of the state byte, each change
// stored (as bytes in "TWIndex.twd") and applied to the switches and the status pane at
// once, also while a look-up waits on a name server, closing in every way keeping the
// changes, and a store that fails under it.

#include "desktop/dialogs/BayesPanel.h"
#include "desktop/dialogs/DialogResults.h"
#include "proxy/SharedState.h"
#include "rating/DNSClient.h"
#include "store/Database.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/desktop/support/FrameFixture.h"
#include "tests/support/FakeDnsResponder.h"
#include "tests/support/StoreFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QTest>

#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

/// The state byte's place in "TWIndex.twd": after the 4-byte email counter.
constexpr std::uint64_t kStateByteOffset = 4;

std::uint8_t storedState() {
    const std::string byte = storefile::readBytes("TWIndex.twd", kStateByteOffset, 1);
    EXPECT_EQ(byte.size(), 1u);
    return byte.empty() ? 0xFF : static_cast<std::uint8_t>(byte[0]);
}

void storeState(std::uint8_t state) {
    storefile::patchBytes("TWIndex.twd", kStateByteOffset,
                          std::string(1, static_cast<char>(state)));
}

/// A handler that runs `use` on the panel once it has both list choices and its Close button;
/// a window that lacks one fails the test and is closed (controlOf) without `use`.
ModalScript::Handler onPanel(std::function<void(QWidget *)> use) {
    return [use = std::move(use)](QWidget *panel) {
        if (!controlOf<QComboBox>(panel, "1038") || !controlOf<QComboBox>(panel, "1039") ||
            !buttonOf(panel, "1"))
            return;
        use(panel);
    };
}

/// A list choice of a panel that onPanel() has checked.
QComboBox *combo(QWidget *panel, const char *id) {
    return panel->findChild<QComboBox *>(QString::fromLatin1(id));
}

QStringList items(QComboBox *box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

/// A look-up of the server thread that waits on a name server which has the query but does not
/// answer until the end of the test; the wait is long enough to outlast any test step.
class WaitingLookUp {
public:
    WaitingLookUp() {
        theDatabase->writeNameServerIP({127, 0, 0, 1});
        m_dns.fallback([](std::span<const std::uint8_t> query) {
            std::vector<std::uint8_t> out(query.begin(), query.end());
            out[2] = 0x81;
            out[3] = 0x83; // not listed
            return std::vector<FakeDnsResponder::Datagram>{{out}};
        });
        m_dns.hold();
        dnsClient.construct(m_dns.port(), 2 * waitLimit());
        m_thread = std::thread([this] {
            dnsClient->queryZone("10.0.0.1", 0);
            m_done = true;
        });
        EXPECT_TRUE(m_dns.waitForQueries(1)) << "the look-up did not start";
    }
    ~WaitingLookUp() {
        m_dns.release();
        m_thread.join();
    }
    bool stillWaits() const { return !m_done; }

private:
    FakeDnsResponder m_dns{"127.0.0.1"};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class BayesPanelTest : public FrameTest {
protected:
    void SetUp() override { buildFrame(); }

    /// Opens the panel by its command, runs `use` on it and closes it.
    void openPanel(const std::function<void(QWidget *)> &use) {
        ModalScript script{onPanel([&](QWidget *panel) {
            use(panel);
            if (panel->isVisible()) press("1")(panel);
        })};
        frame->commandAction(3)->trigger();
        EXPECT_EQ(script.answered(), 1) << "the panel did not open";
    }

    /// Lets the status pane's queued update arrive.
    bool paneShows(const char *text) {
        return waitHandlingEvents([&] { return frame->paneText(163) == text; });
    }
};

TEST_F(BayesPanelTest, ShowsTheTemplateAndTheStoredSwitches) {
    storeState(0x07);
    openPanel([](QWidget *panel) {
        EXPECT_EQ(panel->windowTitle(), "DNSBL Panel");
        EXPECT_EQ(panel->objectName(), "132");
        EXPECT_EQ(items(combo(panel, "1038")), (QStringList{"Off", "Spamhaus SBL-XBL"}));
        EXPECT_EQ(items(combo(panel, "1039")), (QStringList{"Off", "SpamCop SCBL"}));
        EXPECT_EQ(combo(panel, "1038")->currentIndex(), 1);
        EXPECT_EQ(combo(panel, "1039")->currentIndex(), 1);
        EXPECT_EQ(buttonOf(panel, "1")->text(), "Close");
        EXPECT_EQ(panel->parentWidget(), CMainFrame::instance()) << "owned by the main window";
    });
    storeState(0x04);
    openPanel([](QWidget *panel) {
        EXPECT_EQ(combo(panel, "1038")->currentIndex(), 0);
        EXPECT_EQ(combo(panel, "1039")->currentIndex(), 1);
    });
}

TEST_F(BayesPanelTest, FirstListOffStoresItsBitAloneAndTheSecondKeepsTheFilterOn) {
    storeState(0x07);
    dnsClient->setSwitches(0x07);
    openPanel([&](QWidget *panel) {
        combo(panel, "1038")->setCurrentIndex(0);
        EXPECT_EQ(storedState(), 0x05);
        EXPECT_FALSE(dnsblZone1On);
        EXPECT_TRUE(dnsblZone2On);
    });
    EXPECT_TRUE(paneShows("DNSBL ON"));
}

TEST_F(BayesPanelTest, SecondListOnAndOffAgainFollowsThePane) {
    storeState(0x01);
    dnsClient->setSwitches(0x01);
    ASSERT_TRUE(paneShows("DNSBL OFF"));
    openPanel([&](QWidget *panel) {
        EXPECT_EQ(combo(panel, "1038")->currentIndex(), 0);
        EXPECT_EQ(combo(panel, "1039")->currentIndex(), 0);
        combo(panel, "1039")->setCurrentIndex(1);
        EXPECT_EQ(storedState(), 0x05);
        EXPECT_TRUE(dnsblZone2On);
        EXPECT_TRUE(paneShows("DNSBL ON"));
        combo(panel, "1039")->setCurrentIndex(0);
        EXPECT_EQ(storedState(), 0x01);
        EXPECT_FALSE(dnsblZone2On);
        EXPECT_TRUE(paneShows("DNSBL OFF"));
    });
}

TEST_F(BayesPanelTest, EachChangeReadsTheByteAfreshAndKeepsTheOtherBits) {
    storeState(0x00);
    openPanel([&](QWidget *panel) {
        // Another writer (the filter-build panel, a bit no one knows) while the panel is open.
        storeState(0xF1);
        combo(panel, "1038")->setCurrentIndex(1);
        EXPECT_EQ(storedState(), 0xF3);
        combo(panel, "1039")->setCurrentIndex(1);
        EXPECT_EQ(storedState(), 0xF7);
    });
}

TEST_F(BayesPanelTest, SwitchingWhileALookUpWaitsKeepsTheWindowAnswering) {
    storeState(0x00);
    dnsClient->setSwitches(0x00);
    const WaitingLookUp lookUp;
    openPanel([&](QWidget *panel) {
        combo(panel, "1038")->setCurrentIndex(1);
        EXPECT_EQ(storedState(), 0x02);
        EXPECT_TRUE(dnsblZone1On);
        EXPECT_TRUE(paneShows("DNSBL ON"));
        combo(panel, "1039")->setCurrentIndex(1);
        EXPECT_EQ(storedState(), 0x06);
        combo(panel, "1038")->setCurrentIndex(0);
        combo(panel, "1039")->setCurrentIndex(0);
        EXPECT_EQ(storedState(), 0x00);
        EXPECT_FALSE(dnsblZone1On || dnsblZone2On);
        EXPECT_TRUE(paneShows("DNSBL OFF"));
        EXPECT_TRUE(lookUp.stillWaits()) << "a switch waited for the look-up";
    });
}

class FrameCreation : public FrameTest {};

TEST_F(FrameCreation, SetsTheSwitchesWhileALookUpWaits) {
    storeState(0x04);
    const WaitingLookUp lookUp;
    buildFrame();
    EXPECT_TRUE(lookUp.stillWaits()) << "the frame waited for the look-up";
    EXPECT_TRUE(dnsblZone2On);
    EXPECT_TRUE(waitHandlingEvents([&] { return frame->paneText(163) == "DNSBL ON"; }));
}

struct CloseCase {
    const char *name;
    std::function<void(QWidget *)> close;
    int result;
};

class BayesPanelClose : public BayesPanelTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(BayesPanelClose, KeepsTheChange) {
    storeState(0x00);
    CBayesPanel panel(&*frame);
    ModalScript script{onPanel([&](QWidget *shown) {
        combo(shown, "1039")->setCurrentIndex(1);
        GetParam().close(shown);
    })};
    EXPECT_EQ(panel.exec(), GetParam().result);
    EXPECT_EQ(storedState(), 0x04);
    EXPECT_TRUE(dnsblZone2On);
    EXPECT_TRUE(paneShows("DNSBL ON"));
}

INSTANTIATE_TEST_SUITE_P(Ways, BayesPanelClose,
                         ::testing::Values(CloseCase{"close_button", press("1"), 0},
                                           CloseCase{"escape",
                                                     [](QWidget *shown) {
                                                         QTest::keyClick(shown, Qt::Key_Escape);
                                                     },
                                                     IDCANCEL},
                                           CloseCase{"close_box", closeBox(), IDCANCEL}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BayesPanelTest, StoreFailureIsShownAndChangesNothing) {
    storeState(0x02);
    dnsClient->setSwitches(0x02);
    ModalScript script{onPanel([&](QWidget *panel) {
                           // The store's file disappears under the open panel.
                           std::filesystem::remove("TWIndex.twd");
                           std::filesystem::create_directory("TWIndex.twd");
                           combo(panel, "1038")->setCurrentIndex(0);
                           EXPECT_TRUE(panel->isVisible()) << "the panel stays open";
                           EXPECT_EQ(combo(panel, "1038")->currentIndex(), 1)
                               << "the panel shows the switch still in effect";
                           press("1")(panel);
                       }),
                       press("OK")};
    frame->commandAction(3)->trigger();
    ASSERT_EQ(script.answered(), 2);
    EXPECT_THAT(script.texts()[1].toStdString(),
                ::testing::HasSubstr("Can't Open Database in CDatabase::getTarnwickState"));
    EXPECT_EQ(script.titles()[1], "Vexlo!");
    EXPECT_TRUE(dnsblZone1On);
    EXPECT_EQ(frame->paneText(163), "DNSBL ON");

    // Opened on the broken store: the box first, then a panel that shows no choice.
    ModalScript again{press("OK"), onPanel([](QWidget *panel) {
                          EXPECT_EQ(combo(panel, "1038")->currentIndex(), -1);
                          EXPECT_EQ(combo(panel, "1039")->currentIndex(), -1);
                          press("1")(panel);
                      })};
    frame->commandAction(3)->trigger();
    ASSERT_EQ(again.answered(), 2);
    EXPECT_THAT(again.texts()[0].toStdString(), ::testing::HasSubstr("Can't Open Database"));
    EXPECT_EQ(again.titles()[1], "DNSBL Panel");
}

TEST_F(BayesPanelTest, CommandWaitsOnlyForTheFolderTest) {
    autoTestRunning = true;
    {
        ModalScript none;
        frame->commandAction(3)->trigger();
        EXPECT_EQ(none.answered(), 0);
    }
    autoTestRunning = false;
    // A busy store does not keep the panel closed: it writes under the store's own lock.
    holdStore();
    ModalScript script{press("1")};
    frame->commandAction(3)->trigger();
    EXPECT_EQ(script.titles(), QStringList{"DNSBL Panel"});
}

} // namespace

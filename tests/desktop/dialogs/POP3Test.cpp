// The server settings dialog driven through its controls: what it shows, the radio pair,
// what OK hands back, the spam flag word file, the name-server combo and "Test IP".

#include "tests/desktop/support/ViewsFixture.h"

#include "desktop/dialogs/IPAddressCtrl.h"
#include "desktop/dialogs/POP3.h"
#include "platform/NameServerSource.h"
#include "rating/DNSClient.h"
#include "tests/desktop/support/SettingsDialog.h"
#include "tests/support/FakeDnsResponder.h"
#include "tests/support/FileSizeLimit.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <array>
#include <map>
#include <ostream>
#include <utility>

namespace {

using Address = std::array<std::uint8_t, 4>;

/// One adapter whose "NameServer" value is the given text.
class OneAdapter final : public NameServerSource {
public:
    explicit OneAdapter(std::string value) : m_value(std::move(value)) {}
    // A single adapter, so the dialog's combo holds exactly the entries split from one value.
    std::optional<std::vector<std::string>> adapterKeys() override {
        return std::vector<std::string>{"adapter"};
    }
    bool openAdapter(const std::string &) override { return true; }
    ValueResult queryValue(const std::string &, const std::string &name,
                           std::vector<char> &buffer) override {
        if (name != "NameServer") return ValueResult::Missing;
        // Reports MoreData when the value plus its terminator does not fit; the fixture's
        // 43-character value needs a buffer of at least 44 bytes.
        if (m_value.size() + 1 > buffer.size()) return ValueResult::MoreData;
        // Zeroing the whole buffer first ends the copied text with a NUL and leaves no earlier
        // bytes after it.
        std::fill(buffer.begin(), buffer.end(), '\0');
        std::copy(m_value.begin(), m_value.end(), buffer.begin());
        return ValueResult::Ok;
    }

private:
    std::string m_value;
};

Address shown(QWidget *dialog, const char *id) {
    Address address{};
    settingsControl<CIPAddressCtrl>(dialog, id)->getAddress(address);
    return address;
}

void type(QWidget *dialog, const char *id, const QString &text) {
    auto *edit = settingsControl<QLineEdit>(dialog, id);
    // Clearing before typing makes the field hold exactly the typed text, whatever the dialog
    // first showed.
    edit->clear();
    QTest::keyClicks(edit, text);
}

class POP3DialogTest : public ::testing::Test {
protected:
    // These are the caller's values that the dialog must show. The Cancel and refusal cases check
    // that they come back unchanged.
    POP3DialogTest() {
        dialog.m_bUseName = true;
        dialog.m_sServerName = QStringLiteral("pop.example.org");
        dialog.m_ucServerIP = {192, 168, 1, 20};
        dialog.m_ucNameServerIP = {10, 0, 0, 53};
        dialog.m_sPOP3Port = QStringLiteral("110");
        dialog.m_sLocalPort = QStringLiteral("1070");
        // The dialog is given a pointer to the fixture's source. adapters is declared before
        // dialog, so it is built before the dialog and destroyed after it.
        dialog.setNameServerSource(&adapters);
    }

    /// Runs the dialog; `inside` acts on it while it is open and ends it.
    int run(ModalScript::Handler inside) {
        // Exactly one modal window is expected: the dialog itself, ended by inside.
        ModalScript script{onSettingsDialog(std::move(inside))};
        const int result = dialog.exec();
        EXPECT_EQ(script.answered(), 1);
        return result;
    }
    static void pressOK(QWidget *d) {
        QTest::mouseClick(settingsControl<QPushButton>(d, "1"), Qt::LeftButton);
    }
    static void pressCancel(QWidget *d) {
        QTest::mouseClick(settingsControl<QPushButton>(d, "2"), Qt::LeftButton);
    }

    // Gives each test its own working directory, so that sFlag.bin is read and written there and
    // starts out absent.
    TempWorkDir work;
    // Splits into four combo entries, one of them empty: commas separate entries, while the blank
    // between two addresses stays inside one entry.
    OneAdapter adapters{"10.0.0.1,192.168.1.1 192.168.1.2,,300.1.2.3"};
    CPOP3 dialog;
};

TEST_F(POP3DialogTest, ShowsTheCallersSettingsAndTheFoundNameServers) {
    run([](QWidget *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Server Settings"));
        EXPECT_EQ(settingsControl<QLineEdit>(d, "1009")->text(), QStringLiteral("pop.example.org"));
        EXPECT_EQ(shown(d, "1010"), (Address{192, 168, 1, 20}));
        EXPECT_TRUE(settingsControl<QRadioButton>(d, "1007")->isChecked());
        EXPECT_FALSE(settingsControl<QRadioButton>(d, "1008")->isChecked());
        EXPECT_TRUE(settingsControl<QLineEdit>(d, "1009")->isEnabled());
        EXPECT_FALSE(settingsControl<CIPAddressCtrl>(d, "1010")->isEnabled());
        EXPECT_EQ(settingsControl<QLineEdit>(d, "1011")->text(), QStringLiteral("110"));
        EXPECT_EQ(settingsControl<QLineEdit>(d, "1020")->text(), QStringLiteral("1070"));
        // No sFlag.bin is written in this test, so this is the word the field shows when the file
        // is absent.
        EXPECT_EQ(settingsControl<QLineEdit>(d, "1037")->text(), QStringLiteral("*VEXLOED!*"));
        EXPECT_EQ(shown(d, "1040"), (Address{10, 0, 0, 53}));
        auto *combo = settingsControl<QComboBox>(d, "1041");
        ASSERT_EQ(combo->count(), 4);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("10.0.0.1"));
        EXPECT_EQ(combo->itemText(1), QStringLiteral("192.168.1.1 192.168.1.2"));
        EXPECT_EQ(combo->itemText(2), QString());
        EXPECT_EQ(combo->itemText(3), QStringLiteral("300.1.2.3"));
        // The combo only fills the address control on activation, so nothing is chosen until the
        // user picks an entry.
        EXPECT_EQ(combo->currentIndex(), -1) << "no entry is chosen at first";
        pressCancel(d);
    });
}

TEST_F(POP3DialogTest, RadioPairIsExclusiveAndSwitchesTheControls) {
    run([](QWidget *d) {
        auto *byName = settingsControl<QRadioButton>(d, "1007");
        auto *byIP = settingsControl<QRadioButton>(d, "1008");
        QTest::mouseClick(byIP, Qt::LeftButton);
        EXPECT_TRUE(byIP->isChecked());
        EXPECT_FALSE(byName->isChecked());
        EXPECT_FALSE(settingsControl<QLineEdit>(d, "1009")->isEnabled());
        EXPECT_TRUE(settingsControl<CIPAddressCtrl>(d, "1010")->isEnabled());
        QTest::mouseClick(byName, Qt::LeftButton);
        EXPECT_TRUE(byName->isChecked());
        EXPECT_FALSE(byIP->isChecked());
        EXPECT_TRUE(settingsControl<QLineEdit>(d, "1009")->isEnabled());
        EXPECT_FALSE(settingsControl<CIPAddressCtrl>(d, "1010")->isEnabled());
        pressCancel(d);
    });
}

TEST_F(POP3DialogTest, OKByNameReturnsTheTypedNameAndKeepsTheCallersAddress) {
    // The name radio stays checked, so the address typed into 1010 must be ignored. "995x" has the
    // in-range number 995 in front and is handed back as typed.
    const int result = run([](QWidget *d) {
        type(d, "1009", QStringLiteral("mail.example.net"));
        settingsControl<CIPAddressCtrl>(d, "1010")->setAddress({1, 2, 3, 4});
        type(d, "1011", QStringLiteral("995x"));
        type(d, "1020", QStringLiteral("2000"));
        settingsControl<CIPAddressCtrl>(d, "1040")->setAddress({8, 8, 4, 4});
        pressOK(d);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(dialog.m_bUseName);
    EXPECT_EQ(dialog.m_sServerName, QStringLiteral("mail.example.net"));
    EXPECT_EQ(dialog.m_ucServerIP, (Address{192, 168, 1, 20}));
    EXPECT_EQ(dialog.m_sPOP3Port, QStringLiteral("995x")) << "the caller checks the ports";
    EXPECT_EQ(dialog.m_sLocalPort, QStringLiteral("2000"));
    EXPECT_EQ(dialog.m_ucNameServerIP, (Address{8, 8, 4, 4}));
}

TEST_F(POP3DialogTest, OKByAddressReturnsTheAddressAndKeepsTheCallersName) {
    const int result = run([](QWidget *d) {
        QTest::mouseClick(settingsControl<QRadioButton>(d, "1008"), Qt::LeftButton);
        settingsControl<CIPAddressCtrl>(d, "1010")->setAddress({10, 1, 2, 3});
        pressOK(d);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(dialog.m_bUseName);
    EXPECT_EQ(dialog.m_sServerName, QStringLiteral("pop.example.org"));
    EXPECT_EQ(dialog.m_ucServerIP, (Address{10, 1, 2, 3}));
}

TEST_F(POP3DialogTest, CancelAfterChangingEverythingChangesNothing) {
    // sFlag.bin layout, as the word cases below bear out: a 4-byte little-endian count of the word
    // plus its NUL, then the word. "old" gives 4.
    TempWorkDir::writeFile("sFlag.bin", std::string("\x04\0\0\0old\0", 8));
    const int result = run([](QWidget *d) {
        QTest::mouseClick(settingsControl<QRadioButton>(d, "1008"), Qt::LeftButton);
        type(d, "1009", QStringLiteral("changed"));
        settingsControl<CIPAddressCtrl>(d, "1010")->setAddress({9, 9, 9, 9});
        type(d, "1011", QStringLiteral("1"));
        type(d, "1020", QStringLiteral("2"));
        type(d, "1037", QStringLiteral("NEWWORD"));
        settingsControl<CIPAddressCtrl>(d, "1040")->setAddress({9, 9, 9, 9});
        pressCancel(d);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(dialog.m_bUseName);
    EXPECT_EQ(dialog.m_sServerName, QStringLiteral("pop.example.org"));
    EXPECT_EQ(dialog.m_ucServerIP, (Address{192, 168, 1, 20}));
    EXPECT_EQ(dialog.m_ucNameServerIP, (Address{10, 0, 0, 53}));
    EXPECT_EQ(dialog.m_sPOP3Port, QStringLiteral("110"));
    EXPECT_EQ(dialog.m_sLocalPort, QStringLiteral("1070"));
    EXPECT_EQ(TempWorkDir::readFile("sFlag.bin"), std::string("\x04\0\0\0old\0", 8));
}

struct PortCase {
    const char *name;
    const char *pop3Port;
    const char *localPort;
    // nullptr means OK is expected to accept; otherwise this is the exact text of the refusal box.
    const char *refusal; // the message, or nullptr when OK closes the dialog
};

void PrintTo(const PortCase &c, std::ostream *os) {
    *os << c.name;
}

// Text with no leading number, including an empty field, is accepted without a refusal. A leading
// number is checked against 1..65535, so "2000x" passes while 0, " -5", 99999 and the number
// beyond 32 bits are refused rather than wrapped.
const PortCase kPortCases[] = {
    {"both_in_range", "995", "65535", nullptr},
    {"lowest", "1", "1", nullptr},
    {"no_number_is_the_callers_quiet_case", "pop", "", nullptr},
    {"number_with_text_behind_in_range", "110 (plain)", "2000x", nullptr},
    {"local_above_16_bits", "110", "99999",
     "The Local Server Port Number must be a number from 1 to 65535."},
    {"local_zero", "110", "0", "The Local Server Port Number must be a number from 1 to 65535."},
    {"local_negative", "110", " -5",
     "The Local Server Port Number must be a number from 1 to 65535."},
    {"local_beyond_32_bits", "110", "99999999999",
     "The Local Server Port Number must be a number from 1 to 65535."},
    {"pop3_above_16_bits", "65536", "1070",
     "The POP3 Port Number must be a number from 1 to 65535."},
};

class POP3Ports : public POP3DialogTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(POP3Ports, APortTheStoreCannotKeepIsRefusedAndTheDialogStays) {
    const PortCase &c = GetParam();
    // The old flag file lets the refusal cases prove that the typed NEWWORD was not stored when OK
    // was refused.
    TempWorkDir::writeFile("sFlag.bin", std::string("\x04\0\0\0old\0", 8));
    ModalScript script{onSettingsDialog([&](QWidget *d) {
        type(d, "1011", QString::fromLatin1(c.pop3Port));
        type(d, "1020", QString::fromLatin1(c.localPort));
        type(d, "1037", QStringLiteral("NEWWORD"));
        pressOK(d);
    })};
    // On a refusal three windows are scripted: the dialog, the message, and the same dialog again
    // once the message closes. The third pass inspects the dialog and cancels it.
    if (c.refusal) {
        script.then(press("OK")); // the message
        script.then(onSettingsDialog([&](QWidget *d) {
            QApplication::setActiveWindow(d);
            // Still open, with what the user typed, the field in question chosen.
            EXPECT_EQ(settingsControl<QLineEdit>(d, "1011")->text(),
                      QString::fromLatin1(c.pop3Port));
            EXPECT_EQ(settingsControl<QLineEdit>(d, "1020")->text(),
                      QString::fromLatin1(c.localPort));
            // The field that must hold the focus is chosen from the message text: a refusal naming
            // "Local" points at 1020, any other at 1011, as for pop3_above_16_bits.
            const bool local = std::string_view(c.refusal).find("Local") != std::string_view::npos;
            auto *field = settingsControl<QLineEdit>(d, local ? "1020" : "1011");
            EXPECT_TRUE(field->hasFocus());
            EXPECT_EQ(field->selectedText(), field->text());
            pressCancel(d);
        }));
    }
    const int result = dialog.exec();
    if (!c.refusal) {
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(script.answered(), 1);
        EXPECT_EQ(dialog.m_sLocalPort, QString::fromLatin1(c.localPort));
        return;
    }
    // The dialog, the box and the dialog again make three answered windows; the box, the second of
    // them, is titled "Vexlo!".
    ASSERT_EQ(script.answered(), 3);
    EXPECT_EQ(script.titles()[1], QStringLiteral("Vexlo!"));
    EXPECT_EQ(script.texts()[1], QString::fromLatin1(c.refusal));
    EXPECT_EQ(result, QDialog::Rejected);
    // Rejected comes from the final Cancel. The refusal left the local port and the flag file as
    // they were, so the check came before anything was taken over or stored.
    EXPECT_EQ(dialog.m_sLocalPort, QStringLiteral("1070")) << "nothing was taken over";
    EXPECT_EQ(TempWorkDir::readFile("sFlag.bin"), std::string("\x04\0\0\0old\0", 8));
}

INSTANTIATE_TEST_SUITE_P(POP3Dialog, POP3Ports, ::testing::ValuesIn(kPortCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(POP3DialogTest, EachAddressControlIsOneTabStop) {
    run([](QWidget *d) {
        QApplication::setActiveWindow(d);
        auto *server = settingsControl<CIPAddressCtrl>(d, "1010");
        // 1010 is disabled while the name radio is checked, so choosing the address radio first
        // makes it reachable by Tab.
        QTest::mouseClick(settingsControl<QRadioButton>(d, "1008"), Qt::LeftButton);
        settingsControl<QRadioButton>(d, "1008")->setFocus();
        QWidget *before = QApplication::focusWidget();
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), server->field(0)) << "Tab enters at the first field";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *after = QApplication::focusWidget();
        // A second Tab from field 0 must leave the whole control; tabbing into fields 1 to 3 would
        // keep it inside.
        EXPECT_FALSE(server->isAncestorOf(after)) << "the next Tab leaves the control";
        // From a field the user typed into, Tab and Shift+Tab leave it as well.
        server->field(2)->setFocus();
        QTest::keyClick(server->field(2), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after);
        server->field(3)->setFocus();
        QTest::keyClick(server->field(3), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), before);
        pressCancel(d);
    });
}

struct FlagWordCase {
    const char *name;
    const char *typed;
    std::string fileAfter; // "" means the old file stays
};

const std::string kOldFile("\x04\0\0\0old\0", 8);

// Only lengths 2 to 20 are stored. Twenty letters give the count 0x15 = 21, the word plus its NUL.
// Every other length keeps the old file byte for byte.
const FlagWordCase kFlagWords[] = {
    {"two_letters", "ab", std::string("\x03\0\0\0ab\0", 7)},
    {"twenty_letters", "ABCDEFGHIJKLMNOPQRST",
     std::string("\x15\0\0\0", 4) + "ABCDEFGHIJKLMNOPQRST" + std::string(1, '\0')},
    {"one_letter_dropped", "a", ""},
    {"twenty_one_letters_dropped", "ABCDEFGHIJKLMNOPQRSTU", ""},
    {"long_text_cut_to_23_then_dropped", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", ""},
    {"empty_dropped", "", ""},
};

class POP3FlagWord : public POP3DialogTest, public ::testing::WithParamInterface<FlagWordCase> {};

TEST_P(POP3FlagWord, OKStoresOnlyAWordOfTwoToTwentyCharacters) {
    const FlagWordCase &c = GetParam();
    TempWorkDir::writeFile("sFlag.bin", kOldFile);
    const int result = run([&](QWidget *d) {
        // The field is filled from the old file's word, which shows that the dialog reads
        // sFlag.bin when it opens.
        EXPECT_EQ(settingsControl<QLineEdit>(d, "1037")->text(), QStringLiteral("old"));
        type(d, "1037", QString::fromLatin1(c.typed));
        pressOK(d);
    });
    // The flag word never holds the dialog open: even a dropped word lets OK accept.
    EXPECT_EQ(result, QDialog::Accepted) << "OK closes whatever the word";
    EXPECT_EQ(TempWorkDir::readFile("sFlag.bin"), c.fileAfter.empty() ? kOldFile : c.fileAfter);
}

INSTANTIATE_TEST_SUITE_P(POP3Dialog, POP3FlagWord, ::testing::ValuesIn(kFlagWords),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(POP3DialogTest, FlagWordThatCannotBeSavedIsSaidAndTheOldOneStays) {
    TempWorkDir::writeFile("sFlag.bin", kOldFile);
    ModalScript script{onSettingsDialog([](QWidget *d) {
                           type(d, "1037", QStringLiteral("NEWSPAMWORD"));
                           // The disk fills up 6 bytes into the new file.
                           const FileSizeLimit limit(6);
                           pressOK(d);
                       }),
                       press("OK")};
    EXPECT_EQ(dialog.exec(), QDialog::Accepted) << "the other settings are taken over";
    EXPECT_EQ(script.titles(), (QStringList{"Server Settings", "Vexlo!"}));
    EXPECT_EQ(script.texts().value(1), "Unable to save the Spam Flag Word.");
    // The old file is intact after the failed write, so the failure leaves the previous word in
    // place.
    EXPECT_EQ(TempWorkDir::readFile("sFlag.bin"), kOldFile);
}

struct ComboCase {
    const char *name;
    const char *entries;
    int chosen;
    Address expected;
};

// Entries are read as dotted numbers. 300 keeps its low eight bits, 300 - 256 = 44; blanks before
// a part are skipped; text after the fourth number is ignored. An empty entry, three parts or a
// part with no number leaves the caller's {10,0,0,53}.
const ComboCase kComboCases[] = {
    {"plain_address", "10.0.0.1", 0, {10, 0, 0, 1}},
    {"first_of_several_blank_separated", "192.168.1.1 192.168.1.2", 0, {192, 168, 1, 1}},
    {"empty_entry_changes_nothing", "1.1.1.1,,", 1, {10, 0, 0, 53}},
    {"low_eight_bits_kept", "300.1.2.3", 0, {44, 1, 2, 3}},
    {"leading_blanks_skipped", " 10. 20.  30.40", 0, {10, 20, 30, 40}},
    {"two_dots_changes_nothing", "1.2.3", 0, {10, 0, 0, 53}},
    {"part_without_number_changes_nothing", "1.x.3.4", 0, {10, 0, 0, 53}},
    {"trailing_text_ignored", "1.2.3.4:53", 0, {1, 2, 3, 4}},
};

class POP3NameServerCombo : public POP3DialogTest,
                            public ::testing::WithParamInterface<ComboCase> {};

TEST_P(POP3NameServerCombo, ChoosingAnEntrySetsTheAddressControl) {
    const ComboCase &c = GetParam();
    // A local source replaces the fixture's one, so the combo lists this case's entries.
    OneAdapter source(c.entries);
    dialog.setNameServerSource(&source);
    run([&](QWidget *d) {
        auto *combo = settingsControl<QComboBox>(d, "1041");
        // As the user chooses it: the popup's selection fires the combo's activation.
        combo->setCurrentIndex(c.chosen);
        // setCurrentIndex() alone does not emit activated(), which Qt sends only for a user's
        // choice, so the signal is sent by hand.
        Q_EMIT combo->activated(c.chosen);
        EXPECT_EQ(shown(d, "1040"), c.expected);
        pressCancel(d);
    });
}

INSTANTIATE_TEST_SUITE_P(POP3Dialog, POP3NameServerCombo, ::testing::ValuesIn(kComboCases),
                         [](const auto &info) { return std::string(info.param.name); });

class POP3TestIP : public POP3DialogTest {
protected:
    /// Presses "Test IP" with the address in 1040 and returns the text of the box it shows.
    QString testIP(const Address &address) {
        // The script handles the settings dialog and then the result box that "Test IP" opens,
        // closing the box by its close box.
        ModalScript script{onSettingsDialog([&](QWidget *d) {
                               settingsControl<CIPAddressCtrl>(d, "1040")->setAddress(address);
                               QTest::mouseClick(settingsControl<QPushButton>(d, "1021"),
                                                 Qt::LeftButton);
                               pressCancel(d);
                           }),
                           closeBox()};
        dialog.exec();
        EXPECT_EQ(script.answered(), 2);
        // value(1) gives an empty string rather than failing when no second window appeared.
        return script.texts().value(1);
    }
};

TEST_F(POP3TestIP, ANameServerThatAnswersPasses) {
    FakeDnsResponder responder("127.0.0.1");
    responder.fallback([](std::span<const std::uint8_t> query) {
        // "No such name": an answer all the same.
        std::vector<std::uint8_t> reply(query.begin(), query.end());
        // Sets the response bit and, in the low four bits of byte 3, response code 3 (no such
        // name). Any well-formed reply counts as a working server.
        reply[2] |= 0x80;
        reply[3] = static_cast<std::uint8_t>((reply[3] & 0xF0) | 3);
        return std::vector<FakeDnsResponder::Datagram>{{reply}};
    });
    // dnsClient is pointed at the fake responder's port, with the usual wait limit, for this test.
    ScopedProcessObject<CDNSClient> dns(dnsClient, responder.port(), waitLimit());
    EXPECT_EQ(testIP({127, 0, 0, 1}), QStringLiteral("Passed: DNS IP works"));
    EXPECT_EQ(responder.queries().size(), 1u);
    // After the check the client holds no loaded name server, so a later query reads the stored
    // one again rather than the address tested.
    EXPECT_FALSE(dnsClient->nameServerLoaded) << "the next query reads the stored one again";
}

TEST_F(POP3TestIP, ANameServerThatIsSilentFails) {
    FakeDnsResponder silent("127.0.0.1");
    silent.fallback(
        [](std::span<const std::uint8_t>) { return std::vector<FakeDnsResponder::Datagram>{}; });
    // A 50 ms wait keeps the silent case short. Both addresses get the same failure text.
    ScopedProcessObject<CDNSClient> dns(dnsClient, silent.port(), std::chrono::milliseconds(50));
    EXPECT_EQ(testIP({127, 0, 0, 1}), QStringLiteral("Failed: DNS IP failed."));
    EXPECT_EQ(testIP({0, 0, 0, 0}), QStringLiteral("Failed: DNS IP failed."));
}

TEST_F(POP3TestIP, TheLookUpWaitsInABusyWindowNotInAFrozenOne) {
    // The name server answers only once the interface thread has handled events behind the
    // busy window.
    BusyWindowWatch busy;
    FakeDnsResponder slow("127.0.0.1");
    // hold() blocks the responder's reply until the watch has seen the busy window, so "Passed" is
    // only reachable if the interface thread kept handling events during the look-up.
    slow.fallback([hold = busy.holdUntilSeen()](std::span<const std::uint8_t> query) {
        hold();
        std::vector<std::uint8_t> reply(query.begin(), query.end());
        reply[2] |= 0x80;
        reply[3] = static_cast<std::uint8_t>((reply[3] & 0xF0) | 3);
        return std::vector<FakeDnsResponder::Datagram>{{reply}};
    });
    ScopedProcessObject<CDNSClient> dns(dnsClient, slow.port(), waitLimit());
    EXPECT_EQ(testIP({127, 0, 0, 1}), QStringLiteral("Passed: DNS IP works"));
    EXPECT_EQ(busy.window(), QStringLiteral("busy Vexlo!"));
    // At least kTicks rounds of event handling must have run while the busy window was up.
    EXPECT_GE(busy.ticksBehindTheWindow(), BusyWindowWatch::kTicks);
}

} // namespace

// The real application objects, started offscreen in a fresh working folder: the store and
// the agreement at the first start, accept and decline, the server thread with its port
// conflict, and the exit.

#include "desktop/app/ProcessObjects.h"
#include "desktop/app/SaveLeftovers.h"
#include "desktop/app/ShellTimings.h"
#include "desktop/app/Tarnwick.h"
#include "desktop/dialogs/QtModalDialogs.h"
#include "desktop/frame/MainFrm.h"
#include "proxy/MidpointServer.h"
#include "rating/BayesFilter.h"
#include "rating/FilterBuilder.h"
#include "rating/FilterSchedule.h"
#include "rating/PhraseList.h"
#include "store/Database.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/BuildExamples.h"
#include "tests/support/FifoRelease.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The text of the second box at a first start, compared with what the script saw in that box.
const QString kTrayNote =
    "Note: Vexlo runs in the system tray!\nSee lower righthand corner of computer, next to "
    "clock!\nDouble Click Icon, or right click mouse for menu";

/// Sets the local port the next server thread listens on.
void setLocalPort(int port) {
    // Reads all the settings, changes only the port and writes them back, so the other stored
    // settings keep their values.
    POP3Settings settings;
    theDatabase->getPOP3Settings(settings);
    settings.localPort = port;
    theDatabase->setPOP3Settings(settings);
}

class TarnwickApp : public ::testing::Test {
protected:
    // Short poll and box delays keep each test fast. The flags are reset because an earlier test
    // may have left them set.
    explicit TarnwickApp(bool withBackupFolder = true) : dir(withBackupFolder) {
        resetSharedFlags();
        serverTimings.pollInterval = 10ms;
        shellTimings.timedBoxDelay = 50ms;
    }
    // Exits only if the test did not, then tears down, waits for the server thread and restores
    // the default timings and flags, so the next test starts clean.
    ~TarnwickApp() override {
        if (theApp && !exited) theApp->ExitInstance();
        destroyProcessObjects();
        finishHandlingEvents(serverThread);
        serverTimings = ServerTimings{};
        shellTimings = ShellTimings{};
        resetSharedFlags();
    }

    /// The process-wide objects in start-up order, with a server thread that listens on a
    /// port of the system's choosing unless `localPort` is given.
    void constructObjects(int localPort = 0) {
        constructProcessObjects();
        // Replaces the real start so that each server start is counted and the chosen port is
        // stored just before the thread listens.
        theApp->m_startServerThread = [this, localPort] {
            ++serverStarts;
            setLocalPort(localPort);
            startServerThread();
        };
    }

    // Marks the exit as done so that the destructor does not call ExitInstance a second time.
    int exitInstance() {
        exited = true;
        return theApp->ExitInstance();
    }

    TempWorkDir dir;
    int serverStarts = 0;
    bool exited = false;
};

TEST_F(TarnwickApp, FirstStartCreatesTheStoreShowsTheAgreementAndRunsInTheTray) {
    ASSERT_FALSE(std::filesystem::exists("TWIndex.twd"));
    constructObjects();
    // The script answers modal windows in the order they come: control "1021" on the agreement,
    // then OK on the tray note.
    ModalScript script{press("1021"), press("OK")};
    ASSERT_TRUE(theApp->InitInstance());
    EXPECT_EQ(script.titles(), (QStringList{"Legal Disclaimer.  Read Before Accepting", "Vexlo!"}));
    EXPECT_EQ(script.texts().value(1), kTrayNote);
    // A fresh store has exactly this size, so a store made differently shows here.
    EXPECT_EQ(std::filesystem::file_size("TWIndex.twd"), 26'477'694u);
    // The bytes that record an accepted agreement. The other tests write them beforehand to skip
    // the agreement.
    EXPECT_EQ(TempWorkDir::readFile("laccpt.bin"), std::string("\x64\x00\x00\x00", 4));
    CMainFrame *frame = theApp->mainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isVisible()) << "the program lives in the tray";
    EXPECT_TRUE(frame->trayIconShown());
    EXPECT_EQ(serverStarts, 1);
    // The server thread starts asynchronously, so the test handles events until it runs.
    EXPECT_TRUE(waitHandlingEvents([] { return serverThread.running(); }));
    EXPECT_EQ(theApp->helpFilePath(), "Vexlo.chm");

    // Exit first asks a question; Yes lets the frame close for good and drops the tray icon.
    ModalScript exitQuestion{press("&Yes")};
    theApp->OnFileExit();
    EXPECT_EQ(exitQuestion.texts(), QStringList{"Do you want to exit Vexlo?"});
    EXPECT_TRUE(frame->closedForGood());
    EXPECT_FALSE(frame->trayIconShown());
    EXPECT_EQ(exitInstance(), 0);
    EXPECT_TRUE(theApp->serverThreadEnded());
    EXPECT_FALSE(serverThread.running());
    // The store goes last, after ExitInstance has seen the server thread end.
    EXPECT_FALSE(theDatabase) << "the store is deleted once the server thread has ended";
}

/// The files that are saved whole, as a crashed save leaves its temporary file beside them.
const std::vector<std::string> kSavedFiles = {
    "wlist.bin", "blist.bin",  "MapProb.bin", "timeData.bin",
    "sFlag.bin", "laccpt.bin", "Anim.bin",    "backup/TWIndex1.twd",
};

// Sorting both lists compares them as sets, so the order in which the owners report their files
// does not matter.
TEST(SavedDataFiles, AreEveryFileSavedWholeFromTheirOwners) {
    auto files = savedDataFiles();
    std::sort(files.begin(), files.end());
    auto expected = kSavedFiles;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

TEST_F(TarnwickApp, StartRemovesWhatCrashedSavesLeftAndNothingElse) {
    namespace fs = std::filesystem;
    // No process has this number: the saves that made these files ended by a crash.
    const std::string crashed = ".999999999-4.tmp";
    // These names look alike but are no saved file with a crash suffix: TWIndex.twd is not saved
    // whole, and wlist.bin is saved in the folder itself, not under backup.
    const std::vector<std::string> kept = {"notes.tmp", "backup/notes.tmp", "TWIndex.twd" + crashed,
                                           "backup/wlist.bin" + crashed};
    for (const auto &name : kSavedFiles)
        TempWorkDir::writeFile(name + crashed, "part of a save");
    for (const auto &name : kept)
        TempWorkDir::writeFile(name, "the user's");
    // With the agreement already accepted, no modal window appears, so no script is needed.
    TempWorkDir::writeFile("laccpt.bin", std::string("\x64\x00\x00\x00", 4));
    constructObjects();
    ASSERT_TRUE(theApp->InitInstance());
    for (const auto &name : kSavedFiles)
        EXPECT_FALSE(fs::exists(name + crashed)) << name;
    for (const auto &name : kept)
        EXPECT_EQ(TempWorkDir::readFile(name), "the user's") << name;
}

TEST_F(TarnwickApp, StartUnderTheUsualUmaskKeepsTheFolderPrivateAndTidy) {
    namespace fs = std::filesystem;
    // Under umask 022 a file created with default modes would be 0644, so the 0600 expected below
    // has to come from the program itself.
    const ScopedUmask umask(022);
    // A save of the last run that a crash ended, and a file of the user's.
    TempWorkDir::writeFile("MapProb.bin.999999999-1.tmp", std::string(4096, 'm'));
    TempWorkDir::writeFile("backup/TWIndex1.twd.999999999-2.tmp", "part of a copy");
    TempWorkDir::writeFile("notes.tmp", "the user's");
    fs::permissions("notes.tmp", fs::perms(0644));
    constructObjects();
    ModalScript script{press("1021"), press("OK")};
    ASSERT_TRUE(theApp->InitInstance());
    // testData.txt is written later than InitInstance returns, so the listing waits for it.
    ASSERT_TRUE(waitHandlingEvents([] { return fs::exists("testData.txt"); }));

    EXPECT_FALSE(fs::exists("MapProb.bin.999999999-1.tmp"));
    EXPECT_FALSE(fs::exists("backup/TWIndex1.twd.999999999-2.tmp"));
    EXPECT_EQ(permissionsOf("notes.tmp"), 0644u) << "what was there keeps its mode";
    std::vector<std::string> made;
    // Every entry except the backup folder and the user's file must have been made by this start,
    // and each must be private to the owner.
    for (const auto &entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name == "backup" || name == "notes.tmp") continue;
        made.push_back(name);
        EXPECT_EQ(permissionsOf(name), 0600u) << name;
    }
    std::sort(made.begin(), made.end());
    // Exactly these four files are made, and neither crashed temporary file is among them.
    EXPECT_EQ(made, (std::vector<std::string>{"TWIndex.twd", "TestThis.txt", "laccpt.bin",
                                              "testData.txt"}));
}

TEST_F(TarnwickApp, DeclinedAgreementEndsWithoutServerAndAsksAgainNextTime) {
    constructObjects();
    // Control "1029" is the only answer given. A second window would stay unanswered, which the
    // count checks.
    ModalScript script{press("1029")};
    EXPECT_FALSE(theApp->InitInstance());
    EXPECT_EQ(script.answered(), 1) << "no exit question after a decline";
    // A decline writes different bytes to the same file, which is why the next start asks again.
    EXPECT_EQ(TempWorkDir::readFile("laccpt.bin"), std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_EQ(serverStarts, 0);
    EXPECT_FALSE(serverThread.running());
    ASSERT_NE(theApp->mainFrame(), nullptr);
    EXPECT_TRUE(theApp->mainFrame()->closedForGood());
    EXPECT_FALSE(theApp->mainFrame()->trayIconShown());
    exitInstance();
    EXPECT_FALSE(theDatabase);

    // The next start in this folder shows the agreement again.
    destroyProcessObjects();
    // Cleared so that the destructor calls ExitInstance on the second application object.
    exited = false;
    constructObjects();
    ModalScript again{press("1021"), press("OK")};
    EXPECT_TRUE(theApp->InitInstance());
    // Two answers, the agreement and the tray note, show that the agreement was asked for again.
    EXPECT_EQ(again.answered(), 2);
    EXPECT_EQ(serverStarts, 1);
}

TEST_F(TarnwickApp, AcceptedAgreementIsNotShownAgain) {
    // The accepted bytes are written beforehand, so the start goes straight to the tray with no
    // modal window.
    TempWorkDir::writeFile("laccpt.bin", std::string("\x64\x00\x00\x00", 4));
    constructObjects();
    ModalScript none;
    EXPECT_TRUE(theApp->InitInstance());
    EXPECT_EQ(none.answered(), 0);
    EXPECT_EQ(serverStarts, 1);
}

TEST_F(TarnwickApp, ExitWhileTheServerRunsStopsItWithinItsBound) {
    TempWorkDir::writeFile("laccpt.bin", std::string("\x64\x00\x00\x00", 4));
    constructObjects();
    ASSERT_TRUE(theApp->InitInstance());
    ASSERT_TRUE(waitHandlingEvents([] { return serverThread.running(); }));
    ModalScript script{press("&Yes")};
    theApp->OnFileExit();
    // OnFileExit sets both flags. Without restartHold the monitor timer would start the server
    // again right after it stopped.
    EXPECT_TRUE(shutFlag);
    EXPECT_TRUE(restartHold) << "the monitor timer must not start the server again";
    EXPECT_TRUE(waitHandlingEvents([] { return !serverThread.running(); }));
    exitInstance();
    EXPECT_FALSE(theDatabase);
}

TEST_F(TarnwickApp, StoreStaysWhileTheServerThreadHasNotEnded) {
    TempWorkDir::writeFile("laccpt.bin", std::string("\x64\x00\x00\x00", 4));
    constructProcessObjects();
    std::atomic<bool> release{false};
    // This thread never touches the store and runs until released, so ExitInstance sees a server
    // thread that has not ended.
    theApp->m_startServerThread = [&] {
        serverThread = ThreadHandle([&] {
            while (!release)
                std::this_thread::sleep_for(1ms);
        });
    };
    // ExitInstance waits only this long for the server thread before it gives up on it.
    shellTimings.exitInstanceWait = 50ms;
    ASSERT_TRUE(theApp->InitInstance());
    exitInstance();
    EXPECT_FALSE(theApp->serverThreadEnded());
    EXPECT_TRUE(theDatabase) << "a thread that may still use the store keeps it";
    EXPECT_NE(theApp->mainFrame(), nullptr);
    release = true;
    // ExitInstance left both the thread and the store alive, so the test joins and destroys them
    // itself.
    serverThread.join();
    theDatabase.destroy();
}

/// Holds the build's worker in its first move until released.
class HeldFolderCounts final : public FoldersViewPort {
public:
    // Installs itself as the global folders view and remembers the previous one for the
    // destructor.
    HeldFolderCounts() : m_previous(theFoldersView) { theFoldersView = this; }
    ~HeldFolderCounts() override {
        // Releases first, so that a worker still blocked in updateFolderCounts can leave before
        // the previous view comes back.
        release();
        theFoldersView = m_previous;
    }
    // Marks entry, wakes any waiter, then blocks the calling worker until release() sets
    // m_released. The predicate guards against spurious wakeups.
    void updateFolderCounts() override {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    bool entered() {
        const std::lock_guard lock(m_mutex);
        return m_entered;
    }
    void release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    FoldersViewPort *m_previous;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false, m_released = false;
};

TEST_F(TarnwickApp, ExitDuringABuildKeepsTheStoreUntilTheWorkerHasEnded) {
    TempWorkDir::writeFile("laccpt.bin", std::string("\x64\x00\x00\x00", 4));
    constructObjects();
    ASSERT_TRUE(theApp->InitInstance());
    // The build dialog's first tick starts the build, here after 10ms.
    theApp->modalDialogs()->setBuilderFirstTick(10ms);
    for (const char *folder : {"goodA", "goodB"})
        storefile::storeTexts(*theDatabase, folder, examples::wanted, 10);
    for (const char *folder : {"badA", "badB"})
        storefile::storeTexts(*theDatabase, folder, examples::spam, 10);
    // Each store folder gets one blank text besides the examples.
    storefile::storeTexts(*theDatabase, "goodB", examples::blank, 1);
    HeldFolderCounts held;
    // The handler does nothing, so the build dialog stays open while the worker runs.
    ModalScript builder{[](QWidget *) {}};
    // A requested build, which the server thread picks up on its next poll.
    filterSchedule->buildNow = 1;
    // The program's main loop ends while the build's worker is busy (inside its first move).
    ASSERT_TRUE(waitHandlingEvents([&] { return held.entered(); }));

    // ExitInstance waits 100ms for the server thread, which cannot end while the worker is held.
    shellTimings.exitInstanceWait = 100ms;
    exitInstance();
    EXPECT_FALSE(theApp->serverThreadEnded());
    EXPECT_TRUE(theDatabase) << "the build's worker still uses the store";
    EXPECT_TRUE(stopBuild) << "the build is asked to stop";

    held.release();
    // Once released, the worker sees stopBuild and ends, and then the server thread can be joined.
    EXPECT_TRUE(finishHandlingEvents(serverThread));
    EXPECT_FALSE(buildRunning);
    EXPECT_EQ(builder.titles(), QStringList{"Auto-Filter Builder"});
    EXPECT_TRUE(stopBuild);
    // ExitInstance left the store because the worker had not ended, so the test destroys it.
    theDatabase.destroy();
}

// List and model files grown larger than any file of their kind can be (sparse, they cost no
// disk) are damaged files: the program starts and serves with empty lists and an untrained
// filter, and the log names each file.
TEST_F(TarnwickApp, FilesLargerThanAnyOfTheirKindAreNotedAndTheProgramRuns) {
    TempWorkDir::writeFile("laccpt.bin", std::string("\x64\x00\x00\x00", 4));
    const char *const names[] = {"MapProb.bin", "wlist.bin", "blist.bin"};
    for (const char *name : names) {
        TempWorkDir::writeFile(name, "");
        // A sparse file of 2^40 bytes, 1099511627776, which is the size the log must name.
        std::filesystem::resize_file(name, std::uint64_t{1} << 40);
    }
    constructObjects();
    ASSERT_TRUE(theApp->InitInstance());
    EXPECT_FALSE(bayesFilter->isModelLoaded());
    // The server thread reads the lists when it starts.
    const auto noted = [&names] {
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        // The log is read afresh on each poll until every one of the three names appears with its
        // size.
        return std::all_of(std::begin(names), std::end(names), [&log](const char *name) {
            return log.find(std::string("Error: ") + name + " is 1099511627776 bytes long") !=
                   std::string::npos;
        });
    };
    EXPECT_TRUE(waitHandlingEvents(noted)) << TempWorkDir::readFile("ErrorLog.txt");
    EXPECT_TRUE(serverThread.running());
    // Damaged lists load as empty, and the server still runs.
    EXPECT_TRUE(whiteList->copyRules().empty());
    EXPECT_TRUE(blackList->copyRules().empty());
}

// Data files that are no regular file (FIFOs, a link to /dev/zero) are damaged files: the start
// does not wait for a writer (the model and the switch files are read on the interface thread),
// the program runs with what missing files give, and the log says what stands at each name.
TEST_F(TarnwickApp, DataFilesThatAreNoRegularFilesAreNotedAndTheProgramRuns) {
    TempWorkDir::writeFile("laccpt.bin", std::string("\x64\x00\x00\x00", 4));
    struct Found {
        const char *name;
        const char *kind;
    };
    // Each name is paired with the kind of file that the log must report for it.
    const Found found[] = {
        {"MapProb.bin", "a FIFO"}, {"blist.bin", "a FIFO"}, {"timeData.bin", "a FIFO"},
        {"sFlag.bin", "a FIFO"},   {"Anim.bin", "a FIFO"},  {"wlist.bin", "a character device"},
    };
    std::vector<std::string> fifos;
    for (const Found &f : found) {
        // The kind is a const char pointer, so it is turned into a std::string to compare text,
        // not addresses.
        if (f.kind == std::string("a FIFO")) {
            ASSERT_TRUE(makeFifo(f.name));
            fifos.emplace_back(f.name);
        } else {
            // A link to /dev/zero stands at the name; the log reports it as a character device.
            std::filesystem::create_symlink("/dev/zero", f.name);
        }
    }
    // FifoRelease gets the FIFO names. Its finish(), checked at the end, reports whether any
    // reader waited for a writer.
    FifoRelease release(fifos);
    constructObjects();
    ASSERT_TRUE(theApp->InitInstance());
    EXPECT_FALSE(bayesFilter->isModelLoaded());
    // The server thread reads the lists and the flag word when it starts.
    const auto noted = [&found] {
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        return std::all_of(std::begin(found), std::end(found), [&log](const Found &f) {
            // Each record gives the name and the kind, and reports a size of 0 bytes.
            return log.find(std::string("Error: ") + f.name + " is not a regular file: " + f.kind +
                            ", 0 bytes long; not ") != std::string::npos;
        });
    };
    EXPECT_TRUE(waitHandlingEvents(noted)) << TempWorkDir::readFile("ErrorLog.txt");
    EXPECT_TRUE(serverThread.running());
    EXPECT_TRUE(whiteList->copyRules().empty());
    EXPECT_TRUE(blackList->copyRules().empty());
    EXPECT_EQ(exitInstance(), 0);
    EXPECT_TRUE(release.finish()) << "a reader waited for a writer of a FIFO";
}

class TarnwickAppWithoutBackupFolder : public TarnwickApp {
protected:
    // The working folder is made without its backup folder.
    TarnwickAppWithoutBackupFolder() : TarnwickApp(false) {}
};

TEST_F(TarnwickAppWithoutBackupFolder, SaysSoAndRunsOn) {
    TempWorkDir::writeFile("laccpt.bin", std::string("\x64\x00\x00\x00", 4));
    // Without the folder's lock another Vexlo may be saving here: its files stay.
    TempWorkDir::writeFile("wlist.bin.999999999-1.tmp", "may be another Vexlo's");
    // The script is set up before construction because the missing-folder box appears while the
    // objects are constructed.
    ModalScript script{press("OK")};
    constructObjects();
    EXPECT_EQ(script.texts(), QStringList{"Can't find \"backup\" sub-directory."});
    EXPECT_TRUE(theApp->InitInstance());
    EXPECT_EQ(serverStarts, 1);
    // The crashed-looking temporary file stays because, without the folder's lock, it may belong
    // to a running save.
    EXPECT_TRUE(std::filesystem::exists("wlist.bin.999999999-1.tmp"));
}

/// A socket listening on 127.0.0.1 at a port of the system's choosing.
class BusyPort {
public:
    // Binding to port 0 lets the system choose a port, and getsockname reads it back. If any step
    // fails, m_port stays 0, which the test asserts against.
    BusyPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            ::listen(m_socket, 1) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Closing the socket frees the port.
    ~BusyPort() { ::close(m_socket); }
    BusyPort(const BusyPort &) = delete;
    BusyPort &operator=(const BusyPort &) = delete;
    int port() const { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

TEST_F(TarnwickApp, PortConflictIsAskedFromTheServerThreadAndStored) {
    BusyPort busy;
    ASSERT_NE(busy.port(), 0);
    TempWorkDir::writeFile("laccpt.bin", std::string("\x64\x00\x00\x00", 4));
    // Set before the start, so the monitor timer cannot start a second server after the first
    // ends.
    restartHold = true; // keep the monitor timer from starting the server again
    // The server is told to listen on the port that is already taken.
    constructObjects(busy.port());
    // Types 2100 into control "1020", then presses control "1";
    ModalScript script{typeAndPress("1020", "2100", "1")};
    ASSERT_TRUE(theApp->InitInstance());
    // The box comes from the server thread, so the test waits for its answer.
    ASSERT_TRUE(script.waitForAnswers(1));
    EXPECT_EQ(script.titles(), QStringList{"WARNING: Server Port Conflict"});
    EXPECT_EQ(
        script.texts(),
        QStringList{QString("There is a Server Port conflict.  The current port number %1 must "
                            "be changed.")
                        .arg(busy.port())});
    ASSERT_TRUE(waitHandlingEvents([] { return !serverThread.running(); }));
    EXPECT_TRUE(shutFlag) << "the server thread ends after a bind failure";
    POP3Settings settings;
    theDatabase->getPOP3Settings(settings);
    // The new port typed into the box is now the stored port.
    EXPECT_EQ(settings.localPort, 2100);
}

} // namespace

// Local time and the file operations of the logs and the backups.

#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include "tests/support/FifoRelease.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Noon UTC keeps the local date between 2 and 4 January in any zone, so only the day gets a range;
// the hour follows the zone and is left unchecked.
TEST(LocalTime, MatchesTheCalendar) {
    const std::time_t noon = 1'136'289'600; // 2006-01-03 12:00 UTC
    const LocalTime time = localTime(noon);
    EXPECT_EQ(time.year, 2006);
    EXPECT_EQ(time.month, 1);
    EXPECT_GE(time.day, 2);
    EXPECT_LE(time.day, 4);
    EXPECT_EQ(time.minute, 0);
    EXPECT_EQ(time.second, 0);
}

// Each lone \n becomes \r\n wherever it stands, so "\nx\n" grows from 3 bytes to 5, while text
// without breaks passes unchanged.
TEST(Files, CrLfAtEveryBreak) {
    struct Case {
        const char *name;
        std::string_view text;
        std::string_view written;
    };
    const Case cases[] = {
        {"none", "abc", "abc"},
        {"inner", "a\nb", "a\r\nb"},
        {"edges", "\nx\n", "\r\nx\r\n"},
        {"double", "\n\n", "\r\n\r\n"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toCrLf(c.text), c.written);
    }
}

TEST(Files, AppendTruncateAndFind) {
    // The working folder comes with a folder named backup, which these tests use wherever a folder
    // is needed.
    TempWorkDir dir;
    EXPECT_FALSE(fileExists("log.txt"));
    ASSERT_TRUE(appendTextFile("log.txt", "one\n"));
    ASSERT_TRUE(appendTextFile("log.txt", "two\n"));
    EXPECT_EQ(TempWorkDir::readFile("log.txt"), "one\r\ntwo\r\n");
    // Two appends of four bytes each, with each \n widened to \r\n, make 5 + 5 = 10 bytes.
    EXPECT_EQ(findFile("log.txt")->size, 10u);
    EXPECT_TRUE(findFile("backup")->isDirectory);
    EXPECT_TRUE(isDirectory("backup"));
    ASSERT_TRUE(truncateFile("log.txt"));
    EXPECT_EQ(findFile("log.txt")->size, 0u);
    EXPECT_FALSE(appendTextFile("backup", "x")) << "a folder is not a file";
}

TEST(Files, CopyRenameDelete) {
    TempWorkDir dir;
    TempWorkDir::writeFile("a", "alpha");
    TempWorkDir::writeFile("b", "beta");
    // The copy overwrites the existing b, unlike the rename below, which refuses an existing
    // target.
    ASSERT_TRUE(copyWholeFile("a", "b"));
    EXPECT_EQ(TempWorkDir::readFile("b"), "alpha");
    // A copy from a missing source or from a folder fails without creating c.
    EXPECT_FALSE(copyWholeFile("missing", "c"));
    EXPECT_FALSE(copyWholeFile("backup", "c")) << "a folder is not copied";
    EXPECT_FALSE(fileExists("c"));

    TempWorkDir::writeFile("b", "beta");
    EXPECT_FALSE(renameFile("a", "b")) << "a rename never replaces";
    EXPECT_EQ(TempWorkDir::readFile("b"), "beta");
    ASSERT_TRUE(renameFile("a", "c"));
    EXPECT_FALSE(fileExists("a"));
    EXPECT_EQ(TempWorkDir::readFile("c"), "alpha");
    // replaceFile, unlike renameFile, moves c over the existing b.
    ASSERT_TRUE(replaceFile("c", "b"));
    EXPECT_EQ(TempWorkDir::readFile("b"), "alpha");

    ASSERT_TRUE(deleteFile("b"));
    // A second delete of the same name fails, just as creating a folder that already exists does.
    EXPECT_FALSE(deleteFile("b"));
    EXPECT_FALSE(deleteFile("backup")) << "folders are not deleted";
    EXPECT_TRUE(createDirectory("new"));
    EXPECT_FALSE(createDirectory("new"));
}

/// The names in the working folder, to see that a save leaves nothing of its own behind.
std::vector<std::string> folderNames() {
    // The names are sorted so that comparing them with an expected list does not depend on the
    // order of the directory.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    // The span views the text's bytes without copying, so it is valid only while the text lives.
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

TEST(Files, WholeFileReplacedOrKept) {
    TempWorkDir dir;
    ASSERT_TRUE(writeWholeFile("list.bin", asBytes("first")));
    EXPECT_EQ(TempWorkDir::readFile("list.bin"), "first");
    ASSERT_TRUE(writeWholeFile("list.bin", asBytes("2nd")));
    EXPECT_EQ(TempWorkDir::readFile("list.bin"), "2nd") << "a shorter file leaves no old tail";
    // An empty span saves an empty file instead of failing.
    ASSERT_TRUE(writeWholeFile("list.bin", {}));
    EXPECT_EQ(findFile("list.bin")->size, 0u);
    // Only backup and the saved file remain, so none of the three saves left a temporary name
    // behind.
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"backup", "list.bin"}));
    EXPECT_FALSE(writeWholeFile("backup", asBytes("x"))) << "a folder is not replaced by a file";
    EXPECT_TRUE(isDirectory("backup"));
    // A save into a missing folder fails instead of creating the folder.
    EXPECT_FALSE(writeWholeFile("missing/list.bin", asBytes("x")));
}

TEST(Files, FailedSaveKeepsTheOldFileByteForByte) {
    TempWorkDir dir;
    const std::string old(3000, 'o');
    TempWorkDir::writeFile("model.bin", old);
    const std::string bigger(5000, 'n');
    TempWorkDir::writeFile("source.bin", bigger);
    // A disk that fills up part way through: the write stops at 1 KiB.
    {
        // For this scope each write stops at 1024 bytes, so each 5000-byte save or copy fails part
        // way through.
        const FileSizeLimit limit(1024);
        EXPECT_FALSE(writeWholeFile("model.bin", asBytes(bigger)));
        EXPECT_FALSE(writeWholeFile("fresh.bin", asBytes(bigger)));
        EXPECT_FALSE(copyWholeFile("source.bin", "model.bin"));
    }
    // The source is removed so that the listing below shows only backup and model.bin.
    deleteFile("source.bin");
    EXPECT_EQ(TempWorkDir::readFile("model.bin"), old);
    // A failed save under a new name leaves no partly written file.
    EXPECT_FALSE(fileExists("fresh.bin"));
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"backup", "model.bin"}))
        << "no temporary file stays behind";
}

std::string octal(mode_t mode) {
    // The text is printed with a leading 0, so 022 reads "0022" and 0277 reads "0277" in the
    // trace.
    char text[16];
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode));
    return text;
}

TEST(Files, WhatIsCreatedIsTheUsersAloneAndWhatExistsKeepsItsMode) {
    struct Case {
        const char *name;
        std::function<bool(const std::string &)> create;
        bool folder;
    };
    // Each way of creating is run under four umasks; a folder must come out 0700 and a file 0600
    // whatever the mask, whether the mask is wider or narrower than that.
    const Case cases[] = {
        {"append", [](const std::string &n) { return appendTextFile(n, "x\n"); }, false},
        {"truncate", truncateFile, false},
        {"kept_open", [](const std::string &n) { return AppendFile(n, false).appendText("x"); },
         false},
        {"kept_open_emptied",
         [](const std::string &n) { return AppendFile(n, true).appendText("x"); }, false},
        {"if_missing", createFileIfMissing, false},
        {"whole", [](const std::string &n) { return writeWholeFile(n, asBytes("x")); }, false},
        {"copy", [](const std::string &n) { return copyWholeFile("source", n); }, false},
        {"folder", createDirectory, true},
        {"folders", createDirectories, true},
    };
    // 0277 leaves the owner only the right to read: what is made must still take writes.
    for (const mode_t mask : {022, 0, 077, 0277}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " under umask " + octal(mask));
            TempWorkDir dir;
            TempWorkDir::writeFile("source", "bytes");
            // The umask is set only after the source is written, so only the creation under test
            // works under it.
            const ScopedUmask umask(static_cast<mode_t>(mask));
            ASSERT_TRUE(c.create("made"));
            EXPECT_EQ(permissionsOf("made"), c.folder ? 0700u : 0600u);
            if (c.folder) continue;
            // The made file is widened to 0644 and created again, which shows that a call on an
            // existing file leaves its mode alone; folders skip this step.
            std::filesystem::permissions("made", std::filesystem::perms(0644));
            ASSERT_TRUE(c.create("made"));
            EXPECT_EQ(permissionsOf("made"), 0644u) << "an existing file keeps its mode";
        }
    }
}

TEST(Files, MissingFoldersAreMadeEachTheUsersAlone) {
    for (const mode_t mask : {022, 0277}) {
        SCOPED_TRACE("umask " + octal(mask));
        TempWorkDir dir;
        const ScopedUmask umask(mask);
        // Each of the three missing levels is made 0700, even under 0277.
        ASSERT_TRUE(createDirectories("home/.config/autostart"));
        for (const char *folder : {"home", "home/.config", "home/.config/autostart"}) {
            SCOPED_TRACE(folder);
            EXPECT_EQ(permissionsOf(folder), 0700u);
        }
    }
    TempWorkDir dir;
    const ScopedUmask umask(022);
    ASSERT_TRUE(createDirectories("home/.config"));
    std::filesystem::permissions("home", std::filesystem::perms(0755));
    // A trailing slash is accepted, and only the missing Desktop level is created, while home
    // keeps the 0755 set on it above.
    EXPECT_TRUE(createDirectories("home/Desktop/"));
    EXPECT_EQ(permissionsOf("home"), 0755u) << "a folder that exists keeps its mode";
    EXPECT_EQ(permissionsOf("home/Desktop"), 0700u);
    EXPECT_TRUE(createDirectories("home")) << "an existing folder is there";
    TempWorkDir::writeFile("file", "");
    // A file in the way fails both as the target and as a parent, and an empty path fails too.
    EXPECT_FALSE(createDirectories("file")) << "a file is no folder";
    EXPECT_FALSE(createDirectories("file/below"));
    EXPECT_FALSE(createDirectories(""));
}

TEST(Files, SaveKeepsTheModeOfTheFileItReplaces) {
    struct Case {
        const char *name;
        unsigned mode;
    };
    // Each mode is replaced once by writeWholeFile and once by copyWholeFile, from read-only 0400
    // to executable 0750.
    const Case cases[] = {
        {"group_readable", 0640}, {"private", 0600},    {"world_readable", 0644},
        {"read_only", 0400},      {"executable", 0750},
    };
    for (const bool copy : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (copy ? " by copy" : " by write"));
            TempWorkDir dir;
            TempWorkDir::writeFile("source", "new bytes");
            TempWorkDir::writeFile("list.bin", "old bytes");
            std::filesystem::permissions("list.bin", std::filesystem::perms(c.mode));
            // A narrow umask does not narrow a mode that the user set.
            const ScopedUmask umask(077);
            ASSERT_TRUE(copy ? copyWholeFile("source", "list.bin")
                             : writeWholeFile("list.bin", asBytes("new bytes")));
            EXPECT_EQ(TempWorkDir::readFile("list.bin"), "new bytes");
            // The replacement takes the old file's mode, not the 0600 a new file gets under this
            // umask.
            EXPECT_EQ(permissionsOf("list.bin"), c.mode);
        }
    }
}

TEST(Files, SaveWritesThroughASymbolicLinkToItsTarget) {
    namespace fs = std::filesystem;
    struct Case {
        const char *name;
        std::function<void()> link; ///< makes "wlist.bin" lead to "synced/white.bin"
    };
    const Case cases[] = {
        {"relative", [] { fs::create_symlink("synced/white.bin", "wlist.bin"); }},
        {"absolute", [] { fs::create_symlink(fs::absolute("synced/white.bin"), "wlist.bin"); }},
        {"relative_to_the_links_folder",
         [] {
             fs::create_directory("links");
             // The target is given relative to links/, so the save must resolve each link from the
             // folder it stands in, not from the working folder.
             fs::create_symlink("../synced/white.bin", "links/white");
             fs::create_symlink("links/white", "wlist.bin");
         }},
        {"chain",
         [] {
             // The link is two steps deep: the save follows the whole chain to synced/white.bin.
             fs::create_symlink("synced/white.bin", "middle.bin");
             fs::create_symlink("middle.bin", "wlist.bin");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        fs::create_directory("synced");
        TempWorkDir::writeFile("synced/white.bin", "old list");
        fs::permissions("synced/white.bin", fs::perms(0640));
        c.link();
        // The names are taken before the save, to show that the save adds nothing beside the link.
        const auto before = folderNames();

        ASSERT_TRUE(writeWholeFile("wlist.bin", asBytes("new list")));
        EXPECT_TRUE(fs::is_symlink("wlist.bin")) << "the link stays a link";
        EXPECT_EQ(TempWorkDir::readFile("synced/white.bin"), "new list");
        // The target keeps its 0640 through the save through the link.
        EXPECT_EQ(permissionsOf("synced/white.bin"), 0640u);
        EXPECT_EQ(folderNames(), before);
        EXPECT_EQ(std::distance(fs::directory_iterator("synced"), fs::directory_iterator{}), 1)
            << "no temporary file beside the target";

        // A save that fails still keeps the target's bytes, and leaves nothing beside it.
        {
            // Each write stops at 4 bytes, so the 13-byte save fails.
            const FileSizeLimit limit(4);
            EXPECT_FALSE(writeWholeFile("wlist.bin", asBytes("a longer list")));
        }
        EXPECT_EQ(TempWorkDir::readFile("synced/white.bin"), "new list");
        EXPECT_EQ(std::distance(fs::directory_iterator("synced"), fs::directory_iterator{}), 1);
    }
}

TEST(Files, SaveThroughADanglingLinkCreatesItsTarget) {
    namespace fs = std::filesystem;
    TempWorkDir dir;
    fs::create_directory("synced");
    fs::create_symlink("synced/white.bin", "wlist.bin");
    const ScopedUmask umask(022);
    // The link leads to a name that does not exist yet; the save creates synced/white.bin there
    // and leaves wlist.bin a link.
    ASSERT_TRUE(writeWholeFile("wlist.bin", asBytes("first list")));
    EXPECT_TRUE(fs::is_symlink("wlist.bin"));
    EXPECT_EQ(TempWorkDir::readFile("synced/white.bin"), "first list");
    // The new target gets 0600 under umask 022, as any file the save creates does.
    EXPECT_EQ(permissionsOf("synced/white.bin"), 0600u);

    // The two links lead to each other, so resolving them never reaches a file, and the failed
    // save leaves both links as they were.
    fs::create_symlink("loop.b", "loop.a");
    fs::create_symlink("loop.a", "loop.b");
    EXPECT_FALSE(writeWholeFile("loop.a", asBytes("x"))) << "a loop of links is no file";
    EXPECT_TRUE(fs::is_symlink("loop.a"));
    EXPECT_TRUE(fs::is_symlink("loop.b"));
}

/// Who owns the file or link itself (not a link's target).
struct Owner {
    uid_t uid;
    gid_t gid;
};
Owner ownerOf(const std::string &name) {
    // lstat reports on the name itself, so a link's own owner is seen; if lstat fails, the zeroed
    // info gives uid 0 and gid 0.
    struct stat info {};
    ::lstat(name.c_str(), &info);
    return {info.st_uid, info.st_gid};
}

/// Another user's, such as a link planted in a shared folder: nobody's.
constexpr uid_t kOtherUser = 65534;

TEST(Files, SaveFollowsOnlyTheUsersOwnLinksToAFileOrAFreeName) {
    namespace fs = std::filesystem;
    struct Case {
        const char *name;
        std::function<void()> make; ///< makes "wlist.bin" lead to "kept" or be a non-file
        bool othersLink;            ///< needs a link of another user's
    };
    const auto plant = [](const char *target, const char *link) {
        // lchown changes the owner of the link itself, not of its target.
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link, kOtherUser, kOtherUser), 0);
    };
    // Only root may give a file away.
    const bool mayPlant = ::geteuid() == 0;
    const Case cases[] = {
        {"link_of_another_user", [&] { plant("kept", "wlist.bin"); }, true},
        {"link_of_another_user_to_a_free_name", [&] { plant("free.bin", "wlist.bin"); }, true},
        {"link_of_another_user_inside_the_chain",
         [&] {
             plant("kept", "middle.bin");
             fs::create_symlink("middle.bin", "wlist.bin");
         },
         true},
        {"fifo", [] { ASSERT_EQ(::mkfifo("wlist.bin", 0600), 0); }, false},
        {"link_to_a_fifo",
         [] {
             ASSERT_EQ(::mkfifo("pipe", 0600), 0);
             fs::create_symlink("pipe", "wlist.bin");
         },
         false},
        {"folder", [] { fs::create_directory("wlist.bin"); }, false},
        {"link_to_a_folder", [] { fs::create_symlink("backup", "wlist.bin"); }, false},
    };
    for (const bool copy : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (copy ? " by copy" : " by write"));
            // Cases that need a planted link are skipped unless the test runs as root; the others
            // run for any user.
            if (c.othersLink && !mayPlant) continue;
            TempWorkDir dir;
            TempWorkDir::writeFile("kept", "the file the link leads to");
            TempWorkDir::writeFile("source", "new list");
            c.make();
            const auto before = folderNames();
            // This is the type of the name itself, not of what a link leads to, so a link must
            // stay a link after the failed save.
            const auto type = fs::symlink_status("wlist.bin").type();

            // Every case must fail: the name is another user's link, a FIFO or a folder, either
            // directly or through the user's own link.
            EXPECT_FALSE(copy ? copyWholeFile("source", "wlist.bin")
                              : writeWholeFile("wlist.bin", asBytes("new list")));
            EXPECT_EQ(fs::symlink_status("wlist.bin").type(), type) << "the name stays what it was";
            EXPECT_EQ(TempWorkDir::readFile("kept"), "the file the link leads to");
            // free.bin is the free name that one planted link leads to, and the refused save must
            // not create it.
            EXPECT_FALSE(fs::exists("free.bin"));
            EXPECT_EQ(folderNames(), before);
        }
    }
}

TEST(Files, SaveKeepsTheGroupOfTheFileItReplaces) {
    namespace fs = std::filesystem;
    // A group the user may give a file: any group for root.
    constexpr gid_t kMail = 8;
    TempWorkDir dir;
    TempWorkDir::writeFile("source", "new bytes");
    TempWorkDir::writeFile("list.bin", "old bytes");
    // If this chown is refused, the file cannot carry the mail group and the test is skipped.
    if (::chown("list.bin", static_cast<uid_t>(-1), kMail) != 0)
        GTEST_SKIP() << "needs root to give a file the group mail";
    fs::permissions("list.bin", fs::perms(0640));
    // The same list.bin is replaced twice in turn, first by write and then by copy, and each time
    // it must keep group 8 and 0640.
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "by copy" : "by write");
        ASSERT_TRUE(copy ? copyWholeFile("source", "list.bin")
                         : writeWholeFile("list.bin", asBytes("new bytes")));
        EXPECT_EQ(ownerOf("list.bin").gid, kMail);
        EXPECT_EQ(permissionsOf("list.bin"), 0640u);
    }

    // A link in the replaced name's place passes on nothing of the file it leads to: the
    // replacement is a new file, the user's alone.
    fs::create_symlink("list.bin", "generation.twd");
    {
        ReplacementFile file("generation.twd");
        // Writing, finishing and committing run in that order, and the && stops at the first of
        // them that fails.
        ASSERT_TRUE(file.write(asBytes("a copy")) && file.finish() && file.commit());
    }
    // The link's name now holds a regular file with the effective group and 0600.
    EXPECT_FALSE(fs::is_symlink("generation.twd"));
    EXPECT_EQ(ownerOf("generation.twd").gid, ::getegid());
    EXPECT_EQ(permissionsOf("generation.twd"), 0600u);
}

/// The names of the files created in the working folder meanwhile, as the system tells them.
class CreatedNames {
public:
    CreatedNames() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(m_fd, ".", IN_CREATE);
    }
    ~CreatedNames() { ::close(m_fd); }
    CreatedNames(const CreatedNames &) = delete;
    CreatedNames &operator=(const CreatedNames &) = delete;

    std::vector<std::string> take() {
        std::vector<std::string> names;
        // The buffer is aligned so that its bytes can be read as inotify_event records.
        alignas(inotify_event) char buffer[4096];
        // Once no event is pending, read returns -1 on the non-blocking descriptor, which ends the
        // loop.
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Events without a name are skipped.
                if (event->len > 0) names.emplace_back(event->name);
                // Each record is the fixed header followed by len bytes of name, so the next
                // record starts after both.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_fd;
};

TEST(Files, TakenTemporaryNameDoesNotFailTheSave) {
    TempWorkDir dir;
    CreatedNames created;
    ASSERT_TRUE(writeWholeFile("wlist.bin", asBytes("first")));
    const auto names = created.take();
    // The first save creates exactly one name, its temporary; wlist.bin appears by the rename,
    // which is not a creation.
    ASSERT_EQ(names.size(), 1u);
    // "wlist.bin.<pid>-<serial>.tmp": the next saves of this process take the next serials.
    const std::string &temporary = names.front();
    const auto dash = temporary.rfind('-');
    ASSERT_NE(dash, std::string::npos);
    // A temporary "wlist.bin.4242-1.tmp" gives the stem "wlist.bin.4242-" and the serial 1, since
    // stoul stops at ".tmp".
    const std::string stem = temporary.substr(0, dash + 1);
    const unsigned serial = std::stoul(temporary.substr(dash + 1));
    // The next five serials are taken beforehand, so the second save must pass over all of them.
    for (unsigned next = serial + 1; next <= serial + 5; ++next)
        TempWorkDir::writeFile(stem + std::to_string(next) + ".tmp", "a crashed save's");

    ASSERT_TRUE(writeWholeFile("wlist.bin", asBytes("second")));
    EXPECT_EQ(TempWorkDir::readFile("wlist.bin"), "second");
    for (unsigned next = serial + 1; next <= serial + 5; ++next)
        EXPECT_EQ(TempWorkDir::readFile(stem + std::to_string(next) + ".tmp"), "a crashed save's")
            << "a name that is taken is left alone";
}

TEST(Files, LeftoversOfSavesAreRemovedAndNothingElse) {
    namespace fs = std::filesystem;
    struct Entry {
        const char *name;
        std::string file;
        bool removed;
    };
    const std::string self = std::to_string(::getpid());
    // No process has a number above the system's largest, 2^22.
    const std::string gone = "999999999";
    // A name is removed only when it is a listed file's name followed by a process number, a dash,
    // a serial and .tmp, for a process that is not running; process 1 always runs, so its name
    // stays.
    const Entry entries[] = {
        {"crashed_save", "wlist.bin." + gone + "-3.tmp", true},
        {"other_saved_file", "MapProb.bin." + gone + "-12.tmp", true},
        {"number_too_large", "wlist.bin.99999999999999999999-1.tmp", true},
        {"this_process", "wlist.bin." + self + "-7.tmp", true},
        {"running_process", "wlist.bin.1-2.tmp", false},
        {"users_file", "notes.tmp", false},
        {"no_numbers", "wlist.bin.tmp", false},
        {"no_serial", "wlist.bin." + gone + "-.tmp", false},
        {"no_process", "wlist.bin.-3.tmp", false},
        {"not_digits", "wlist.bin.1x-3.tmp", false},
        {"dot_instead_of_dash", "wlist.bin." + gone + ".3.tmp", false},
        {"another_name", "other.bin." + gone + "-1.tmp", false},
        {"longer_name", "xwlist.bin." + gone + "-1.tmp", false},
        {"the_file_itself", "wlist.bin", false},
        {"other_ending", "wlist.bin." + gone + "-1.bak", false},
    };
    TempWorkDir dir;
    for (const Entry &e : entries)
        TempWorkDir::writeFile(e.file, "bytes");
    // A folder and a link under names of leftovers are not files, so both stay.
    fs::create_directory("wlist.bin." + gone + "-4.tmp");
    fs::create_symlink("notes.tmp", "wlist.bin." + gone + "-5.tmp");

    // Leftovers are looked for beside each listed file, so in backup/ only names after
    // TWIndex1.twd count.
    TempWorkDir::writeFile("backup/TWIndex1.twd." + gone + "-6.tmp", "part of a copy");
    TempWorkDir::writeFile("backup/wlist.bin." + gone + "-6.tmp", "no leftover of a save");

    const std::vector<std::string> files = {"wlist.bin", "MapProb.bin", "backup/TWIndex1.twd"};
    // Five go: the four entries marked as removed, plus the TWIndex1.twd leftover in backup/.
    EXPECT_EQ(removeSaveLeftovers(files), 5u);
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(fs::exists(e.file), !e.removed);
    }
    EXPECT_TRUE(fs::is_directory("wlist.bin." + gone + "-4.tmp")) << "only files are removed";
    EXPECT_TRUE(fs::is_symlink("wlist.bin." + gone + "-5.tmp"));
    EXPECT_FALSE(fs::exists("backup/TWIndex1.twd." + gone + "-6.tmp")) << "beside its own file";
    EXPECT_TRUE(fs::exists("backup/wlist.bin." + gone + "-6.tmp")) << "beside no file of its name";
    // A file in a missing folder gives nothing to remove, and a count of 0.
    EXPECT_EQ(removeSaveLeftovers(std::vector<std::string>{"missing/wlist.bin"}), 0u);
}

TEST(Files, HeadOfAFileIsBounded) {
    TempWorkDir dir;
    TempWorkDir::writeFile("flag.bin", std::string(200'000, 'f') + "end");
    // Only the first 25 of the 200003 bytes are read.
    const auto head = readFileHead("flag.bin", 25);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 25u);
    // A limit above the size returns the whole file, and a missing file gives no value.
    EXPECT_EQ(readFileHead("flag.bin", 1'000'000)->size(), 200'003u);
    TempWorkDir::writeFile("short.bin", "ab");
    EXPECT_EQ(readFileHead("short.bin", 4)->size(), 2u);
    EXPECT_FALSE(readFileHead("missing.bin", 4));
}

// Only a regular file is data. A FIFO would block the open until a writer comes, and a link to
// /dev/zero would be read up to the limit: neither is opened, and the caller learns what stands
// there and the size the system gives it.
TEST(Files, OnlyARegularFileIsReadOrOpened) {
    TempWorkDir dir;
    ASSERT_TRUE(makeFifo("fifo.bin"));
    std::filesystem::create_symlink("/dev/zero", "zero.bin");
    std::filesystem::create_symlink("fifo.bin", "link-to-fifo.bin");
    struct Case {
        const char *name;
        const char *kind;
        bool sizeZero;
    };
    const Case cases[] = {
        {"fifo.bin", "a FIFO", true},
        {"link-to-fifo.bin", "a FIFO", true},
        {"zero.bin", "a character device", true},
        {"backup", "a folder", false},
    };
    // The FifoRelease is in place over the loop, and its finish() must return true below, which
    // the message ties to no reader having waited on the FIFO.
    FifoRelease release({"fifo.bin"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<NotRegularFile> other;
        EXPECT_FALSE(readFileHead(c.name, 1'000'000, &other));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->kind, c.kind);
        // A folder's size is left unchecked; the FIFOs and the device must report 0.
        if (c.sizeZero) {
            EXPECT_EQ(other->size, 0u);
        }
        for (const int flags : {O_RDONLY, O_RDWR}) {
            other.reset();
            // Neither a read-only nor a read-write open goes through, and each call says what
            // stands there.
            EXPECT_EQ(openRegularFile(c.name, flags, &other), -1);
            EXPECT_TRUE(other);
        }
    }
    EXPECT_TRUE(release.finish()) << "a reader waited for a writer of the FIFO";
    EXPECT_EQ(notRegularText("wlist.bin", {"a FIFO", 0}),
              "wlist.bin is not a regular file: a FIFO, 0 bytes long");

    // A regular file, one made by the open, and a missing one say nothing of another kind.
    TempWorkDir::writeFile("plain.bin", "abc");
    for (const auto &[name, flags] :
         {std::pair{"plain.bin", O_RDWR}, std::pair{"new.bin", O_RDWR | O_CREAT | O_EXCL}}) {
        SCOPED_TRACE(name);
        // other starts filled, so the check below shows that a successful open clears it.
        std::optional<NotRegularFile> other = NotRegularFile{"stale", 1};
        const int fd = openRegularFile(name, flags, &other);
        EXPECT_GE(fd, 0);
        EXPECT_FALSE(other);
        ::close(fd);
    }
    std::optional<NotRegularFile> other;
    // A missing file is a plain failure, not one of another kind.
    EXPECT_FALSE(readFileHead("missing.bin", 4, &other));
    EXPECT_FALSE(other);
}

// A writer opens only a regular file, as a reader does: a FIFO without a reader would hold the
// open until one comes (the thread that logs would hang), one with a reader would take the
// record, and a device would swallow it. The write fails at once and what stands there stays.
TEST(Files, OnlyARegularFileIsWrittenInPlace) {
    TempWorkDir dir;
    ASSERT_TRUE(makeFifo("ErrorLog.txt"));
    std::filesystem::create_symlink("ErrorLog.txt", "link-to-fifo.txt");
    std::filesystem::create_symlink("/dev/null", "null.txt");
    struct Case {
        const char *name;
        std::function<bool(const std::string &)> write;
    };
    const Case writers[] = {
        {"append", [](const std::string &name) { return appendTextFile(name, "record\n"); }},
        {"truncate", [](const std::string &name) { return truncateFile(name); }},
        {"create_if_missing", [](const std::string &name) { return createFileIfMissing(name); }},
        {"kept_append",
         [](const std::string &name) { return AppendFile(name, false).appendText("r"); }},
        {"kept_emptied",
         [](const std::string &name) { return AppendFile(name, true).appendText("r"); }},
    };
    for (const bool withReader : {false, true}) {
        // A reader of the FIFO lets a non-blocking open for writing through: only the look at
        // the descriptor then refuses it.
        const int reader = withReader ? ::open("ErrorLog.txt", O_RDONLY | O_NONBLOCK) : -1;
        FifoRelease release({"ErrorLog.txt"});
        for (const char *name : {"ErrorLog.txt", "link-to-fifo.txt", "null.txt"}) {
            for (const Case &c : writers) {
                SCOPED_TRACE(std::string(c.name) + " " + name + (withReader ? " with reader" : ""));
                // There are fifteen writes in each pass: five writers each on the FIFO, the link
                // to it and the link to /dev/null.
                EXPECT_FALSE(c.write(name));
            }
        }
        EXPECT_TRUE(release.finish()) << "a writer waited for a reader of the FIFO";
        if (reader >= 0) {
            char byte = 0;
            // No writer holds it and nothing was written: the read finds the end at once.
            EXPECT_EQ(::read(reader, &byte, 1), 0) << "the FIFO took a record";
            ::close(reader);
        }
    }
    // After both passes, each of the three names is still what it was.
    EXPECT_TRUE(std::filesystem::is_fifo("ErrorLog.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink("link-to-fifo.txt"));
    EXPECT_TRUE(std::filesystem::is_character_file("null.txt"));

    // A copy reads only a regular file too, and says why it could not.
    const std::pair<const char *, int> sources[] = {
        {"ErrorLog.txt", EINVAL}, {"null.txt", EINVAL}, {"backup", EISDIR}};
    FifoRelease release({"ErrorLog.txt"});
    for (const auto &[source, error] : sources) {
        SCOPED_TRACE(source);
        ReplacementFile copy("copy.bin");
        EXPECT_FALSE(copy.copyFrom(source));
        EXPECT_EQ(copy.error(), error);
    }
    EXPECT_TRUE(release.finish()) << "a copy waited for a writer of the FIFO";
    // None of the failed copies left copy.bin behind.
    EXPECT_FALSE(fileExists("copy.bin"));
}

} // namespace

/*
 * Exercises the platform layer: a reentrant critical section, a semaphore that never counts above
 * one, an auto-reset event, thread handles that report their end, join on destruction, move and
 * may be dropped by their own thread, local time conversion, and file helpers that write CR LF and
 * copy, rename, replace and delete inside a temporary work folder. The thread tests hold each body
 * back on an AutoResetEvent, so the test can check the running state before the body goes on.
 * Every wait is bounded by five seconds, so a hang shows as a failed check rather than a stuck
 * run.
 */
#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// The outer lock holds the section for the whole test, so the inner lock on the same thread checks
// reentry and the other thread's try_lock must fail.
TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
    CriticalSection section;
    std::lock_guard outer(section);
    {
        std::unique_lock inner(section);
        EXPECT_TRUE(inner.owns_lock());
    }
    bool otherGotIt = true;
    // The other thread is joined at once, so otherGotIt is read only after it was written.
    ThreadHandle([&] { otherGotIt = section.try_lock(); }).join();
    EXPECT_FALSE(otherGotIt);
}

TEST(Semaphore, HasCountOneAndAnyThreadMayRelease) {
    Semaphore semaphore;
    // The semaphore starts free with one count: the zero-wait acquire takes it and the next
    // acquire times out.
    ASSERT_TRUE(semaphore.tryAcquireFor(0ms));
    EXPECT_FALSE(semaphore.tryAcquireFor(1ms));
    std::atomic<bool> acquired = false;
    // The waiter blocks because the count is zero; the release on the main thread below is what
    // lets it through.
    ThreadHandle waiter([&] { acquired = semaphore.tryAcquireFor(5s); });
    semaphore.release(); // released from another thread than the one that took it
    ASSERT_TRUE(waiter.waitFor(5s));
    EXPECT_TRUE(acquired);
    semaphore.release();
    semaphore.release(); // a free semaphore stays at count 1
    EXPECT_TRUE(semaphore.tryAcquireFor(0ms));
    EXPECT_FALSE(semaphore.tryAcquireFor(0ms));
}

TEST(AutoResetEvent, EachSetWakesOneWait) {
    AutoResetEvent event;
    EXPECT_FALSE(event.waitFor(1ms));
    event.set();
    EXPECT_TRUE(event.waitFor(0ms));
    EXPECT_FALSE(event.waitFor(0ms)) << "reset by the wait";
    event.set();
    // reset clears a set that no wait has consumed yet, so the next wait fails.
    event.reset();
    EXPECT_FALSE(event.waitFor(0ms));
    std::atomic<bool> woken = false;
    ThreadHandle waiter([&] { woken = event.waitFor(5s); });
    event.set();
    ASSERT_TRUE(waiter.waitFor(5s));
    EXPECT_TRUE(woken);
}

TEST(ThreadHandle, ReportsItsEnd) {
    AutoResetEvent go;
    // The body blocks on go, so the thread is surely still running at the two checks below; its
    // own five-second limit ends it even if go is never set.
    ThreadHandle thread([&] { go.waitFor(5s); });
    EXPECT_TRUE(thread.running());
    EXPECT_FALSE(thread.waitFor(1ms));
    go.set();
    EXPECT_TRUE(thread.waitFor(5s));
    EXPECT_FALSE(thread.running());
    // join leaves the handle empty, which the next two checks rely on.
    thread.join();
    EXPECT_TRUE(thread.waitFor(0ms)) << "an empty handle has nothing to wait for";
    EXPECT_FALSE(ThreadHandle().running());
}

// The block ends right after set, before the body can have finished, so finished reads true only
// if the destructor joins.
TEST(ThreadHandle, DestructorWaitsForTheBody) {
    std::atomic<bool> finished = false;
    {
        AutoResetEvent go;
        ThreadHandle thread([&] {
            go.waitFor(5s);
            finished = true;
        });
        go.set();
    }
    EXPECT_TRUE(finished);
}

TEST(ThreadHandle, KnowsItsOwnThreadAndMovesWithIt) {
    std::atomic<bool> inside = false;
    AutoResetEvent go;
    ThreadHandle first;
    // The body waits for go so that it reads first only after the move assignment is done;
    // isCurrentThread must follow the thread into the handle it was moved to.
    first = ThreadHandle([&] {
        go.waitFor(5s);
        inside = first.isCurrentThread();
    });
    EXPECT_FALSE(first.isCurrentThread());
    go.set();
    first.join();
    EXPECT_TRUE(inside);
}

TEST(ThreadHandle, AThreadMayDropItsOwnHandle) {
    ThreadHandle handle;
    // The promise belongs to the thread: it is still alive when the test sees it fulfilled.
    auto dropped = std::make_shared<std::promise<void>>();
    auto droppedNow = dropped->get_future();
    AutoResetEvent go;
    handle = ThreadHandle([&handle, &go, dropped] {
        go.waitFor(5s);
        handle = ThreadHandle(); // joining itself would never end: it lets itself go instead
        dropped->set_value();
    });
    go.set();
    // The test waits on the future rather than on the handle, because the thread emptied the
    // handle itself.
    ASSERT_EQ(droppedNow.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(handle.running());
}

TEST(LocalTime, MatchesTheCalendar) {
    const std::time_t noon = 1'136'289'600; // 2006-01-03 12:00 UTC
    const LocalTime time = localTime(noon);
    EXPECT_EQ(time.year, 2006);
    EXPECT_EQ(time.month, 1);
    // The day may differ by one either way with the local zone's offset from UTC; the hour is left
    // unchecked for the same reason.
    EXPECT_GE(time.day, 2);
    EXPECT_LE(time.day, 4);
    EXPECT_EQ(time.minute, 0);
    EXPECT_EQ(time.second, 0);
}

TEST(Files, CrLfAtEveryBreak) {
    struct Case {
        const char *name;
        std::string_view text;
        std::string_view written;
    };
    // The cases cover a text without breaks, breaks inside, at both ends, back to back, and the
    // empty text; each \n becomes \r\n and nothing else changes.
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
    // The checks below expect a folder named backup to exist in the work folder.
    TempWorkDir dir;
    EXPECT_FALSE(fileExists("log.txt"));
    ASSERT_TRUE(appendTextFile("log.txt", "one\n"));
    ASSERT_TRUE(appendTextFile("log.txt", "two\n"));
    EXPECT_EQ(TempWorkDir::readFile("log.txt"), "one\r\ntwo\r\n");
    // Each \n is written as CR LF, so the two four-byte lines take 5 + 5 = 10 bytes on disk.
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
    // With the flag true the copy must leave the existing b as it was; with false, below, it
    // overwrites b.
    EXPECT_FALSE(copyFile("a", "b", true)) << "fail if exists";
    EXPECT_EQ(TempWorkDir::readFile("b"), "beta");
    ASSERT_TRUE(copyFile("a", "b", false));
    EXPECT_EQ(TempWorkDir::readFile("b"), "alpha");
    EXPECT_FALSE(copyFile("missing", "c", false));
    EXPECT_FALSE(fileExists("c"));

    // b is written again so that the rename below has an existing target to refuse.
    TempWorkDir::writeFile("b", "beta");
    EXPECT_FALSE(renameFile("a", "b")) << "a rename never replaces";
    EXPECT_EQ(TempWorkDir::readFile("b"), "beta");
    ASSERT_TRUE(renameFile("a", "c"));
    EXPECT_FALSE(fileExists("a"));
    EXPECT_EQ(TempWorkDir::readFile("c"), "alpha");
    // Unlike renameFile, replaceFile succeeds onto an existing target and puts c's content into b.
    ASSERT_TRUE(replaceFile("c", "b"));
    EXPECT_EQ(TempWorkDir::readFile("b"), "alpha");

    ASSERT_TRUE(deleteFile("b"));
    // The second delete fails because the file is already gone.
    EXPECT_FALSE(deleteFile("b"));
    EXPECT_FALSE(deleteFile("backup")) << "folders are not deleted";
    EXPECT_TRUE(createDirectory("new"));
    // createDirectory reports false for a folder that already exists.
    EXPECT_FALSE(createDirectory("new"));
}

} // namespace

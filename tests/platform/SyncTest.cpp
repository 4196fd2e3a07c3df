// The locks and the event the threads share.

#include "platform/Sync.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Thread.h"

#include "tests/support/TempWorkDir.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// The inner lock is taken by the thread that already holds the outer guard, so it succeeds only if
// the section is reentrant; the outer guard is still held while the other thread runs, so its
// try_lock must fail.
TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
    CriticalSection section;
    std::lock_guard outer(section);
    {
        std::unique_lock inner(section);
        EXPECT_TRUE(inner.owns_lock());
    }
    // Starts true so that only an actual false from try_lock, not a body that never ran, makes the
    // check pass.
    bool otherGotIt = true;
    ThreadHandle([&] { otherGotIt = section.try_lock(); }).join();
    EXPECT_FALSE(otherGotIt);
}

TEST(Semaphore, HasCountOneAndAnyThreadMayRelease) {
    Semaphore semaphore;
    // A new semaphore starts free with a count of one: a zero wait takes it, and a second take
    // then times out.
    ASSERT_TRUE(semaphore.tryAcquireFor(0ms));
    EXPECT_FALSE(semaphore.tryAcquireFor(1ms));
    std::atomic<bool> acquired = false;
    ThreadHandle waiter([&] { acquired = semaphore.tryAcquireFor(waitLimit()); });
    semaphore.release(); // released from another thread than the one that took it
    ASSERT_TRUE(waiter.waitFor(waitLimit()));
    EXPECT_TRUE(acquired);
    semaphore.release();
    // Two releases in a row still allow just one acquire, as the two zero waits below show: the
    // count is capped at one, not raised to two.
    semaphore.release(); // a free semaphore stays at count 1
    EXPECT_TRUE(semaphore.tryAcquireFor(0ms));
    EXPECT_FALSE(semaphore.tryAcquireFor(0ms));
}

TEST(AutoResetEvent, EachSetWakesOneWait) {
    AutoResetEvent event;
    // The event starts unset. A set is consumed by the first wait that sees it, and reset clears a
    // set that no wait has consumed.
    EXPECT_FALSE(event.waitFor(1ms));
    event.set();
    EXPECT_TRUE(event.waitFor(0ms));
    EXPECT_FALSE(event.waitFor(0ms)) << "reset by the wait";
    event.set();
    event.reset();
    EXPECT_FALSE(event.waitFor(0ms));
    std::atomic<bool> woken = false;
    ThreadHandle waiter([&] { woken = event.waitFor(waitLimit()); });
    event.set();
    ASSERT_TRUE(waiter.waitFor(waitLimit()));
    EXPECT_TRUE(woken);
}

} // namespace

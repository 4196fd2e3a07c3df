// ThreadSanitizer sees a hand-over to the GUI thread as Qt's queue orders it: a call runs after
// its own post and a blocking call returns after its run, and nothing more. The threads here
// wait for each other only through relaxed atomics, which order nothing for the sanitizer.

#include "desktop/support/GuiThread.h"
#include "tests/support/TempWorkDir.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace {

/// Waits, handling the GUI thread's events, until `done` holds.
template <typename Predicate> bool handleEventsUntil(Predicate done) {
    return QTest::qWaitFor(done, static_cast<int>(waitLimit().count()));
}

TEST(HandOverOrder, CallsSeeWhatCameBeforeTheirPostAndTheirCallersWhatTheyDid) {
    int written = 0;
    int seen = 0;
    int answered = 0;
    int readBack = 0;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        written = 1;
        queueToGuiThread(qApp, [&] { seen = written; });
        readBack = callOnGuiThread(qApp, [&] { return answered = 2; }) + answered;
        done.store(true, std::memory_order_relaxed);
    });
    EXPECT_TRUE(handleEventsUntil([&] { return done.load(std::memory_order_relaxed); }));
    poster.join();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(readBack, 4);
}

// The call reads what its poster writes only after posting it. A later post of the same thread,
// queued before the call runs, must not order the two.
TEST(HandOverOrderDeathTest, RaceWithWhatCameAfterAnEarlierPostIsReported) {
#ifndef VEXLO_THREAD_SANITIZER
    GTEST_SKIP() << "needs ThreadSanitizer";
#endif
    EXPECT_EXIT(
        {
            int written = 0;
            int seen = 0;
            bool ran = false;
            std::atomic<bool> postedBoth{false};
            std::thread poster([&] {
                queueToGuiThread(qApp, [&] {
                    seen = written;
                    ran = true;
                });
                written = 1;
                queueToGuiThread(qApp, [] {});
                postedBoth.store(true, std::memory_order_relaxed);
            });
            waitUntil([&] { return postedBoth.load(std::memory_order_relaxed); });
            handleEventsUntil([&] { return ran; });
            poster.join();
            // The sanitizer ends a process that it reported on with its own code, 66.
            _exit(0);
        },
        ::testing::ExitedWithCode(66),
        "ThreadSanitizer: data race.*Read of size 4 .* by main thread.*"
        "Previous write of size 4 .* by thread T");
}

} // namespace

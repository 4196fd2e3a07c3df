// Thread handles that can be waited on with a time limit.

#include "platform/Thread.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Sync.h"

#include "tests/support/TempWorkDir.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

TEST(ThreadHandle, ReportsItsEnd) {
    AutoResetEvent go;
    ThreadHandle thread([&] { go.waitFor(waitLimit()); });
    EXPECT_TRUE(thread.running());
    EXPECT_FALSE(thread.waitFor(1ms));
    go.set();
    EXPECT_TRUE(thread.waitFor(waitLimit()));
    EXPECT_FALSE(thread.running());
    thread.join();
    EXPECT_TRUE(thread.waitFor(0ms)) << "an empty handle has nothing to wait for";
    EXPECT_FALSE(ThreadHandle().running());
}

TEST(ThreadHandle, DestructorWaitsForTheBody) {
    std::atomic<bool> finished = false;
    {
        AutoResetEvent go;
        ThreadHandle thread([&] {
            go.waitFor(waitLimit());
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
    first = ThreadHandle([&] {
        go.waitFor(waitLimit());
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
        go.waitFor(waitLimit());
        handle = ThreadHandle(); // joining itself would never end: it lets itself go instead
        dropped->set_value();
    });
    go.set();
    ASSERT_EQ(droppedNow.wait_for(waitLimit()), std::future_status::ready);
    EXPECT_FALSE(handle.running());
}

} // namespace

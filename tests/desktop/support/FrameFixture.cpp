/*
 * Sets up the world of a frame test in order: shared flags reset, then the process objects, then
 * the store, with the frame built only on request. Teardown runs in reverse (frame first, then
 * store, then process objects) and gives back the store semaphore when holdStore() took it.
 */
#include "tests/desktop/support/FrameFixture.h"

#include "desktop/app/ProcessObjects.h"
#include "desktop/app/ShellTimings.h"
#include "proxy/SharedState.h"
#include "store/Database.h"
#include "tests/desktop/support/DesktopTestSupport.h"

using namespace std::chrono_literals;

FrameTest::FrameTest() {
    resetSharedFlags();
    constructProcessObjects();
    theDatabase.construct();
    dialogs.setTimedBoxDelay(50ms);
}

FrameTest::~FrameTest() {
    frame.reset();
    theDatabase.destroy();
    destroyProcessObjects();
    if (storeHeld) storeSemaphore.release();
    shellTimings = ShellTimings{};
    resetSharedFlags();
}

CMainFrame &FrameTest::buildFrame() {
    frame.emplace();
    return *frame;
}

void FrameTest::holdStore() {
    // The zero wait makes this a try, not a block. When the semaphore is already taken the
    // assertion fails and returns before storeHeld is set, so the destructor releases only what
    // this fixture took.
    ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms));
    storeHeld = true;
}

#include "tests/desktop/support/DesktopTestSupport.h"

#include "desktop/frame/MainFrm.h"
#include "proxy/SharedState.h"
#include "rating/FilterBuilder.h"

void resetSharedFlags() {
    shutFlag = false;
    restartHold = false;
    downloadSession = false;
    newMailArrived = false;
    autoTestRunning = false;
    autoTestRating = false;
    movingEmails = false;
    waitingForRefresh = false;
    scheduledBuildDone = false;
    confirmExit = true;
    stopBuild = false;
    buildRunning = false;
    refreshEvent.reset();
}

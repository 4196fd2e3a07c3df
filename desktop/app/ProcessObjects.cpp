/*
 * Creates the program's process-wide ProcessObject holders in one fixed sequence and tears them
 * down in the exact reverse, so each object is destroyed before everything built ahead of it. main
 * calls the teardown only when the exit ended every thread it waited for.
 */
#include "proxy/FlowWatchdog.h"
#include "proxy/MidpointServer.h"
#include "rating/BayesFilter.h"
#include "rating/DNSClient.h"
#include "rating/EmailParser.h"
#include "rating/FilterBuilder.h"
#include "rating/FilterSchedule.h"
#include "rating/PhraseList.h"
#include "store/Backup.h"
#include "store/Debug.h"
#include "store/Error.h"

#include "desktop/app/InstanceLock.h"
#include "desktop/app/ProcessObjects.h"
#include "desktop/app/Tarnwick.h"
#include "desktop/views/AutoTest.h"

void constructProcessObjects() {
    whiteList.construct(whiteListFileName);
    blackList.construct(blackListFileName);
    filterBuilder.construct();
    bayesFilter.construct();
    autoTestArgs.construct();
    autoTestThread.construct();
    archiveFiles.construct();
    // The default lock reads the "backup" folder's creation time here, and shows a box when no
    // such folder exists.
    instanceLock.construct();
    emailParser.construct();
    traceLog.construct();
    flowWatchdog.construct();
    dnsClient.construct();
    receivedHeaders.construct();
    receivedIPs.construct();
    filterSchedule.construct();
    debugLog.construct(debugLogName, debugLogMode);
    midPointServer.construct();
    theApp.construct();
}

void destroyProcessObjects() {
    // Built last, the application object goes first, while everything its teardown may still touch
    // exists.
    theApp.destroy();
    midPointServer.destroy();
    debugLog.destroy();
    filterSchedule.destroy();
    receivedIPs.destroy();
    receivedHeaders.destroy();
    dnsClient.destroy();
    flowWatchdog.destroy();
    traceLog.destroy();
    emailParser.destroy();
    instanceLock.destroy();
    archiveFiles.destroy();
    autoTestThread.destroy();
    autoTestArgs.destroy();
    bayesFilter.destroy();
    filterBuilder.destroy();
    blackList.destroy();
    whiteList.destroy();
}

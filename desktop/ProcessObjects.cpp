#include "proxy/FlowWatchdog.h"
#include "proxy/MidpointServer.h"
#include "rating/BayesFilter.h"
#include "rating/DNSClient.h"
#include "rating/EmailParser.h"
#include "rating/FilterSchedule.h"
#include "rating/PhraseList.h"
#include "store/Backup.h"
#include "store/Debug.h"
#include "store/Error.h"

#include "desktop/InstanceLock.h"
#include "desktop/ProcessObjects.h"
#include "desktop/Tarnwick.h"

#include <cstdio>
#include <cstdlib>

void (*processExit)(int code) = std::_Exit;

void constructProcessObjects() {
    whiteList.construct("wlist.bin");
    blackList.construct("blist.bin");
    bayesFilter.construct();
    archiveFiles.construct();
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
    bayesFilter.destroy();
    blackList.destroy();
    whiteList.destroy();
}

void endProcess(int code) {
    // Called from inside the frame's creation: nothing may be torn down under it. The objects
    // keep no unwritten data (every file is written whole at once), so the system's clean-up
    // is enough.
    std::fflush(nullptr);
    processExit(code);
    std::_Exit(code);
}

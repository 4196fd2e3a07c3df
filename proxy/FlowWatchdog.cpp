#include "proxy/FlowWatchdog.h"

#include "proxy/MidpointServer.h"
#include "store/Error.h"

#include <cstdio>

ProcessObject<CFlowWatchdog> flowWatchdog;

CFlowWatchdog::CFlowWatchdog(std::chrono::milliseconds tick, std::int32_t window)
    // A window shorter than ten ticks would have no whole second to divide by.
    : m_tick(tick), m_window(window < 10 ? 10 : window) {
}

CFlowWatchdog::~CFlowWatchdog() {
    end();
}

void CFlowWatchdog::start() {
    bytes = kStartBytes;
    ticks = 0;
    active = false;
    shut = false;
    watchdogThread = ThreadHandle([this] { threadProc(); });
}

void CFlowWatchdog::reset() {
    bytes = 0;
    ticks = 0;
    active = true;
}

void CFlowWatchdog::requestShut() {
    {
        std::lock_guard lock(m_wakeMutex);
        shut = true;
    }
    m_wake.notify_all();
}

void CFlowWatchdog::end() {
    requestShut();
    // The thread wakes at once and ends; one that does not within the limit is let go.
    if (!watchdogThread.waitFor(std::chrono::milliseconds(1'000))) watchdogThread.detach();
    watchdogThread = ThreadHandle();
}

unsigned CFlowWatchdog::threadProc() {
    const bool failed = runCatchingAll(
        "CFlowWatchdog::threadProc()",
        [this] {
            for (;;) {
                {
                    // Sleep first; an end request cuts the sleep short.
                    std::unique_lock lock(m_wakeMutex);
                    m_wake.wait_for(lock, m_tick, [this] { return shut.load(); });
                }
                if (shut || tick()) return;
            }
        },
        [this](const CError &error) { message = error.what(); });
    if (failed) {
        // As a firing ends: shut first, so that a relay that sees shutFlag finds the cause.
        shut = true;
        shutFlag = true;
    }
    return 0;
}

bool CFlowWatchdog::tick() {
    if (!active) return false;
    // The count is taken once: the relay may reset the window meanwhile.
    const std::int32_t counted = ticks.fetch_add(1) + 1;
    if (counted < m_window) return false;
    // The divisor is whole seconds of the window (ticks / 10 in integer arithmetic).
    const double rate = static_cast<double>(bytes) / static_cast<double>(counted / 10);
    bytes = 0;
    ticks = 0;
    if (rate > static_cast<double>(kRateThreshold)) return false;
    char figure[64];
    std::snprintf(figure, sizeof figure, "%f", rate);
    message = std::string("ShutFlag set, flow rate is ") + figure + ", below the threshold. ";
    // shut first: a relay that sees shutFlag must find the watchdog's cause with it.
    shut = true;
    shutFlag = true;
    return true;
}

void startFlowWatchdog() {
    flowWatchdog->start();
}
void resetFlowWatchdog() {
    flowWatchdog->reset();
}
void activateFlowWatchdog() {
    flowWatchdog->activate();
}
void endFlowWatchdog() {
    flowWatchdog->end();
}

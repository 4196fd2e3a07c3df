#pragma once
// The flow-rate watchdog: stops the POP3 proxy when a session stalls. Each session has its own
// watchdog thread, which counts ticks while the relay moves data and, when a window of 600
// ticks ends at 25.0 bytes per second or less, records why, sets shutFlag and ends.

#include "platform/ProcessObject.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class CFlowWatchdog {
public:
    static constexpr std::int32_t kStartBytes = 5'000;
    static constexpr float kRateThreshold = 25.0f;

    /// `tick` and `window` (ticks per window) are seams; the product uses 100 ms and 600.
    explicit CFlowWatchdog(std::chrono::milliseconds tick = std::chrono::milliseconds(100),
                           std::int32_t window = 600);
    /// Ends the watchdog thread, if one runs.
    virtual ~CFlowWatchdog();
    CFlowWatchdog(const CFlowWatchdog &) = delete;
    CFlowWatchdog &operator=(const CFlowWatchdog &) = delete;

    std::atomic<bool> shut{false};   ///< the thread is to end, or has ended after firing
    std::atomic<bool> active{false}; ///< ticks are being counted
    std::atomic<std::int32_t> ticks{0};
    std::atomic<std::int32_t> bytes{0}; ///< raised by the relay
    /// Why the watchdog fired ("" until it first fires). Written only by the watchdog thread
    /// before it sets shutFlag; read and prefixed by the relay only after it has seen shut.
    std::string message;

    /// Adds the size of a piece that the relay moved.
    void addBytes(int count) { bytes.fetch_add(count, std::memory_order_relaxed); }

    /// bytes 5,000, ticks 0, inactive, shut clear; starts the watchdog thread.
    void start();
    /// bytes 0, ticks 0, active: a new window starts.
    void reset();
    void activate() { active = true; }
    /// Sets shut; waits at most 1,000 ms for the thread to end and lets go of it.
    void end();
    /// Sets shut and wakes the thread, without waiting for it.
    void requestShut();
    /// The watchdog thread's body. A failure inside it is logged and stops the server as a
    /// firing does, so that no session runs on unwatched. Returns 0.
    unsigned threadProc();
    /// One tick's work: counts while active and fires at the end of a low window. Returns
    /// true when the watchdog has fired (the thread is to end). Virtual for tests only: a
    /// tick that fails.
    virtual bool tick();

private:
    std::chrono::milliseconds m_tick;
    std::int32_t m_window;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    ThreadHandle watchdogThread;
};

extern ProcessObject<CFlowWatchdog> flowWatchdog;

/// The operations of the relay and the server loop on flowWatchdog.
void startFlowWatchdog();
void resetFlowWatchdog();
void activateFlowWatchdog();
void endFlowWatchdog();

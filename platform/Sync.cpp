/*
 * Both classes keep one bool under a mutex; waiters sleep on a condition variable until it flips,
 * and the waker notifies only after unlocking.
 */
#include "platform/Sync.h"

bool Semaphore::tryAcquireFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // The predicate is rechecked on each wake-up, so a spurious wake cannot take a semaphore that
    // is still held.
    if (!m_freed.wait_for(lock, limit, [this] { return !m_taken; })) return false;
    m_taken = true;
    return true;
}

void Semaphore::release() {
    {
        std::lock_guard lock(m_mutex);
        m_taken = false;
    }
    m_freed.notify_one();
}

void AutoResetEvent::set() {
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_signalled.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool AutoResetEvent::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (!m_signalled.wait_for(lock, limit, [this] { return m_set; })) return false;
    m_set = false;
    return true;
}

#pragma once
// Locks and signals shared by the threads: the re-entrant critical section, the count-1
// semaphore that callers try for a limited time, and the auto-reset event.

#include <chrono>
#include <condition_variable>
#include <mutex>

/// A re-entrant lock: the thread that holds it may take it again. Meets Lockable, so
/// std::lock_guard, std::unique_lock and std::scoped_lock work with it.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    void lock() { m_mutex.lock(); }
    /// Returns true when the lock was taken (or was already held by this thread).
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

/// A semaphore of count 1 that starts free. Not tied to a thread: any thread may release it.
class Semaphore {
public:
    Semaphore() = default;
    Semaphore(const Semaphore &) = delete;
    Semaphore &operator=(const Semaphore &) = delete;

    /// Takes the semaphore, waiting at most `limit` (0 only tries). Returns true when taken.
    bool tryAcquireFor(std::chrono::milliseconds limit);
    /// Makes the semaphore free again; releasing a free semaphore leaves it free.
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_taken = false;
};

/// A semaphore taken for a scope: given back on every way out, an exception's included.
class SemaphoreHold {
public:
    /// Tries the semaphore for at most `limit`.
    SemaphoreHold(Semaphore &semaphore, std::chrono::milliseconds limit)
        : m_semaphore(semaphore), m_taken(semaphore.tryAcquireFor(limit)) {}
    ~SemaphoreHold() {
        if (m_taken) m_semaphore.release();
    }
    SemaphoreHold(const SemaphoreHold &) = delete;
    SemaphoreHold &operator=(const SemaphoreHold &) = delete;

    /// Returns true when the semaphore was taken.
    explicit operator bool() const { return m_taken; }

private:
    Semaphore &m_semaphore;
    bool m_taken;
};

/// An event that starts unset; a successful wait resets it, so each set wakes one waiter.
class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent &) = delete;
    AutoResetEvent &operator=(const AutoResetEvent &) = delete;

    void set();
    void reset();
    /// Waits at most `limit` for the event. Returns true when it was set (and resets it),
    /// false when the time ran out.
    bool waitFor(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_signalled;
    bool m_set = false;
};

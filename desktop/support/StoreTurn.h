#pragma once
// The interface's turn on the store: storeSemaphore tried for 1 ms, given back on every way
// out of the scope that took it.

#include "proxy/SharedState.h"

#include <chrono>

class StoreTurn {
public:
    StoreTurn() : m_taken(storeSemaphore.tryAcquireFor(std::chrono::milliseconds(1))) {}
    ~StoreTurn() { release(); }
    StoreTurn(const StoreTurn &) = delete;
    StoreTurn &operator=(const StoreTurn &) = delete;

    /// Returns true while the semaphore is held.
    explicit operator bool() const { return m_taken; }

    /// Gives it back now rather than at the end of the scope.
    void release() {
        if (m_taken) storeSemaphore.release();
        m_taken = false;
    }

private:
    bool m_taken;
};

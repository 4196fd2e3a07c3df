#pragma once
// A worker thread with a handle that can be waited on with a time limit.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ThreadHandle {
public:
    /// An empty handle: no thread; running() is false and waitFor() answers true.
    ThreadHandle() = default;
    /// Starts `body` on a new thread.
    explicit ThreadHandle(std::function<void()> body);
    /// Joins the thread, waiting for it to end if it still runs: a thread is never left
    /// behind touching objects that its owner is about to destroy. An owner that must not
    /// wait (a thread blocked for good) calls detach() first. Run on the handle's own thread
    /// (a thread that drops its own handle), it detaches, as joining itself cannot end.
    ~ThreadHandle();
    ThreadHandle(ThreadHandle &&) noexcept = default;
    /// Joins the thread held so far (as the destructor does), then takes over `other`'s.
    ThreadHandle &operator=(ThreadHandle &&other) noexcept;
    ThreadHandle(const ThreadHandle &) = delete;
    ThreadHandle &operator=(const ThreadHandle &) = delete;

    /// Returns true while the thread has been started and its body has not returned.
    bool running() const;
    /// Waits at most `limit` for the body to return. Returns true when it has (or when
    /// there is no thread), false when the time ran out.
    bool waitFor(std::chrono::milliseconds limit) const;
    /// Waits for the thread to end and releases it (detaches when called on the thread
    /// itself); afterwards the handle is empty.
    void join();
    /// Lets the thread run on by itself; afterwards the handle is empty.
    void detach();
    /// Returns true when called on the thread of this handle.
    bool isCurrentThread() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

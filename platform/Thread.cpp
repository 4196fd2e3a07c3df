/*
 * Runs the body on a std::thread and records its end in a shared state of mutex, condition
 * variable and done flag, so running() and waitFor() can answer without joining. The destructor
 * and move assignment both go through join(), which detaches instead when it runs on the thread
 * itself.
 */
#include "platform/Thread.h"

ThreadHandle::ThreadHandle(std::function<void()> body) : m_state(std::make_shared<State>()) {
    // The state is shared with the thread so that a detached thread can still mark its end.
    m_thread = std::thread([state = m_state, body = std::move(body)] {
        // Its destructor sets done once body() has returned, and notify_all wakes every waitFor()
        // caller at once.
        struct MarkEnded {
            State &state;
            ~MarkEnded() {
                std::lock_guard lock(state.mutex);
                state.done = true;
                state.ended.notify_all();
            }
        } markEnded{*state};
        body();
    });
}

ThreadHandle::~ThreadHandle() {
    join();
}

ThreadHandle &ThreadHandle::operator=(ThreadHandle &&other) noexcept {
    if (this != &other) {
        join();
        m_state = std::move(other.m_state);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

bool ThreadHandle::running() const {
    if (!m_state) return false;
    std::lock_guard lock(m_state->mutex);
    return !m_state->done;
}

bool ThreadHandle::waitFor(std::chrono::milliseconds limit) const {
    if (!m_state) return true;
    std::unique_lock lock(m_state->mutex);
    return m_state->ended.wait_for(lock, limit, [this] { return m_state->done; });
}

void ThreadHandle::join() {
    if (isCurrentThread())
        m_thread.detach();
    else if (m_thread.joinable())
        m_thread.join();
    // The handle is now empty, so running() reports false and waitFor() reports true.
    m_state.reset();
}

void ThreadHandle::detach() {
    if (m_thread.joinable()) m_thread.detach();
    m_state.reset();
}

bool ThreadHandle::isCurrentThread() const {
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

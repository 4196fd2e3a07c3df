#pragma once
// Widgets belong to the GUI thread. A port call from another thread is handed over: either the
// caller waits for it (callOnGuiThread, for a dialog whose answer it needs), or it leaves its
// work in a queue and goes on (HandOverQueue with FrameTurns, for rows and counts). On the GUI
// thread itself a call runs directly (a blocking hand-over to one's own thread would deadlock).

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define VEXLO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXLO_THREAD_SANITIZER 1
#endif
#endif
#ifdef VEXLO_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

class QTimer;

// Qt's event queue orders a post before the call it runs, and a blocking call's return after
// the call, but Qt is not built with ThreadSanitizer, which therefore sees neither. In such a
// build the hand-overs tell it, each on the address of the one call it orders, so that a run is
// ordered after its own post and nothing else; elsewhere they are nothing.
#ifdef VEXLO_THREAD_SANITIZER
struct HandOver {
    static void posted(void *call) { __tsan_release(call); }
    static void taken(void *call) { __tsan_acquire(call); }
    static void returned(void *call) { __tsan_release(call); }
    static void awaited(void *call) { __tsan_acquire(call); }
};
#else
struct HandOver {
    static void posted(void *) {}
    static void taken(void *) {}
    static void returned(void *) {}
    static void awaited(void *) {}
};
#endif

/// A call on its way to another thread: each copy made on the way is posted on its own address
/// once written, and the copy that runs is taken on its address before it runs. The copy that
/// runs is the queue's, the last that the posting thread makes. It may be destroyed by either
/// thread, the one that posted it after the call.
template <typename F> class HandedOverCall {
public:
    explicit HandedOverCall(F f) : m_f(std::move(f)) { HandOver::posted(this); }
    HandedOverCall(HandedOverCall &&other) noexcept : m_f(std::move(other.m_f)) {
        HandOver::posted(this);
    }
    HandedOverCall(const HandedOverCall &other) : m_f(other.m_f) { HandOver::posted(this); }
    HandedOverCall &operator=(const HandedOverCall &) = delete;
    HandedOverCall &operator=(HandedOverCall &&) = delete;
    ~HandedOverCall() { HandOver::awaited(this); }

    void operator()() {
        HandOver::taken(this);
        m_f();
        HandOver::returned(this);
    }

private:
    F m_f;
};

/// Returns true on the thread of the application object.
inline bool onGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

/// Runs `f` on the thread of `context` and returns its result when done. When `context` goes
/// away before the call ran, the call is dropped and a default value comes back.
template <typename F> auto callOnGuiThread(QObject *context, F f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (QThread::currentThread() == context->thread()) return f();
    if constexpr (std::is_void_v<R>) {
        char call = 0;
        QMetaObject::invokeMethod(context, HandedOverCall([&] {
                                      f();
                                      HandOver::returned(&call);
                                  }),
                                  Qt::BlockingQueuedConnection);
        HandOver::awaited(&call);
    } else {
        R result{};
        QMetaObject::invokeMethod(context, HandedOverCall([&] {
                                      result = f();
                                      HandOver::returned(&result);
                                  }),
                                  Qt::BlockingQueuedConnection);
        HandOver::awaited(&result);
        return result;
    }
}

/// Runs `f` on the thread of `context` later, from its event loop, also when called there
/// (a post: the caller goes on at once).
template <typename F> void queueToGuiThread(QObject *context, F f) {
    QMetaObject::invokeMethod(context, HandedOverCall(std::move(f)), Qt::QueuedConnection);
}

/// Runs `f` on the thread of `context` without waiting; directly when already there.
template <typename F> void postToGuiThread(QObject *context, F f) {
    if (QThread::currentThread() == context->thread())
        f();
    else
        queueToGuiThread(context, std::move(f));
}

/// Items that any thread hands to the GUI thread without waiting for it. The lock guards only
/// the queue itself and is never held while anything else is done.
template <typename T> class HandOverQueue {
public:
    /// Appends an item. Returns true when the queue was empty, so that the caller asks for a
    /// turn; items that come while others wait are taken by the same turn.
    bool push(T item) {
        const std::lock_guard lock(m_lock);
        m_items.push_back(std::move(item));
        return m_items.size() == 1;
    }
    /// Takes the oldest items, at most `limit`, in the order they came.
    std::vector<T> take(std::size_t limit = std::numeric_limits<std::size_t>::max()) {
        const std::lock_guard lock(m_lock);
        const std::size_t count = std::min(limit, m_items.size());
        std::vector<T> taken(
            std::make_move_iterator(m_items.begin()),
            std::make_move_iterator(m_items.begin() + static_cast<std::ptrdiff_t>(count)));
        m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(count));
        return taken;
    }
    bool empty() const {
        const std::lock_guard lock(m_lock);
        return m_items.empty();
    }
    void clear() {
        const std::lock_guard lock(m_lock);
        m_items.clear();
    }

private:
    mutable std::mutex m_lock;
    std::deque<T> m_items;
};

/// The GUI thread's turns at work that other threads hand over: any thread asks for a turn and
/// goes on; the GUI thread runs one turn for all the asks made before it starts, a frame after
/// the first of them, so at most one turn a frame. A flood of rows thus costs one model change
/// and one repaint a frame, and what a short download hands over lands in the frame of the
/// refresh after it (which flushes the turn), with one repaint for both.
class FrameTurns {
public:
    /// The work of one turn: `all` false in a turn of the event loop, which may stop early (its
    /// share of a frame is used, a lock is busy) and return false to go on in the next frame;
    /// `all` true when the GUI thread needs everything done now.
    using Turn = std::function<bool(bool all)>;

    /// Create on the GUI thread.
    explicit FrameTurns(Turn turn, std::chrono::milliseconds frame = kFrame);
    ~FrameTurns();
    FrameTurns(const FrameTurns &) = delete;
    FrameTurns &operator=(const FrameTurns &) = delete;

    /// Any thread: asks for a turn and returns at once.
    void request();
    /// GUI thread: does the work asked for now, all of it.
    void flush();

    /// About one frame of a 60 Hz screen.
    static constexpr std::chrono::milliseconds kFrame{16};

private:
    void schedule();
    void run();

    Turn m_turn;
    std::chrono::milliseconds m_frame;
    std::unique_ptr<QTimer> m_timer;
    std::atomic<bool> m_requested{false};
};

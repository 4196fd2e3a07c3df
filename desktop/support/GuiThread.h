#pragma once
// Widgets belong to the GUI thread. A port call from another thread is handed over and its
// caller waits for it; on the GUI thread itself the call runs directly (a blocking hand-over
// to one's own thread would deadlock).

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <type_traits>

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
        QMetaObject::invokeMethod(context, std::move(f), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(context, std::move(f), Qt::BlockingQueuedConnection, &result);
        return result;
    }
}

/// Runs `f` on the thread of `context` without waiting; directly when already there.
template <typename F> void postToGuiThread(QObject *context, F f) {
    if (QThread::currentThread() == context->thread())
        f();
    else
        QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

/// Runs `f` on the thread of `context` later, from its event loop, also when called there
/// (a post: the caller goes on at once).
template <typename F> void queueToGuiThread(QObject *context, F f) {
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

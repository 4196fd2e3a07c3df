#pragma once
// Holder of one process-wide service object (the phrase lists, the Bayes filter, the store,
// ...). The holders themselves are constant-initialised globals, so no constructor runs before
// main; the program brings the objects into being explicitly, in its fixed order, from one
// place, and destroys them in the reverse order. Tests construct only the objects they use.

#include <cassert>
#include <optional>
#include <utility>

template <typename T> class ProcessObject {
public:
    constexpr ProcessObject() = default;
    ProcessObject(const ProcessObject &) = delete;
    ProcessObject &operator=(const ProcessObject &) = delete;

    /// Builds the object in place (a previous one is destroyed first).
    template <typename... Args> T &construct(Args &&...args) {
        return m_object.emplace(std::forward<Args>(args)...);
    }
    void destroy() { m_object.reset(); }

    explicit operator bool() const { return m_object.has_value(); }
    T *get() { return m_object ? &*m_object : nullptr; }
    T &operator*() {
        assert(m_object);
        return *m_object;
    }
    T *operator->() {
        assert(m_object);
        return &*m_object;
    }

private:
    std::optional<T> m_object;
};

/// Constructs a process-wide object for the life of a scope (tests, tools).
template <typename T> class ScopedProcessObject {
public:
    template <typename... Args>
    explicit ScopedProcessObject(ProcessObject<T> &holder, Args &&...args) : m_holder(holder) {
        m_holder.construct(std::forward<Args>(args)...);
    }
    ~ScopedProcessObject() { m_holder.destroy(); }
    ScopedProcessObject(const ScopedProcessObject &) = delete;
    ScopedProcessObject &operator=(const ScopedProcessObject &) = delete;

private:
    ProcessObject<T> &m_holder;
};

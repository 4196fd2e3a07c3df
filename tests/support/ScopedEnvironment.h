#pragma once
// An environment variable set (or removed) for a test's while; the old value comes back.

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnvironment {
public:
    /// Sets `name` to `value`, or removes it when `value` is null.
    ScopedEnvironment(const char *name, const char *value) : m_name(name) {
        if (const char *old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

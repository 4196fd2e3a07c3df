#pragma once
// Runs a test in a fresh, empty working folder (with its "backup" sub-folder): every data
// file of the program is a bare name in the current directory.

#include "tests/support/WaitLimit.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

class TempWorkDir {
public:
    explicit TempWorkDir(bool withBackupFolder = true);
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir &) = delete;
    TempWorkDir &operator=(const TempWorkDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }

    /// The whole content of a file of the working folder ("" when it is missing).
    static std::string readFile(const std::filesystem::path &name);
    static void writeFile(const std::filesystem::path &name, std::string_view bytes);

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

/// Waits until `done()` holds, polling every few milliseconds, at most `limit`.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = waitLimit()) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

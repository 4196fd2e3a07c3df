#pragma once
// What a Qt test program needs of its environment when it is run by hand or listed by the
// build (ctest sets both variables itself): the offscreen platform and a runtime folder.

#include <filesystem>

/// Sets QT_QPA_PLATFORM to "offscreen" and XDG_RUNTIME_DIR to a new folder of mode 0700
/// where they are unset; the folder is removed again at the end. Construct before the
/// QApplication.
class DesktopEnvironment {
public:
    DesktopEnvironment();
    ~DesktopEnvironment();
    DesktopEnvironment(const DesktopEnvironment &) = delete;
    DesktopEnvironment &operator=(const DesktopEnvironment &) = delete;

private:
    std::filesystem::path m_runtimeDir; ///< the folder made here, if any
};

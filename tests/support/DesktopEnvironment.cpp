/*
 * Prepares the environment for a Qt program: it supplies the offscreen platform and a private
 * runtime folder where they are missing, and at the end removes only a folder it made itself.
 */
#include "tests/support/DesktopEnvironment.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// An empty value counts as unset, so a variable set to "" is replaced too.
bool isUnset(const char *name) {
    const char *value = std::getenv(name);
    return !value || !*value;
}

} // namespace

DesktopEnvironment::DesktopEnvironment() {
    if (isUnset("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!isUnset("XDG_RUNTIME_DIR")) return;
    // mkdtemp makes the folder with mode 0700, as Qt wants a runtime folder.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vexlo-test-runtime-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // The folder is kept so the destructor can remove it; the path stays empty when the folder
    // came from outside.
    m_runtimeDir = pattern;
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
}

DesktopEnvironment::~DesktopEnvironment() {
    if (m_runtimeDir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_runtimeDir, ignored);
}

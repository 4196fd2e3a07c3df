/*
 * Creates a unique folder under the system temp folder, optionally with a "backup" sub-folder, and
 * makes it the process's current directory. The destructor returns to the former directory before
 * deleting the tree. readFile and writeFile resolve bare names against that directory.
 */
#include "tests/support/TempWorkDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

TempWorkDir::TempWorkDir(bool withBackupFolder) : m_previous(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the created path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    if (withBackupFolder) std::filesystem::create_directory(m_path / "backup");
    std::filesystem::current_path(m_path);
}

TempWorkDir::~TempWorkDir() {
    std::error_code ignored;
    // Errors are ignored so the destructor never throws; leaving the folder first lets remove_all
    // delete it.
    std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempWorkDir::readFile(const std::filesystem::path &name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempWorkDir::writeFile(const std::filesystem::path &name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#pragma once
// How many bytes the process has read so far, by every thread ("rchar" of /proc/self/io): a
// reader of a small fixed file that stops at its bound reads a few bytes of a file grown to
// megabytes, one that reads the file whole reads all of them.

#include <cstdint>
#include <fstream>
#include <string>

inline std::uint64_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return 0;
}

#pragma once
// The small switch files of the interface ("laccpt.bin", "Anim.bin"): one 32-bit
// little-endian integer, written whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *acceptFileName = "laccpt.bin";
inline constexpr const char *animFileName = "Anim.bin";

/// The interface's files that are saved whole through a temporary file beside them: these
/// two. The start removes what saves ended by a crash left beside these files.
std::vector<std::string> desktopSavedFiles();

/// What the start of such a file holds.
struct Int32FileContent {
    std::int32_t value = 0; ///< the first four bytes, missing bytes counting as zero
    std::size_t bytes = 0;  ///< how many of the four were there
};

/// Reads the first four bytes of the named file. Returns nothing when it cannot be opened or
/// is no regular file (which is noted in the error log).
std::optional<Int32FileContent> readInt32File(const std::string &name);

/// Creates or truncates the named file and writes the value as four bytes. Returns false
/// when it cannot be opened or written.
bool writeInt32File(const std::string &name, std::int32_t value);

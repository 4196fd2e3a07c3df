/*
 * Reads and writes the interface's one-integer files in little-endian order, and names the files
 * that are saved whole.
 */
#include "desktop/support/Int32File.h"

#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "rating/DataFile.h"

#include <algorithm>
#include <array>

std::optional<Int32FileContent> readInt32File(const std::string &name) {
    std::array<std::uint8_t, 4> field{};
    const auto bytes =
        readDataFileHead(name, field.size(), "not read, taken for a missing file", "readInt32File");
    if (!bytes) return std::nullopt;
    // Missing bytes of the four count as zero.
    Int32FileContent content;
    // A two-byte file yields bytes 2, and its value comes from those two bytes with zeros above
    // them.
    content.bytes = std::min(bytes->size(), field.size());
    std::copy_n(bytes->begin(), content.bytes, field.begin());
    content.value = static_cast<std::int32_t>(loadLe32(field.data()));
    return content;
}

bool writeInt32File(const std::string &name, std::int32_t value) {
    std::array<std::uint8_t, 4> field{};
    // The value's bit pattern is stored as it is, so -1 writes four 0xFF bytes.
    storeLe32(field.data(), static_cast<std::uint32_t>(value));
    return writeWholeFile(name, field);
}

std::vector<std::string> desktopSavedFiles() {
    return {acceptFileName, animFileName};
}

#include "desktop/support/Int32File.h"

#include <array>
#include <fstream>

std::optional<Int32FileContent> readInt32File(const std::string &name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return std::nullopt;
    std::array<unsigned char, 4> bytes{};
    file.read(reinterpret_cast<char *>(bytes.data()), bytes.size());
    Int32FileContent content;
    content.bytes = static_cast<std::size_t>(file.gcount());
    content.value =
        static_cast<std::int32_t>(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                  std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
    return content;
}

bool writeInt32File(const std::string &name, std::int32_t value) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    const auto bits = static_cast<std::uint32_t>(value);
    const std::array<char, 4> bytes{
        static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8 & 0xFF),
        static_cast<char>(bits >> 16 & 0xFF), static_cast<char>(bits >> 24 & 0xFF)};
    file.write(bytes.data(), bytes.size());
    return static_cast<bool>(file.flush());
}

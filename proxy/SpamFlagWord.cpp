#include "proxy/SpamFlagWord.h"

#include <array>
#include <cstdint>
#include <fstream>

std::string readSpamFlagWord() {
    std::ifstream in(spamFlagFileName, std::ios::binary);
    if (!in) return defaultSpamFlagWord;
    std::array<unsigned char, 4> count{};
    if (!in.read(reinterpret_cast<char *>(count.data()), count.size())) return defaultSpamFlagWord;
    const auto n =
        static_cast<std::int32_t>(std::uint32_t(count[0]) | std::uint32_t(count[1]) << 8 |
                                  std::uint32_t(count[2]) << 16 | std::uint32_t(count[3]) << 24);
    if (n < 2 || n > static_cast<std::int32_t>(maxSpamFlagLength + 1)) return defaultSpamFlagWord;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    if (!in.read(bytes.data(), n)) return defaultSpamFlagWord;
    // The n-th byte is the terminator; the word ends at the first zero byte before it.
    bytes.resize(static_cast<std::size_t>(n - 1));
    return bytes.substr(0, bytes.find('\0'));
}

bool writeSpamFlagWord(std::string_view word) {
    if (word.size() < minSpamFlagLength || word.size() > maxSpamFlagLength) return false;
    std::ofstream out(spamFlagFileName, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const auto n = static_cast<std::uint32_t>(word.size() + 1);
    const std::array<char, 4> count{static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff),
                                    static_cast<char>(n >> 16 & 0xff),
                                    static_cast<char>(n >> 24 & 0xff)};
    out.write(count.data(), count.size());
    out.write(word.data(), static_cast<std::streamsize>(word.size()));
    out.put('\0');
    return static_cast<bool>(out.flush());
}

#include "proxy/SpamFlagWord.h"

#include "platform/ByteOrder.h"
#include "platform/Files.h"

#include <cstdint>

std::string readSpamFlagWord() {
    const auto bytes = readWholeFile(spamFlagFileName);
    if (!bytes) return defaultSpamFlagWord;
    ByteReader reader(*bytes);
    const auto n = reader.le32Signed();
    if (!n || *n < 2 || *n > static_cast<std::int32_t>(maxSpamFlagLength + 1))
        return defaultSpamFlagWord;
    const auto stored = reader.take(static_cast<std::size_t>(*n));
    if (!stored) return defaultSpamFlagWord;
    // The n-th byte is the terminator; the word ends at the first zero byte before it.
    const std::string_view word(reinterpret_cast<const char *>(stored->data()), stored->size() - 1);
    return std::string(word.substr(0, word.find('\0')));
}

bool writeSpamFlagWord(std::string_view word) {
    if (word.size() < minSpamFlagLength || word.size() > maxSpamFlagLength) return false;
    ByteWriter out;
    out.le32(static_cast<std::uint32_t>(word.size() + 1)).text(word).u8(0);
    return writeWholeFile(spamFlagFileName, out.bytes());
}

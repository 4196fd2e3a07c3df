#include "proxy/SpamFlagWord.h"

#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "rating/DataFile.h"

#include <cstdint>

std::string readSpamFlagWord() {
    // The count and the longest word with its zero byte: whatever the file has grown to.
    const auto bytes =
        readDataFileHead(spamFlagFileName, 4 + maxSpamFlagLength + 1,
                         "not read, the default flag word is used", "readSpamFlagWord");
    if (!bytes) return defaultSpamFlagWord;
    ByteReader reader(*bytes);
    const auto n = reader.le32Signed();
    if (!n || *n < 2 || *n > static_cast<std::int32_t>(maxSpamFlagLength + 1))
        return defaultSpamFlagWord;
    const auto stored = reader.take(static_cast<std::size_t>(*n));
    if (!stored) return defaultSpamFlagWord;
    // The n-th byte is the terminator. A word cut short by a zero byte before it, or of one
    // character, would leave spam unmarked or barely marked: the default serves instead.
    const std::string_view word(reinterpret_cast<const char *>(stored->data()), stored->size() - 1);
    if (word.size() < minSpamFlagLength || word.find('\0') != std::string_view::npos)
        return defaultSpamFlagWord;
    return std::string(word);
}

bool writeSpamFlagWord(std::string_view word) {
    if (word.size() < minSpamFlagLength || word.size() > maxSpamFlagLength) return false;
    ByteWriter out;
    out.le32(static_cast<std::uint32_t>(word.size() + 1)).text(word).u8(0);
    return writeWholeFile(spamFlagFileName, out.bytes());
}

std::vector<std::string> proxySavedFiles() {
    return {spamFlagFileName};
}

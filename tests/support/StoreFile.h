#pragma once
// Raw access to "TWIndex.twd" for tests: offsets spelled out from the file's layout (not
// taken from the store's own constants), little-endian byte strings, and a builder of a
// sound email.

#include "store/DatabaseFile.h"

#include <cstdint>
#include <string>
#include <string_view>

class CDatabase;

namespace storefile {

inline constexpr std::uint64_t fileSize = 26'477'694;

/// Offset of folder f's slot table entry s: 5,094 + f x 4,412,100 + 4 s.
constexpr std::uint64_t indexOffset(int folder, int slot = 0) {
    return 5'094 + std::uint64_t(folder) * 4'412'100 + std::uint64_t(slot) * 4;
}
/// Offset of folder f's record of slot s: its table + 2,800 + s x 6,299.
constexpr std::uint64_t recordOffset(int folder, int slot) {
    return indexOffset(folder) + 2'800 + std::uint64_t(slot) * 6'299;
}

/// Returns `n` bytes of the file at `offset` (fewer when the file ends first).
std::string readBytes(const std::string &name, std::uint64_t offset, std::size_t n);
/// Overwrites bytes of an existing file in place.
void patchBytes(const std::string &name, std::uint64_t offset, std::string_view bytes);
/// Cuts or extends the file to `size` bytes.
void resizeFile(const std::string &name, std::uint64_t size);

/// Returns the four little-endian bytes of `value`.
std::string le32(std::int32_t value);
/// Returns the two little-endian bytes of `value`.
std::string le16(std::uint16_t value);

/// A sound email whose texts name `tag`: "from <tag>", "to <tag>", "subject <tag>",
/// text "text <tag>", dated 3 Jan 2006 9:05.
EmailSlot sampleEmail(std::string_view tag);

/// Stores `n` sound emails of that text (the rest as sampleEmail) in the folder through the
/// store, each under a newly reserved number.
void storeTexts(CDatabase &store, std::string_view folder, std::string_view text, int n);

/// Stores `email` under `number` in the folder straight through the file part, raising the
/// counter on disk past `number` when needed, under the store's lock. Returns the slot.
int putEmail(CDatabaseFile &file, int folder, int number, const EmailSlot &email);

} // namespace storefile

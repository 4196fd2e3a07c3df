#include "rating/ProbabilityMap.h"

#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "rating/DataFile.h"
#include "rating/WordCountTable.h"
#include "store/DatabaseFile.h"

#include <algorithm>
#include <bit>
#include <vector>

CProbabilityMap::CProbabilityMap(std::uint32_t modulus, std::int32_t multiplier,
                                 std::string fileName)
    : modulus(modulus), multiplier(multiplier), fileName(std::move(fileName)) {
}

std::uint32_t CProbabilityMap::hash(std::string_view text) const {
    return featureKey(text, modulus, multiplier);
}

void CProbabilityMap::set(std::uint32_t key, float probability, std::uint8_t check) {
    const auto entry = entries.insert(key, check, probability);
    if (!entry.inserted) {
        *entry.value = probability;
        return;
    }
    if (entry.keyShared) ++collisionCount;
    ++entryCount;
}

float CProbabilityMap::lookup(std::uint32_t key, std::uint8_t check) const {
    const float *found = entries.find(key, check);
    return found ? *found : 0.5f;
}

float CProbabilityMap::lookup(std::string_view text) const {
    return lookup(hash(text), checkByte(text));
}

void CProbabilityMap::clear() {
    entries.clear();
    entryCount = 0;
    collisionCount = 0;
}

bool CProbabilityMap::save() const {
    if (entryCount == 0) return true;
    ByteWriter out;
    out.reserve(kHeaderSize + kEntrySize * entries.size());
    out.le32(entryCount).le32(static_cast<std::uint32_t>(collisionCount));
    for (std::size_t i = entries.nextUsed(0); i < entries.slotCount();
         i = entries.nextUsed(i + 1)) {
        const auto &slot = entries.slot(i);
        out.le32(slot.key).le32(std::bit_cast<std::uint32_t>(slot.value)).u8(slot.check);
    }
    return writeWholeFile(fileName, out.bytes());
}

namespace {

// A build trains from the two training folders, each of at most slotsPerFolder texts of at most
// maxTextLength bytes. A word takes a letter and a separator at least, and a text of k words
// has k - 2 windows of 4 features each. A feature is kept only when counted 4 times or more,
// so at most a quarter of all counts become entries.
constexpr auto kMostWindowsOfAText = static_cast<std::size_t>(twd::maxTextLength / 2 - 2);
constexpr std::size_t kMostCounts = 2 * std::size_t{slotsPerFolder} * kMostWindowsOfAText * 4;
static_assert(CProbabilityMap::kMaxEntries == kMostCounts / 4);

} // namespace

void CProbabilityMap::load() {
    const auto bytes = readDataFile(fileName, kMaxFileSize, "model", "", "CProbabilityMap::load");
    if (!bytes) return;
    ByteReader reader(*bytes);
    const auto announced = reader.le32();
    const auto collisions = reader.le32Signed();
    // A file too short for its two counts is no model at all.
    if (!announced || !collisions) return;
    collisionCount = *collisions;
    // The count is not trusted: only complete entries that the file holds are read.
    entries.reserve(entries.size() + std::min<std::size_t>(*announced, reader.left() / kEntrySize));
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < *announced; ++i) {
        const auto key = reader.le32();
        const auto bits = reader.le32();
        const auto check = reader.u8();
        if (!key || !bits || !check) break;
        // A probability outside 0..1 (or not a number) is damage: the score would leave its
        // range. Such entries are dropped.
        const float probability = std::bit_cast<float>(*bits);
        if (!(probability >= 0.0f && probability <= 1.0f)) continue;
        entries.insertAnother(*key, *check, probability);
        ++kept;
    }
    entryCount = kept;
}

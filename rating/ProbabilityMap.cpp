#include "rating/ProbabilityMap.h"

#include "rating/WordCountTable.h"

#include <bit>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::uint32_t loadLe32(const std::uint8_t *b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

void appendLe32(std::string &out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>(value >> shift & 0xFF));
}

} // namespace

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

void CProbabilityMap::save() const {
    if (entryCount == 0) return;
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) return;
    std::string bytes;
    bytes.reserve(kHeaderSize + kEntrySize * entries.size());
    appendLe32(bytes, entryCount);
    appendLe32(bytes, static_cast<std::uint32_t>(collisionCount));
    for (std::size_t i = entries.nextUsed(0); i < entries.slotCount();
         i = entries.nextUsed(i + 1)) {
        const auto &slot = entries.slot(i);
        appendLe32(bytes, slot.key);
        appendLe32(bytes, std::bit_cast<std::uint32_t>(slot.value));
        bytes.push_back(static_cast<char>(slot.check));
    }
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CProbabilityMap::load() {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) return;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    // A file too short for its two counts is no model at all.
    if (bytes.size() < kHeaderSize) return;
    const std::uint32_t announced = loadLe32(bytes.data());
    collisionCount = static_cast<std::int32_t>(loadLe32(bytes.data() + 4));
    // The count is not trusted: only complete entries that the file holds are read.
    const std::size_t present = (bytes.size() - kHeaderSize) / kEntrySize;
    const std::size_t count = std::min<std::size_t>(announced, present);
    entries.reserve(entries.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *entry = bytes.data() + kHeaderSize + kEntrySize * i;
        entries.insertAnother(loadLe32(entry), entry[8], std::bit_cast<float>(loadLe32(entry + 4)));
    }
    entryCount = static_cast<std::uint32_t>(count);
}

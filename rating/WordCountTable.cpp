/*
 * Reduces each feature text to a key and a check byte and counts it in a FeatureTable that is
 * keyed by both. add raises occurrenceCount and, for a new entry whose key was already taken,
 * collisionCount. resetCounters zeroes the three counters but keeps the entries, while clear drops
 * the entries but keeps the counters, so a fresh table needs both calls.
 */
#include "rating/WordCountTable.h"

std::uint32_t featureKey(std::string_view text, std::uint32_t modulus, std::int32_t multiplier) {
    std::uint32_t h = 0;
    for (const char c : text) {
        // Bytes count as signed values; unsigned arithmetic gives the wrap modulo 2^32.
        const auto value = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int8_t>(static_cast<unsigned char>(c))));
        // Worked example with multiplier 41: for "ab", h is first 97, then 97 * 41 + 98 = 4075,
        // which is below the modulus, so the key is 4075. A byte 0xFF adds 2^32 - 1, which acts as
        // -1.
        h = h * static_cast<std::uint32_t>(multiplier) + value;
    }
    return h % modulus;
}

// b is 8 bits wide, so each step wraps modulo 256 before the final % 251 gives 0 to 250. "a" gives
// 97, and texts that share their first five bytes share a check byte.
std::uint8_t checkByte(std::string_view text) {
    std::uint8_t b = 0;
    for (std::size_t i = 0; i < text.size() && i < 5; ++i)
        b = static_cast<std::uint8_t>(b * 5 + static_cast<unsigned char>(text[i]));
    return static_cast<std::uint8_t>(b % 251);
}

CWordCountTable::CWordCountTable(std::uint32_t modulus, std::int32_t multiplier)
    : modulus(modulus), multiplier(multiplier) {
}

std::uint32_t CWordCountTable::hash(std::string_view text) const {
    return featureKey(text, modulus, multiplier);
}

void CWordCountTable::add(std::string_view text, std::uint8_t size) {
    // A new entry starts at count 1. An existing one with the same key and check byte only gains a
    // count.
    const std::uint8_t check = checkByte(text);
    ++occurrenceCount;
    const auto entry = entries.insert(hash(text), check, FeatureCount{1, size, check});
    if (!entry.inserted) {
        ++entry.value->count; // 16 bits: wraps past 65,535
        return;
    }
    if (entry.keyShared) ++collisionCount;
}

bool CWordCountTable::lookup(std::uint32_t key, std::uint8_t check, FeatureCount &out) const {
    const FeatureCount *found = entries.find(key, check);
    // When nothing is found, out is still overwritten, with the default {0, 1, 0}.
    out = found ? *found : FeatureCount{};
    return found != nullptr;
}

bool CWordCountTable::getNext(bool first, std::uint32_t &key, FeatureCount &out) {
    // first restarts at slot 0. Otherwise the search resumes just after the slot returned last.
    cursor = entries.nextUsed(first ? 0 : cursor + 1);
    if (cursor >= entries.slotCount()) {
        cursor = entries.slotCount();
        return false;
    }
    key = entries.slot(cursor).key;
    out = entries.slot(cursor).value;
    return true;
}

// The entries stay; only the statistics restart.
void CWordCountTable::resetCounters() {
    occurrenceCount = 0;
    messageCount = 0;
    collisionCount = 0;
}

// The counters are left as they are.
void CWordCountTable::clear() {
    entries.clear();
    cursor = 0;
}

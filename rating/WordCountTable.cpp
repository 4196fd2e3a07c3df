#include "rating/WordCountTable.h"

std::uint32_t featureKey(std::string_view text, std::uint32_t modulus, std::int32_t multiplier) {
    std::uint32_t h = 0;
    for (const char c : text) {
        // Bytes count as signed values; unsigned arithmetic gives the wrap modulo 2^32.
        const auto value = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int8_t>(static_cast<unsigned char>(c))));
        h = h * static_cast<std::uint32_t>(multiplier) + value;
    }
    return h % modulus;
}

std::uint8_t checkByte(std::string_view text) {
    std::uint8_t b = 0;
    for (std::size_t i = 0; i < text.size() && i < 5; ++i)
        b = static_cast<std::uint8_t>(b * 5 + static_cast<unsigned char>(text[i]));
    return static_cast<std::uint8_t>(b % 251);
}

CWordCountTable::CWordCountTable(std::uint32_t modulus, std::int32_t multiplier)
    : cursor(entries.end()), modulus(modulus), multiplier(multiplier) {
}

std::uint32_t CWordCountTable::hash(std::string_view text) const {
    return featureKey(text, modulus, multiplier);
}

void CWordCountTable::add(std::string_view text, std::uint8_t size) {
    const std::uint32_t key = hash(text);
    const std::uint8_t check = checkByte(text);
    ++occurrenceCount;
    const auto [first, last] = entries.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second.check == check) {
            ++it->second.count; // 16 bits: wraps past 65,535 as the stored count does
            return;
        }
    }
    if (first != last) ++collisionCount;
    entries.emplace(key, FeatureCount{1, size, check});
}

bool CWordCountTable::lookup(std::uint32_t key, std::uint8_t check, FeatureCount &out) const {
    const auto [first, last] = entries.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second.check == check) {
            out = it->second;
            return true;
        }
    }
    out = FeatureCount{};
    return false;
}

bool CWordCountTable::getNext(bool first, std::uint32_t &key, FeatureCount &out) {
    if (first)
        cursor = entries.begin();
    else if (cursor != entries.end())
        ++cursor;
    if (cursor == entries.end()) return false;
    key = cursor->first;
    out = cursor->second;
    return true;
}

void CWordCountTable::resetCounters() {
    occurrenceCount = 0;
    messageCount = 0;
    collisionCount = 0;
}

void CWordCountTable::clear() {
    entries.clear();
    cursor = entries.end();
}

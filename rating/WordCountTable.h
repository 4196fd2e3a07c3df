#pragma once
// Feature keys and the count table of one kind of training example. A feature (a word or a
// phrase of two or three words) is never stored: it is reduced to a 32-bit key and an 8-bit
// check byte, and entries sharing a key are told apart by the check byte.

#include "rating/FeatureTable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

/// The modulus and multiplier of every table of the program.
inline constexpr std::uint32_t kFeatureModulus = 1'610'612'741;
inline constexpr std::int32_t kFeatureMultiplier = 41;

/// Returns h mod `modulus` where h = h * multiplier + c over the bytes (signed) of `text`,
/// wrapping modulo 2^32; the empty text gives 0.
std::uint32_t featureKey(std::string_view text, std::uint32_t modulus, std::int32_t multiplier);
/// Returns the check byte of `text`: b = b * 5 + c over its first five bytes (8-bit), mod 251.
std::uint8_t checkByte(std::string_view text);

/// The value of one count entry.
struct FeatureCount {
    std::uint16_t count = 0;
    std::uint8_t size = 1; ///< words in the feature, 1 to 3
    std::uint8_t check = 0;

    bool operator==(const FeatureCount &) const = default;
};

class CWordCountTable {
public:
    CWordCountTable(std::uint32_t modulus, std::int32_t multiplier);

    std::uint32_t hash(std::string_view text) const;
    /// Counts one occurrence of the feature `text` of `size` words.
    void add(std::string_view text, std::uint8_t size);
    /// Returns true with the entry of (key, check); false with {0, 1, 0} when there is none.
    bool lookup(std::uint32_t key, std::uint8_t check, FeatureCount &out) const;
    /// Steps through the entries (first = true restarts). Returns false at the end. The table
    /// must not change during an iteration.
    bool getNext(bool first, std::uint32_t &key, FeatureCount &out);
    void resetCounters();
    /// Removes every entry.
    void clear();
    /// Returns the number of entries present.
    std::size_t size() const { return entries.size(); }

    std::uint32_t occurrenceCount = 0;
    std::uint32_t messageCount = 0;
    std::uint32_t collisionCount = 0;

private:
    FeatureTable<FeatureCount> entries;
    std::size_t cursor = 0;
    std::uint32_t modulus;
    std::int32_t multiplier;
};

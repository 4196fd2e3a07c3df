#pragma once
// The trained model: the spam probability of every feature a filter build kept, by key and
// check byte, saved as "MapProb.bin": int32 count, int32 collisions, then 9-byte entries
// (uint32 key, float32 probability, uint8 check byte), little-endian.

#include "rating/FeatureTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CProbabilityMap {
public:
    static constexpr std::size_t kHeaderSize = 8, kEntrySize = 9;
    /// The most entries a filter build can keep (the derivation is beside load).
    static constexpr std::size_t kMaxEntries = 3'511'200;
    /// The largest model file; a larger one is damaged.
    static constexpr std::size_t kMaxFileSize = kHeaderSize + kEntrySize * kMaxEntries;

    CProbabilityMap(std::uint32_t modulus, std::int32_t multiplier, std::string fileName);

    std::uint32_t hash(std::string_view text) const;
    /// Replaces the entry of (key, check) or inserts a new one, counting it.
    void set(std::uint32_t key, float probability, std::uint8_t check);
    /// Returns the probability of the feature `text`; 0.5 when the map does not hold it.
    float lookup(std::string_view text) const;
    /// Returns the probability of (key, check); 0.5 when absent.
    float lookup(std::uint32_t key, std::uint8_t check) const;
    /// Returns the number of entries present.
    std::size_t size() const { return entries.size(); }
    void clear();
    /// Writes the map to its file, replacing it whole. Writes nothing when entryCount is 0.
    /// Returns false, with the file as it was, when it cannot be written.
    bool save() const;
    /// Adds the entries of the file to the map. A missing file changes nothing, nor does one
    /// of more than kMaxFileSize bytes, which is noted in the error log; a file cut short gives
    /// the whole entries it holds; entries whose probability lies outside 0..1 or is not a
    /// number are dropped. entryCount is then the number of entries taken.
    void load();

    std::uint32_t entryCount = 0;
    std::int32_t collisionCount = 0;

private:
    FeatureTable<float> entries;
    std::uint32_t modulus;
    std::int32_t multiplier;
    std::string fileName;
};

#pragma once
// The reading of the rating's data files ("wlist.bin", "blist.bin", "MapProb.bin"), which are
// read whole: a file larger than any file of its kind can be is damage, not data to hold.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Returns the bytes of the named file when it is at most `maxSize` bytes long; nothing when
/// it cannot be read or is longer. A longer file is noted in the error log as longer than any
/// `kind` can be, with `kept` (what the reader keeps instead) and `where` (the reader).
std::optional<std::vector<std::uint8_t>> readDataFile(const std::string &name, std::size_t maxSize,
                                                      std::string_view kind, std::string_view kept,
                                                      std::string_view where);

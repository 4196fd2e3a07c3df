#pragma once
// The reading of the program's small data files ("wlist.bin", "blist.bin", "MapProb.bin",
// "timeData.bin", "sFlag.bin", the interface's switch files). Only a regular file holds data:
// anything else at the name (a FIFO, a device) is damage, noted and never read, since reading it
// could wait forever or never end. A file read whole that is larger than any file of its kind
// can be is damage as well, not data to hold.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Returns at most the first `limit` bytes of the named file; nothing when it cannot be read.
/// A name that holds no regular file is noted in the error log with what was found, then
/// `instead` (what the reader does instead, such as "not read, taken for a missing file"), as
/// an error of `where`.
std::optional<std::vector<std::uint8_t>> readDataFileHead(const std::string &name,
                                                          std::size_t limit,
                                                          std::string_view instead,
                                                          std::string_view where);

/// Returns the bytes of the named file when it is at most `maxSize` bytes long; nothing when
/// it cannot be read, is longer or is no regular file. A longer file is noted in the error log
/// as longer than any `kind` can be, one that is no regular file with what was found; each
/// note ends in "not loaded" and `kept` (what the reader keeps instead), as an error of `where`.
std::optional<std::vector<std::uint8_t>> readDataFile(const std::string &name, std::size_t maxSize,
                                                      std::string_view kind, std::string_view kept,
                                                      std::string_view where);

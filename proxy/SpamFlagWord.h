#pragma once
// The spam flag word that a spam message gets in its subject, kept in "sFlag.bin": a signed
// 32-bit little-endian count n (the word's length plus 1), then the word and a zero byte.

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *spamFlagFileName = "sFlag.bin";
inline constexpr const char *defaultSpamFlagWord = "*VEXLOED!*";
inline constexpr std::size_t minSpamFlagLength = 2, maxSpamFlagLength = 20;

/// Returns the stored word, or "*VEXLOED!*" when the file is missing, short, holds a count
/// outside 3 to 21, or a zero byte within the word, or is no regular file (which is noted).
std::string readSpamFlagWord();
/// Stores a word of 2 to 20 characters, replacing the file. Returns false, writing nothing,
/// for any other length or when the file cannot be opened.
bool writeSpamFlagWord(std::string_view word);

/// The proxy's files that are saved whole through a temporary file beside them: the flag
/// word's. The start removes what saves ended by a crash left beside these files.
std::vector<std::string> proxySavedFiles();

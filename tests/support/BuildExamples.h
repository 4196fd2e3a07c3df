#pragma once
// Three kinds of example for filter builds. Spam and wanted mail share no word, so a filter
// trained on four or more of each judges them surely (their three-word features get 0.99 and
// 0.0); a text of two words has no feature at all and is rated 0.5: a candidate in every
// folder, and misjudged in a bad one.

#include <string_view>

namespace examples {

inline constexpr std::string_view spam =
    "Buy cheap pills online today with big discount offer now\r\n";
inline constexpr std::string_view wanted =
    "Meeting notes for the project review are attached please read\r\n";
inline constexpr std::string_view blank = "hello there\r\n";

} // namespace examples

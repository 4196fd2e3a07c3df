#pragma once
// The C runtime's character and number reading without its locale: letters are a to z and
// A to Z only, blanks are the space and TAB to CR, digits 0 to 9. Protocol words, header
// names and file fields are ASCII, whatever language the user's desktop speaks.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

constexpr bool isAsciiDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}
/// The blanks of "%s" and "%d": space, TAB, LF, VT, FF and CR.
constexpr bool isAsciiBlank(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr char toAsciiUpper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return toAsciiUpper(x) == toAsciiUpper(y);
           });
}

/// Reads a decimal number as "%d" does: blanks, an optional sign, then at least one digit.
/// A value beyond the 32-bit range saturates at its end. Returns nothing when no digit
/// follows the blanks and the sign.
constexpr std::optional<std::int32_t> scanDecimal(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && isAsciiBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !isAsciiDigit(text[i])) return std::nullopt;
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    std::int64_t value = 0;
    for (; i < text.size() && isAsciiDigit(text[i]); ++i)
        value = std::min(value * 10 + (text[i] - '0'), limit);
    value = negative ? -value : std::min(value, limit - 1);
    return static_cast<std::int32_t>(value);
}

/// As scanDecimal, with 0 for a text that holds no number (as atoi reads it).
constexpr std::int32_t readDecimal(std::string_view text) noexcept {
    return scanDecimal(text).value_or(0);
}

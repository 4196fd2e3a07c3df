#pragma once
// The English month abbreviations of mail dates and of the store's display dates.

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 12> monthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/// "Jan" to "Dec" for 1 to 12; "Jan" for any other number.
constexpr std::string_view monthName(int month) noexcept {
    return month >= 1 && month <= 12 ? monthNames[static_cast<std::size_t>(month - 1)]
                                     : monthNames[0];
}

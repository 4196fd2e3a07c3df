/*
 * Parses the leading decimal integer of a text the way %d does, saturating at the 32-bit limits.
 */
#include "desktop/support/ScanDecimal.h"

#include <algorithm>
#include <cstdint>
#include <string>

std::optional<int> scanDecimal(const QString &text) {
    const std::string bytes = text.toStdString();
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || (bytes[i] >= '\t' && bytes[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
    if (i >= bytes.size() || bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
    long long value = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (bytes[i] - '0'), 1LL << 31);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

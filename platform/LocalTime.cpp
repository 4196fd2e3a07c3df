/*
 * Turns seconds into local calendar fields through localtime_r.
 */
#include "platform/LocalTime.h"

LocalTime localTime(std::time_t when) {
    std::tm parts{};
    // A time that localtime_r cannot convert gives the all-zero LocalTime.
    if (!localtime_r(&when, &parts)) return {};
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     parts.tm_wday};
}

LocalTime localTimeNow() {
    return localTime(currentTime());
}

std::time_t currentTime() {
    return std::time(nullptr);
}

#pragma once
// The local calendar date and clock time (in place of GetLocalTime), and the current time.

#include <cstdint>
#include <ctime>

struct LocalTime {
    int year = 0;      ///< full year, such as 2006
    int month = 0;     ///< 1 for January
    int day = 0;       ///< day of the month, 1 to 31
    int hour = 0;      ///< 0 to 23
    int minute = 0;    ///< 0 to 59
    int second = 0;    ///< 0 to 60
    int dayOfWeek = 0; ///< 0 for Sunday
};

/// Returns the local date and time of `when` (seconds since 1970-01-01 00:00 UTC).
LocalTime localTime(std::time_t when);
/// Returns the local date and time now.
LocalTime localTimeNow();
/// Returns the current time in seconds since 1970-01-01 00:00 UTC.
std::time_t currentTime();

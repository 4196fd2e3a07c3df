#pragma once
// The schedule that makes a filter build due now. Header only: it needs the rating library,
// which the test support does not link.

#include "platform/LocalTime.h"
#include "rating/FilterSchedule.h"

/// The ten schedule bytes that make a build due now: every day, at the current minute.
inline CFilterSchedule::ScheduleBytes dueNow() {
    const LocalTime now = localTimeNow();
    CFilterSchedule::ScheduleBytes bytes{1, 1, 1, 1, 1, 1, 1};
    // Hour 12 is not reduced: 0:mm is "12 PM" of the day before, 12:mm is "12 AM".
    const int hour = now.hour == 0 ? 12 : now.hour > 12 ? now.hour - 12 : now.hour;
    bytes[7] = static_cast<std::uint8_t>(hour);
    bytes[8] = static_cast<std::uint8_t>(now.minute);
    bytes[9] = now.hour == 0 || now.hour > 12 ? 1 : 0;
    return bytes;
}

#pragma once
// The filter-build schedule: the weekdays and the time of day of the automatic Bayes filter
// build, the build-now request, and the accuracy and email count of the last build, kept in
// "timeData.bin" (18 bytes: seven day flags Monday first, hour, minute, AM/PM, the accuracy as
// a little-endian float32 and the email count as a little-endian int32).

#include "platform/ProcessObject.h"

#include <array>
#include <atomic>
#include <cstdint>

inline constexpr const char *scheduleFileName = "timeData.bin";

class CFilterSchedule {
public:
    /// The ten bytes of the schedule: day flags Monday..Sunday, hour, minute, AM/PM.
    using ScheduleBytes = std::array<std::uint8_t, 10>;
    static constexpr std::size_t kFileSize = 18;
    static constexpr std::int32_t kMinutesPerWeek = 7 * 1440;
    /// The hours and minutes the panel accepts, and what stands in for one outside them (the
    /// panel's time for an unreadable file).
    static constexpr std::uint8_t kLowestHour = 1, kHighestHour = 12, kHighestMinute = 60;
    static constexpr std::uint8_t kDefaultHour = 12, kDefaultMinute = 0;

    /// build-now 0; reads the file (no day scheduled when it cannot); accuracy and count 0.
    CFilterSchedule();

    /// Reads "timeData.bin" into `bytes`, the accuracy and the email count, takes the ten
    /// bytes over and recomputes the slots. An hour outside 1..12 becomes 12 and a minute
    /// above 60 becomes 0; the first such file of the run is noted in the error log. Returns
    /// false, changing nothing, when the file cannot be opened, holds fewer than 18 bytes or is
    /// no regular file (which is noted).
    bool readFile(ScheduleBytes &bytes);
    /// Writes `bytes`, the accuracy and the email count to "timeData.bin", takes the bytes over
    /// and recomputes the slots. Returns false, changing nothing, when it cannot be opened.
    bool writeFile(const ScheduleBytes &bytes);
    /// writeFile with the object's own ten bytes.
    bool save();
    /// Returns whether a build should start now, by the local time. `requested` gets the
    /// build-now value when a request is pending, else 0.
    bool isBuildDue(std::uint8_t &requested);
    /// isBuildDue at a given local time (dayOfWeek 0 for Sunday).
    bool isBuildDueAt(std::uint8_t &requested, int dayOfWeek, int hour, int minute) const;

    /// Returns the scheduled minute of the week of day d (Sunday 0), -1 for none.
    std::int32_t slot(int dayOfWeek) const { return daySlots[static_cast<std::size_t>(dayOfWeek)]; }
    /// Returns the ten bytes in force.
    ScheduleBytes scheduleBytes() const;

    std::array<std::uint8_t, 7> dayFlags{}; ///< Monday first; non-zero: build on that day
    std::uint8_t hour = 0;                  ///< 1..12 as entered
    std::uint8_t minute = 0;                ///< 0..60 as entered
    std::uint8_t amPm = 0;                  ///< 1 PM, anything else AM
    float accuracy = 0.0f;                  ///< of the last build, 1.0 = 100 %
    std::int32_t emailCount = 0;            ///< -1: the last build could not be made
    /// The build request: set by the panel's OK, cleared when the server starts the build.
    std::atomic<std::uint8_t> buildNow{0};

private:
    void mendImpossibleTime(ScheduleBytes &bytes);
    void takeOver(const ScheduleBytes &bytes);
    void computeSlots();

    /// Minute of the week per day, Sunday first; -1 none. Read by the server thread.
    std::array<std::atomic<std::int32_t>, 7> daySlots;
    bool m_impossibleTimeNoted = false;
};

extern ProcessObject<CFilterSchedule> filterSchedule;

// The filter-build schedule "timeData.bin" as the schedule reads it at start and when its
// panel opens, the due test over the week, and the record written back.

#include "fuzz/support/FuzzTarget.h"
#include "rating/FilterSchedule.h"
#include "tests/support/TempWorkDir.h"

#include <cstring>
#include <string>

namespace {

/// The time byte as the schedule takes it: the file's when it is a time the panel allows,
/// else what stands in for it.
std::uint8_t timeTaken(std::uint8_t stored, std::uint8_t lowest, std::uint8_t highest,
                       std::uint8_t fallback) {
    return stored >= lowest && stored <= highest ? stored : fallback;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    enterFuzzWorkDir();
    const std::string_view file = asText(std::span(data, size));
    TempWorkDir::writeFile(scheduleFileName, file);

    CFilterSchedule schedule;
    CFilterSchedule::ScheduleBytes bytes{};
    const bool read = schedule.readFile(bytes);
    fuzzCheck(read == (size >= CFilterSchedule::kFileSize), "a record of 18 bytes is read whole");
    if (!read) {
        for (int day = 0; day < 7; ++day)
            fuzzCheck(schedule.slot(day) == -1, "an unread schedule has no day");
        return 0;
    }
    const std::uint8_t hour =
        timeTaken(data[7], CFilterSchedule::kLowestHour, CFilterSchedule::kHighestHour,
                  CFilterSchedule::kDefaultHour);
    const std::uint8_t minute =
        timeTaken(data[8], 0, CFilterSchedule::kHighestMinute, CFilterSchedule::kDefaultMinute);
    fuzzCheck(std::memcmp(bytes.data(), data, 7) == 0 && bytes[9] == data[9],
              "the days and AM/PM are the file's");
    fuzzCheck(bytes[7] == hour && bytes[8] == minute, "an impossible hour or minute is mended");

    // Every ticked day has its minute on that day (hour 12 PM: the next day's first hour), and
    // a build is due then: a damaged time never switches the weekly build off.
    const int minuteOfDay = (hour + (bytes[9] == 1 ? 12 : 0)) * 60 + minute;
    std::uint8_t requested = 0;
    for (int day = 0; day < 7; ++day) {
        const std::int32_t slot = schedule.slot(day);
        const bool ticked = bytes[static_cast<std::size_t>((day + 6) % 7)] != 0;
        fuzzCheck(slot == (ticked ? day * 1440 + minuteOfDay : -1),
                  "a ticked day has its slot, no other day has one");
        if (!ticked) continue;
        const std::int32_t now = slot % CFilterSchedule::kMinutesPerWeek;
        fuzzCheck(schedule.isBuildDueAt(requested, now / 1440, now % 1440 / 60, now % 60),
                  "a build is due at its scheduled minute");
        fuzzCheck(requested == 0, "no request is made up");
    }

    fuzzCheck(schedule.writeFile(bytes), "the schedule is written");
    std::string record(file.substr(0, CFilterSchedule::kFileSize));
    record[7] = static_cast<char>(hour);
    record[8] = static_cast<char>(minute);
    fuzzCheck(TempWorkDir::readFile(scheduleFileName) == record,
              "the record is written back as it was read, its time mended");
    return 0;
}

// The filter-build schedule "timeData.bin" as the schedule reads it at start and when its
// panel opens, the due test over the week, and the record written back.

#include "fuzz/support/FuzzTarget.h"
#include "rating/FilterSchedule.h"
#include "tests/support/TempWorkDir.h"

#include <cstring>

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
    fuzzCheck(std::memcmp(bytes.data(), data, bytes.size()) == 0, "the ten bytes are the file's");

    // Every scheduled minute of the week is due.
    std::uint8_t requested = 0;
    for (int day = 0; day < 7; ++day) {
        const std::int32_t slot = schedule.slot(day);
        if (slot < 0 || slot >= CFilterSchedule::kMinutesPerWeek) continue;
        fuzzCheck(schedule.isBuildDueAt(requested, slot / 1440, slot % 1440 / 60, slot % 60),
                  "a build is due at its scheduled minute");
        fuzzCheck(requested == 0, "no request is made up");
    }

    fuzzCheck(schedule.writeFile(bytes), "the schedule is written");
    fuzzCheck(TempWorkDir::readFile(scheduleFileName) == file.substr(0, CFilterSchedule::kFileSize),
              "the record is written back as it was read");
    return 0;
}

// The filter-build schedule: its minutes of the week, the due test and "timeData.bin".

#include "rating/FilterSchedule.h"
#include "tests/support/BytesRead.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace std::string_literals;
using Bytes = CFilterSchedule::ScheduleBytes;

// Day values double as the day numbers the schedule takes, Sunday 0 through Saturday 6, and as
// loop bounds over the week.
enum Day { Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

/// The ten bytes with one day ticked (Sunday 0 ... Saturday 6) at hour:minute AM or PM.
Bytes oneDay(Day day, int hour, int minute, bool pm) {
    Bytes bytes{};
    // (day + 6) % 7 moves Sunday to the last flag and every other day down one: Monday 1 goes to
    // index 0, Saturday 6 to index 5, Sunday 0 to index 6.
    bytes[(day + 6) % 7] = 1; // the flags run Monday first
    // The time is stored as given, with no range check, so tests can store impossible times on
    // purpose.
    bytes[7] = static_cast<std::uint8_t>(hour);
    bytes[8] = static_cast<std::uint8_t>(minute);
    bytes[9] = pm ? 1 : 0;
    return bytes;
}

class Schedule : public ::testing::Test {
protected:
    bool dueAt(Day day, int hour, int minute) {
        // The flag starts at 9 so that the check below proves isBuildDueAt writes it, clearing it
        // to 0 when no build was asked for.
        std::uint8_t requested = 9;
        const bool due = schedule.isBuildDueAt(requested, day, hour, minute);
        EXPECT_EQ(requested, 0);
        return due;
    }

    // Declared first so the temporary working directory exists before CFilterSchedule is built,
    // since its constructor reads "timeData.bin".
    TempWorkDir dir;
    CFilterSchedule schedule;
};

struct SlotCase {
    const char *name;
    Bytes bytes;
    Day day;
    std::int32_t slot;
};

// The slot is day × 1440 + hour × 60 + minute, plus 720 for PM, with hour 12 added as 12: Monday
// 12:00 AM is 1440 + 720 = 2160, and Friday 12:00 PM is 7200 + 720 + 720 = 8640, Saturday's
// midnight. Saturday 12:00 PM reaches 10080, one past the week's last minute, and Tuesday 3:60 PM
// is 2880 + 180 + 60 + 720.
TEST_F(Schedule, SlotIsTheMinuteOfTheWeekWithHourTwelveUnreduced) {
    const SlotCase cases[] = {
        {"monday_12_00_am_is_midday", oneDay(Monday, 12, 0, false), Monday, 2'160},
        {"friday_12_00_pm_is_saturday_midnight", oneDay(Friday, 12, 0, true), Friday, 8'640},
        {"saturday_10_00_am", oneDay(Saturday, 10, 0, false), Saturday, 9'240},
        {"saturday_12_00_pm_past_the_week", oneDay(Saturday, 12, 0, true), Saturday, 10'080},
        {"sunday_1_00_am", oneDay(Sunday, 1, 0, false), Sunday, 60},
        {"minute_60_is_the_next_hour", oneDay(Tuesday, 3, 60, true), Tuesday, 2 * 1'440 + 16 * 60},
        {"am_pm_byte_255_is_am",
         [] {
             auto b = oneDay(Monday, 9, 0, false);
             // A PM byte of 255 counts as AM, so the PM flag is not a plain nonzero test.
             b[9] = 255;
             return b;
         }(),
         Monday, 1'440 + 9 * 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // writeFile also recomputes the slots in memory, which the loop reads straight after; each
        // unticked day has slot -1.
        ASSERT_TRUE(schedule.writeFile(c.bytes));
        for (int d = Sunday; d <= Saturday; ++d)
            EXPECT_EQ(schedule.slot(d), d == c.day ? c.slot : -1) << d;
    }
}

TEST_F(Schedule, DueForSixMinutesFromTheSlot) {
    // The build is due for six minutes from the slot: with Saturday 10:00 AM ticked, 10:00 through
    // 10:05 are due, 9:59 and 10:06 are not.
    ASSERT_TRUE(schedule.writeFile(oneDay(Saturday, 10, 0, false)));
    EXPECT_FALSE(dueAt(Saturday, 9, 59));
    EXPECT_TRUE(dueAt(Saturday, 10, 0));
    EXPECT_TRUE(dueAt(Saturday, 10, 5));
    EXPECT_FALSE(dueAt(Saturday, 10, 6));
    EXPECT_FALSE(dueAt(Sunday, 10, 0));
}

TEST_F(Schedule, WindowsRunOverTheEndOfTheWeek) {
    // Saturday 11:58 PM is slot 8640 + 660 + 58 + 720 = 10078; its window 10078 to 10083 wraps
    // past 10080 into Sunday 0:00 to 0:03, so Sunday 0:04 is not due. isBuildDueAt takes a 24-hour
    // clock.
    ASSERT_TRUE(schedule.writeFile(oneDay(Saturday, 11, 58, true)));
    EXPECT_TRUE(dueAt(Saturday, 23, 58));
    EXPECT_TRUE(dueAt(Saturday, 23, 59));
    EXPECT_TRUE(dueAt(Sunday, 0, 0));
    EXPECT_TRUE(dueAt(Sunday, 0, 3));
    EXPECT_FALSE(dueAt(Sunday, 0, 4));

    // Slot 10080 lies wholly past the week, so its window is Sunday 0:00 to 0:05 and Saturday
    // 23:59 is not due.
    ASSERT_TRUE(schedule.writeFile(oneDay(Saturday, 12, 0, true)));
    EXPECT_FALSE(dueAt(Saturday, 23, 59));
    EXPECT_TRUE(dueAt(Sunday, 0, 0));
    EXPECT_TRUE(dueAt(Sunday, 0, 5));
    EXPECT_FALSE(dueAt(Sunday, 0, 6));
}

TEST_F(Schedule, RequestIsDueWhateverTheTimeAndSaysSo) {
    std::uint8_t requested = 0;
    EXPECT_FALSE(schedule.isBuildDueAt(requested, Monday, 3, 0));
    // buildNow makes a build due at any time and isBuildDueAt reports it through the flag as 1.
    schedule.buildNow = 1;
    EXPECT_TRUE(schedule.isBuildDueAt(requested, Monday, 3, 0));
    EXPECT_EQ(requested, 1);
}

TEST_F(Schedule, FileHoldsTheTenBytesTheAccuracyAndTheCount) {
    schedule.accuracy = 0.875f;
    schedule.emailCount = -1;
    // The file is 18 bytes: the ten schedule bytes, accuracy as a 4-byte little-endian float, then
    // emailCount as a 4-byte little-endian int32, so -1 is four 0xff bytes.
    ASSERT_TRUE(schedule.writeFile(Bytes{1, 0, 0, 0, 1, 0, 1, 7, 30, 1}));
    EXPECT_EQ(TempWorkDir::readFile("timeData.bin"), "\x01\x00\x00\x00\x01\x00\x01\x07\x1e\x01"s
                                                     "\x00\x00\x60\x3f"s
                                                     "\xff\xff\xff\xff"s);
}

TEST_F(Schedule, ReadsTheFileAndRecomputesTheSlots) {
    TempWorkDir::writeFile("timeData.bin", "\x00\x01\x00\x00\x00\x00\x00\x02\x05\x00"s
                                           "\x00\x00\x40\x3f"s
                                           "\x2a\x00\x00\x00"s);
    Bytes bytes{};
    ASSERT_TRUE(schedule.readFile(bytes));
    EXPECT_EQ(bytes, (Bytes{0, 1, 0, 0, 0, 0, 0, 2, 5, 0}));
    EXPECT_EQ(schedule.accuracy, 0.75f);
    EXPECT_EQ(schedule.emailCount, 42);
    EXPECT_EQ(schedule.slot(Tuesday), 2 * 1'440 + 2 * 60 + 5);
    // Building the object reads the schedule but not the figures.
    CFilterSchedule fresh;
    EXPECT_EQ(fresh.slot(Tuesday), 2 * 1'440 + 2 * 60 + 5);
    EXPECT_EQ(fresh.accuracy, 0.0f);
    EXPECT_EQ(fresh.emailCount, 0);
}

TEST_F(Schedule, ShortOrMissingFileChangesNothing) {
    ASSERT_TRUE(schedule.writeFile(oneDay(Monday, 9, 0, false)));
    // Eleven bytes, short of the 18-byte record, so readFile fails without touching its argument
    // or the slots set by the last writeFile.
    TempWorkDir::writeFile("timeData.bin", "\x01\x01\x01\x01\x01\x01\x01\x09\x00\x00\x00"s);
    // Bytes{7} sets only byte 0, the marker that readFile left the argument alone.
    Bytes bytes{7};
    EXPECT_FALSE(schedule.readFile(bytes));
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(schedule.slot(Sunday), -1);
    EXPECT_EQ(schedule.slot(Monday), 1'440 + 9 * 60);
    std::filesystem::remove("timeData.bin");
    CFilterSchedule fresh;
    for (int d = Sunday; d <= Saturday; ++d)
        EXPECT_EQ(fresh.slot(d), -1);
}

TEST_F(Schedule, SaveWritesTheScheduleInForceWithNewFigures) {
    ASSERT_TRUE(schedule.writeFile(oneDay(Friday, 4, 15, true)));
    schedule.accuracy = 1.0f;
    schedule.emailCount = 20;
    // save writes the ten bytes from the last writeFile with the figures now in memory, 1.0f and
    // 20.
    ASSERT_TRUE(schedule.save());
    EXPECT_EQ(TempWorkDir::readFile("timeData.bin"), "\x00\x00\x00\x00\x01\x00\x00\x04\x0f\x01"s
                                                     "\x00\x00\x80\x3f"s
                                                     "\x14\x00\x00\x00"s);
}

TEST_F(Schedule, SaveThatFailsPartWayKeepsTheFileAndTheScheduleInForce) {
    schedule.accuracy = 0.5f;
    schedule.emailCount = 10;
    ASSERT_TRUE(schedule.writeFile(oneDay(Friday, 4, 15, true)));
    const std::string before = TempWorkDir::readFile("timeData.bin");
    schedule.accuracy = 1.0f;
    schedule.emailCount = 20;
    {
        // The disk fills up 10 bytes into the record.
        const FileSizeLimit limit(10);
        // Under the limit both save and writeFile fail, and neither changes the file on disk nor
        // the slots in memory.
        EXPECT_FALSE(schedule.save());
        EXPECT_FALSE(schedule.writeFile(oneDay(Monday, 9, 0, false)));
    }
    EXPECT_EQ(TempWorkDir::readFile("timeData.bin"), before);
    EXPECT_EQ(schedule.slot(Friday), 5 * 1'440 + 16 * 60 + 15) << "the schedule in force stays";
    EXPECT_EQ(schedule.slot(Monday), -1);
    EXPECT_EQ(schedule.accuracy, 1.0f) << "the new figures stay in memory only";
}

TEST_F(Schedule, GrownFileIsReadOnlyAsFarAsTheRecord) {
    ASSERT_TRUE(schedule.writeFile(oneDay(Monday, 9, 0, false)));
    // resize_file pads the file with zeros to 16 MiB behind the record.
    std::filesystem::resize_file("timeData.bin", 16 << 20);
    const std::uint64_t before = bytesReadByProcess();
    Bytes bytes{};
    ASSERT_TRUE(schedule.readFile(bytes));
    EXPECT_LT(bytesReadByProcess() - before, 64u << 10) << "of a file of 16 MiB";
    EXPECT_EQ(bytes, oneDay(Monday, 9, 0, false));
}

struct TimeCase {
    const char *name;
    std::uint8_t hour, minute; // as stored
    std::uint8_t hourUsed, minuteUsed;
};

// Each field is replaced on its own: an hour outside 1 to 12 becomes 12 and a minute above 60
// becomes 0, so hour 0 minute 30 gives 12:30 while 12:60 is kept.
TEST_F(Schedule, ImpossibleTimeTakesTheDefaultOfItsFieldAndIsNotedOnce) {
    const TimeCase cases[] = {
        {"hour_244_minute_225", 244, 225, 12, 0},
        {"hour_0", 0, 30, 12, 30},
        {"hour_13", 13, 0, 12, 0},
        {"minute_61", 9, 61, 9, 0},
        {"hour_12_minute_60_fit", 12, 60, 12, 60},
    };
    for (const TimeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("ErrorLog.txt");
        Bytes stored = oneDay(Wednesday, c.hour, c.minute, false);
        // Eight zero bytes after the ten complete the 18-byte record.
        TempWorkDir::writeFile("timeData.bin",
                               std::string(stored.begin(), stored.end()) + std::string(8, '\0'));

        // The constructor and the readFile below both read the file, yet the log must hold the
        // note once.
        CFilterSchedule read; // reads the file at start
        Bytes bytes{};
        ASSERT_TRUE(read.readFile(bytes)); // and again, as the panel does
        EXPECT_EQ(bytes, oneDay(Wednesday, c.hourUsed, c.minuteUsed, false));
        const std::int32_t slot = 3 * 1'440 + c.hourUsed * 60 + c.minuteUsed;
        EXPECT_EQ(read.slot(Wednesday), slot);
        std::uint8_t requested = 0;
        // The slot is split back into day, 24-hour hour and minute: 12:60 AM gives slot % 1440 =
        // 780, so hour 13, minute 0.
        EXPECT_TRUE(read.isBuildDueAt(requested, slot / 1'440, slot % 1'440 / 60, slot % 60))
            << "the weekly build stays on";

        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        const bool fits = c.hour == c.hourUsed && c.minute == c.minuteUsed;
        const std::string noted =
            "Error: Impossible build time in \"timeData.bin\" (hour " + std::to_string(c.hour) +
            ", minute " + std::to_string(c.minute) + "): hour " + std::to_string(c.hourUsed) +
            ", minute " + std::to_string(c.minuteUsed) + " used in CFilterSchedule::readFile\r\n";
        EXPECT_EQ(log.find(noted) != std::string::npos, !fits) << log;
        // find and rfind agree only when the text occurs at most once, both giving npos when it is
        // absent.
        EXPECT_EQ(log.find("Impossible build time") == log.rfind("Impossible build time"), true)
            << "noted once: " << log;
    }
}

} // namespace

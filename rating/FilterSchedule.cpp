#include "rating/FilterSchedule.h"

#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "rating/DataFile.h"
#include "store/Error.h"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

ProcessObject<CFilterSchedule> filterSchedule;

namespace {

/// Where the accuracy and the email count stand in the file, behind the ten schedule bytes.
constexpr std::size_t kAccuracyOffset = 10, kEmailCountOffset = 14;
/// The hour and the minute among the ten bytes.
constexpr std::size_t kHourByte = 7, kMinuteByte = 8;

// The day flags run Monday first, the slots Sunday first.
constexpr int flagOfWeekday(int dayOfWeek) {
    return (dayOfWeek + 6) % 7;
}

} // namespace

CFilterSchedule::CFilterSchedule() {
    for (auto &s : daySlots)
        s = -1;
    ScheduleBytes scratch{};
    readFile(scratch);
    // The stored figures stay in the file; the panel reads them again when it opens.
    accuracy = 0.0f;
    emailCount = 0;
}

bool CFilterSchedule::readFile(ScheduleBytes &bytes) {
    const auto raw =
        readDataFileHead(scheduleFileName, kFileSize, "not read, taken for a missing file",
                         "CFilterSchedule::readFile");
    // A short file is taken for a missing one: the rest of the program expects all 18 bytes.
    if (!raw || raw->size() < kFileSize) return false;
    std::memcpy(bytes.data(), raw->data(), bytes.size());
    mendImpossibleTime(bytes);
    accuracy = std::bit_cast<float>(loadLe32(raw->data() + kAccuracyOffset));
    emailCount = static_cast<std::int32_t>(loadLe32(raw->data() + kEmailCountOffset));
    takeOver(bytes);
    return true;
}

bool CFilterSchedule::writeFile(const ScheduleBytes &bytes) {
    std::array<std::uint8_t, kFileSize> raw{};
    std::memcpy(raw.data(), bytes.data(), bytes.size());
    storeLe32(raw.data() + kAccuracyOffset, std::bit_cast<std::uint32_t>(accuracy));
    storeLe32(raw.data() + kEmailCountOffset, static_cast<std::uint32_t>(emailCount));
    if (!writeWholeFile(scheduleFileName, raw)) return false;
    takeOver(bytes);
    return true;
}

bool CFilterSchedule::save() {
    return writeFile(scheduleBytes());
}

CFilterSchedule::ScheduleBytes CFilterSchedule::scheduleBytes() const {
    ScheduleBytes bytes{};
    std::memcpy(bytes.data(), dayFlags.data(), dayFlags.size());
    bytes[kHourByte] = hour;
    bytes[kMinuteByte] = minute;
    bytes[9] = amPm;
    return bytes;
}

void CFilterSchedule::mendImpossibleTime(ScheduleBytes &bytes) {
    const std::uint8_t storedHour = bytes[kHourByte], storedMinute = bytes[kMinuteByte];
    const bool hourFits = storedHour >= kLowestHour && storedHour <= kHighestHour;
    const bool minuteFits = storedMinute <= kHighestMinute;
    if (hourFits && minuteFits) return;
    // A time the panel never stores can lie beyond every day (hour 244), and the ticked days
    // would never be due: the weekly build off, unseen. Each impossible field takes what the
    // panel shows for an unreadable file.
    if (!hourFits) bytes[kHourByte] = kDefaultHour;
    if (!minuteFits) bytes[kMinuteByte] = kDefaultMinute;
    if (std::exchange(m_impossibleTimeNoted, true)) return;
    const std::string message = "Impossible build time in \"" + std::string(scheduleFileName) +
                                "\" (hour " + std::to_string(storedHour) + ", minute " +
                                std::to_string(storedMinute) + "): hour " +
                                std::to_string(bytes[kHourByte]) + ", minute " +
                                std::to_string(bytes[kMinuteByte]) + " used";
    [[maybe_unused]] const CError logged(message, "CFilterSchedule::readFile", __LINE__,
                                         sourceFileName(__FILE__));
}

void CFilterSchedule::takeOver(const ScheduleBytes &bytes) {
    std::memcpy(dayFlags.data(), bytes.data(), dayFlags.size());
    hour = bytes[kHourByte];
    minute = bytes[kMinuteByte];
    amPm = bytes[9];
    computeSlots();
}

void CFilterSchedule::computeSlots() {
    for (auto &s : daySlots)
        s = -1;
    // Hour 12 is not reduced: 12 AM is midday and 12 PM the first hour of the next day.
    const int minuteOfDay = (hour + (amPm == 1 ? 12 : 0)) * 60 + minute;
    for (int day = 0; day < 7; ++day)
        if (dayFlags[static_cast<std::size_t>(flagOfWeekday(day))] != 0)
            daySlots[static_cast<std::size_t>(day)] = day * 1440 + minuteOfDay;
}

bool CFilterSchedule::isBuildDue(std::uint8_t &requested) {
    const LocalTime now = localTimeNow();
    return isBuildDueAt(requested, now.dayOfWeek, now.hour, now.minute);
}

bool CFilterSchedule::isBuildDueAt(std::uint8_t &requested, int dayOfWeek, int hourNow,
                                   int minuteNow) const {
    if (const std::uint8_t pending = buildNow; pending != 0) {
        requested = pending;
        return true;
    }
    requested = 0;
    const int now = dayOfWeek * 1440 + hourNow * 60 + minuteNow;
    for (const auto &s : daySlots) {
        const int t = s;
        if (t == -1) continue;
        // A window that runs over the end of the week ends in the first minutes of Sunday.
        if ((now - t >= 0 && now - t <= 5) ||
            (now + kMinutesPerWeek - t >= 0 && now + kMinutesPerWeek - t <= 5))
            return true;
    }
    return false;
}

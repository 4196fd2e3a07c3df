/*
 * Implements the email store's operations on top of CDatabaseFile, each holding the re-entrant
 * databaseLock for its whole run. Operations built from other operations (cleanAllFolders,
 * moveEmails, duplicateEmail, the limits) take the lock and a FileHold first, so the nested calls
 * lock again on the same thread and share one descriptor. A file failure goes through raise, which
 * drops this operation's hold before throwing CError. Folder sweeps free unsound records while
 * listing the sound ones, and the resulting rows, counts and warnings reach the views only after
 * the sweep's lock scope ends.
 */
#include "store/Database.h"

#include "platform/LocalTime.h"
#include "store/Error.h"
#include "store/MonthNames.h"

#include <cstdio>
#include <mutex>
#include <optional>

// It must be re-entrant because nested operations here lock it again on the thread that already
// holds it. Each lock_guard or StoreLock gives back only its own hold.
CriticalSection databaseLock;
ProcessObject<CDatabase> theDatabase;

namespace {

constexpr std::string_view cantOpenDatabase = "Can't Open Database";
constexpr std::string_view cantOpenDatabaseFile = "Can't Open Database File";
constexpr std::string_view trashFolder = "trashA";

using StoreLock = std::unique_lock<CriticalSection>;

/// Releases this operation's hold on the lock, then reports: the CError writes the error log
/// as it is built.
[[noreturn]] void raise(StoreLock &lock, std::string_view message, std::string_view where,
                        int line) {
    lock.unlock();
    throw CError(message, where, line, sourceFileName(__FILE__));
}

// A record is sound when the counter has already handed out its number and its text length fits.
// With counter 10, number 10 is unsound, and so is any text length of 0 or above
// twd::maxTextLength.
bool isSound(int number, int counter, int textLength) {
    return number >= 0 && number < counter && textLength >= 1 && textLength <= twd::maxTextLength;
}

HeaderRow makeHeaderRow(int number, const EmailSlot &email) {
    // snprintf cuts a result longer than the 64 bytes instead of overrunning the buffer.
    char dateTime[64];
    // The hour unpadded, the minute always of two digits: 9:05.
    std::snprintf(dateTime, sizeof dateTime, "%d %s %d, %d:%02d", email.day,
                  monthName(email.month).data(), email.year, email.hour, email.minute);
    return {email.from, email.subject,          dateTime,
            email.to,   std::to_string(number), std::to_string(email.receiveTime)};
}

/// The warning after cleaning, shown once the lock is released.
void warnDeleted(int deleted) {
    // Zero deleted shows no box.
    if (deleted == 1)
        showTimedBox("WARNING: Had to delete a corrupted email!");
    else if (deleted > 1)
        showTimedBox("WARNING: Had to delete corrupted emails!");
}

} // namespace

CDatabase::CDatabase() = default;
CDatabase::~CDatabase() = default;

void CDatabase::getPOP3Settings(POP3Settings &settings) {
    StoreLock lock(databaseLock);
    // The read fails when the file cannot be opened or the settings bytes lie beyond its end.
    if (!readPOP3Settings(settings))
        raise(lock, cantOpenDatabaseFile, "CDatabase::getPOP3Settings", __LINE__);
}

void CDatabase::setPOP3Settings(const POP3Settings &settings) {
    StoreLock lock(databaseLock);
    if (!writePOP3Settings(settings))
        raise(lock, cantOpenDatabaseFile, "CDatabase::setPOP3Settings", __LINE__);
}

void CDatabase::getTarnwickState(std::uint8_t &state) {
    StoreLock lock(databaseLock);
    if (!readState(state)) raise(lock, cantOpenDatabase, "CDatabase::getTarnwickState", __LINE__);
}

void CDatabase::setTarnwickState(std::uint8_t state) {
    StoreLock lock(databaseLock);
    if (!writeState(state)) raise(lock, cantOpenDatabase, "CDatabase::setTarnwickState", __LINE__);
}

int CDatabase::getNewEmailNumber() {
    StoreLock lock(databaseLock);
    const FileHold hold(*this); // one open of the file for the whole operation
    // nextEmailNumber reads the counter and stores it plus one, both through the held descriptor.
    // It gives -1 when either step fails or when the counter is negative or at INT32_MAX.
    const int number = nextEmailNumber();
    if (number == -1) raise(lock, cantOpenDatabase, "CDatabase::getNewEmailNumber", __LINE__);
    return number;
}

bool CDatabase::getEmailHeader(int number, std::string_view folder, EmailSlot &email) {
    StoreLock lock(databaseLock);
    // A name that is not in folderNames falls back to FOLDER_NEWA.
    const int folderNumber = getFolderNumber(folder);
    const int slot = findSlot(folderNumber, number);
    // An absent number returns false without reading the file.
    if (slot == -1) return false;
    if (!readRecord(folderNumber, slot, email))
        raise(lock, cantOpenDatabase, "CDatabase::getEmailHeader", __LINE__);
    return true;
}

bool CDatabase::setEmailHeader(int number, std::string_view folder, const EmailSlot &email) {
    StoreLock lock(databaseLock);
    const FileHold hold(*this); // one open of the file for the whole operation
    const int folderNumber = getFolderNumber(folder);
    // addToFolder writes the number into the folder's on-disk slot table before the record is
    // written. It gives -1 when no slot is free or the table write is refused.
    const int slot = addToFolder(folderNumber, number);
    if (slot == -1) raise(lock, cantOpenDatabase, "CDatabase::setEmailHeader", __LINE__);
    if (!writeRecord(folderNumber, slot, email)) {
        // Leave no slot behind that names a record never written.
        freeSlot(folderNumber, slot);
        raise(lock, cantOpenDatabase, "CDatabase::setEmailHeader", __LINE__);
    }
    return true;
}

bool CDatabase::deleteEmailHeader(int number, std::string_view folder) {
    StoreLock lock(databaseLock);
    const int folderNumber = getFolderNumber(folder);
    const int slot = findSlot(folderNumber, number);
    if (slot == -1) return false;
    if (!freeSlot(folderNumber, slot))
        raise(lock, cantOpenDatabase, "CDatabase::deleteEmailHeader", __LINE__);
    return true;
}

bool CDatabase::getNextEmailText(int &position, std::string_view folder, std::string &text) {
    StoreLock lock(databaseLock);
    const int folderNumber = getFolderNumber(folder);
    int slot = 0;
    int number = 0;
    // position indexes the folder's number-sorted list, not email numbers, so 0 is the smallest
    // number held.
    if (!getNthEntry(folderNumber, position, slot, number)) return false;
    int textLength = 0;
    if (!readText(folderNumber, slot, text, textLength))
        raise(lock, cantOpenDatabase, "CDatabase::getNextEmailText", __LINE__);
    // The position advances only after a good read, so a throw leaves it where it was.
    ++position;
    return true;
}

std::string CDatabase::countEmails(std::string_view folder, int &count) {
    // A plain lock_guard is enough because nothing here raises. The count comes from the in-memory
    // slot table, not from the file.
    std::lock_guard lock(databaseLock);
    count = countUsedSlots(getFolderNumber(folder));
    return std::to_string(count);
}

int CDatabase::sweepFolder(std::string_view folder, std::string_view where, FolderRows *kept,
                           std::uint64_t since) {
    StoreLock lock(databaseLock);
    const FileHold hold(*this); // one open of the file for the whole operation
    const int folderNumber = getFolderNumber(folder);
    const int counter = readEmailCounter();
    if (counter == -1) raise(lock, cantOpenDatabase, where, __LINE__);
    int deleted = 0;
    int slot = 0;
    int number = 0;
    // Each entry is visited once: n grows only past a kept record, while a freed record leaves the
    // sorted list and shortens it.
    for (int n = 0; getNthEntry(folderNumber, n, slot, number);) {
        // Without kept, nothing counts as changed. markChanged stamps are never 0, so since 0
        // marks every slot as changed.
        const bool changed = kept && slotChange(folderNumber, slot) > since;
        // A text length the memo already knows spares the header read. The header is read only
        // when a row is wanted or the length is unknown, and the length read is then memoised.
        std::optional<std::int32_t> textLength = knownTextLength(folderNumber, slot);
        EmailSlot email;
        if (changed || !textLength) {
            if (!readHeader(folderNumber, slot, email))
                raise(lock, cantOpenDatabase, where, __LINE__);
            noteTextLength(folderNumber, slot, email.textLength);
            textLength = email.textLength;
        }
        // email holds a read header whenever changed is true, because changed forces the read
        // above.
        if (isSound(number, counter, *textLength)) {
            if (kept) {
                kept->entries.push_back({number, slot, changed});
                if (changed) kept->rows.push_back(makeHeaderRow(number, email));
            }
            ++n;
            continue;
        }
        // The next pair moves into position n.
        if (!freeSlot(folderNumber, slot)) raise(lock, cantOpenDatabase, where, __LINE__);
        ++deleted;
    }
    // asOf is taken after this sweep's own frees have advanced the change count.
    if (kept) kept->asOf = changeCount();
    return deleted;
}

int CDatabase::cleanEmailHeaders(std::string_view folder) {
    return sweepFolder(folder, "CDatabase::cleanEmailHeaders", nullptr, 0);
}

void CDatabase::cleanAllFolders() {
    int deleted = 0;
    {
        std::lock_guard lock(databaseLock);
        const FileHold hold(*this); // one open of the file for the whole operation
        // cleanEmailHeaders locks again on this thread and shares the held descriptor.
        for (const std::string_view folder : folderNames)
            deleted += cleanEmailHeaders(folder);
    }
    // The call sits outside the block, so the lock and the FileHold are gone before the box is
    // shown.
    warnDeleted(deleted);
}

bool CDatabase::loadEmailHeaders(std::string_view folder) {
    // since 0 asks for the rows of every sound email.
    return loadFolderRows(folder, 0, [](const FolderRows &found) {
        for (const HeaderRow &row : found.rows)
            theHeadersView->addHeaderRow(row);
    });
}

bool CDatabase::loadFolderRows(std::string_view folder, std::uint64_t since,
                               const std::function<void(const FolderRows &)> &take) {
    FolderRows found;
    // The message list's load of a folder, whichever way its rows go: its failures say so.
    const int deleted = sweepFolder(folder, "CDatabase::loadEmailHeaders", &found, since);
    // take, the count refresh and the warning all run after sweepFolder has given back its hold on
    // the lock.
    take(found);
    theFoldersView->updateFolderCounts();
    warnDeleted(deleted);
    return true;
}

void CDatabase::moveEmail(int number, std::string_view source, std::string_view target,
                          const EmailSlot &email) {
    StoreLock lock(databaseLock);
    const int from = getFolderNumber(source);
    const int to = getFolderNumber(target);
    // The source slot is looked up first. An absent number gives -1, which freeSlot refuses, so
    // the target copy is undone and CError is raised.
    const int sourceSlot = findSlot(from, number);
    // The target entry and record come first and the source is freed last, so at every failure
    // point the email is still in the source.
    const int slot = addToFolder(to, number);
    if (slot == -1) raise(lock, cantOpenDatabase, "CDatabase::setEmailHeader", __LINE__);
    if (!writeRecord(to, slot, email)) {
        freeSlot(to, slot);
        raise(lock, cantOpenDatabase, "CDatabase::setEmailHeader", __LINE__);
    }
    if (!freeSlot(from, sourceSlot)) {
        // Never in both folders: the new copy goes again and the email stays where it was
        // (a file that refuses this write as well keeps both, but loses nothing).
        freeSlot(to, slot);
        raise(lock, cantOpenDatabase, "CDatabase::deleteEmailHeader", __LINE__);
    }
}

bool CDatabase::moveEmails(std::string_view source, std::string_view target,
                           std::span<const int> numbers) {
    std::lock_guard lock(databaseLock);
    const FileHold hold(*this); // one open of the file for the whole operation
    // The counter is read once and serves the soundness test of every listed email.
    const int counter = readEmailCounter();
    if (counter == -1) return false;
    for (const int number : numbers) {
        EmailSlot email;
        // Numbers the source does not hold are passed over.
        if (!getEmailHeader(number, source, email)) continue;
        if (isSound(number, counter, email.textLength))
            moveEmail(number, source, target, email);
        else
            deleteEmailHeader(number, source); // an unsound email is dropped, not moved
    }
    return true;
}

bool CDatabase::duplicateEmail(std::string_view folder, int number, int &newNumber, int &stamp) {
    std::lock_guard lock(databaseLock);
    const FileHold hold(*this); // one open of the file for the whole operation
    EmailSlot email;
    if (!getEmailHeader(number, folder, email)) return false;
    // The number is reserved under the same lock as the read and the store, so no other thread can
    // take it in between.
    const int reserved = nextEmailNumber();
    if (reserved == -1) return false;
    newNumber = reserved;
    // receiveTime is stored as a signed 32-bit field, so the time is cut to int.
    stamp = static_cast<int>(currentTime());
    email.receiveTime = stamp;
    // setEmailHeader raises CError itself on a full folder or a refused write, so its result needs
    // no test.
    setEmailHeader(newNumber, folder, email);
    return true;
}

bool CDatabase::deleteFromTrash(std::span<const int> numbers) {
    std::lock_guard lock(databaseLock);
    const FileHold hold(*this); // one open of the file for the whole operation
    for (const int number : numbers)
        deleteEmailHeader(number, trashFolder);
    return true;
}

bool CDatabase::limitFolder(std::string_view folder) {
    std::lock_guard lock(databaseLock);
    const FileHold hold(*this); // one open of the file for the whole operation
    int count = 0;
    // The count is the number of used slots, taken from memory.
    countEmails(folder, count);
    if (count <= folderKeepLimit) return false;
    const int folderNumber = getFolderNumber(folder);
    // The loop moves count - 600 emails; for example, 605 held gives five moves. Position 0 is
    // taken each turn because every move removes the smallest number from the sorted list.
    for (int i = count - folderKeepLimit; i > 0; --i) {
        int slot = 0;
        int number = 0;
        EmailSlot email;
        // The loop stops early when the list runs out or the smallest email's header cannot be
        // found.
        if (!getNthEntry(folderNumber, 0, slot, number) || !getEmailHeader(number, folder, email))
            break;
        moveEmail(number, folder, trashFolder, email);
    }
    return true;
}

bool CDatabase::limitTrash() {
    std::lock_guard lock(databaseLock);
    const FileHold hold(*this); // one open of the file for the whole operation
    int count = 0;
    countEmails(trashFolder, count);
    if (count <= folderKeepLimit) return false;
    const int folderNumber = getFolderNumber(trashFolder);
    // Each deletion removes position 0 from the sorted list, so the next smallest number is in
    // place for the next turn.
    for (int i = count - folderKeepLimit; i > 0; --i) {
        int slot = 0;
        int number = 0;
        if (!getNthEntry(folderNumber, 0, slot, number)) break;
        deleteEmailHeader(number, trashFolder);
    }
    return true;
}

#pragma once
// The email store: the one object through which the program reads and writes "TWIndex.twd".
// Every operation holds `databaseLock` from entry to exit and calls nothing that waits for
// another lock or thread while holding it; rows, counts and warnings for the interface are
// handed over after the lock is released. Failures of the file raise a CError (already
// logged to "ErrorLog.txt") naming the operation.

#include "platform/ProcessObject.h"
#include "platform/Sync.h"
#include "store/DatabaseFile.h"
#include "store/UiPorts.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// A folder as the message list shows it, from one sweep of the store.
struct FolderRows {
    struct Entry {
        std::int32_t number;
        std::int32_t slot;
        bool changed; ///< its slot changed after the count asked for: its row is in `rows`
    };
    std::vector<Entry> entries;  ///< every sound email, in ascending number order
    std::vector<HeaderRow> rows; ///< the rows of the changed entries, in the same order
    std::uint64_t asOf = 0;      ///< the change count of the sweep, to ask what changed since
};

class CDatabase : public CDatabaseFile {
public:
    /// Opens or creates the file and loads the six folders. A file that cannot be opened
    /// is not reported here; the first operation that needs it raises the CError.
    CDatabase();
    ~CDatabase() override;

    /// Reads the POP3 settings. Throws CError "Can't Open Database File".
    void getPOP3Settings(POP3Settings &settings);
    /// Stores the POP3 settings. Throws CError "Can't Open Database File".
    void setPOP3Settings(const POP3Settings &settings);
    /// Reads the state byte (TarnwickState bits). Throws CError "Can't Open Database".
    void getTarnwickState(std::uint8_t &state);
    /// Stores the state byte. Throws CError "Can't Open Database".
    void setTarnwickState(std::uint8_t state);
    /// Returns a newly reserved email number. Throws CError "Can't Open Database".
    int getNewEmailNumber();

    /// Reads the email of that number in the folder, its text cut to 4,999 bytes. Returns
    /// false when the folder holds no such number. Throws CError when it cannot be read.
    bool getEmailHeader(int number, std::string_view folder, EmailSlot &email);
    /// Stores the email under that number in the folder's first free slot. Returns true.
    /// Throws CError when the folder is full or the file cannot be written.
    bool setEmailHeader(int number, std::string_view folder, const EmailSlot &email);
    /// Frees the email's slot. Returns false when the folder holds no such number. Throws
    /// CError when the file cannot be written.
    bool deleteEmailHeader(int number, std::string_view folder);
    /// Gives the text of the email at `position` in number order and advances the position.
    /// Returns false after the last email. Throws CError when it cannot be read.
    bool getNextEmailText(int &position, std::string_view folder, std::string &text);
    /// Gives the number of emails of the folder in `count`. Returns it as decimal text.
    std::string countEmails(std::string_view folder, int &count);

    /// Deletes the folder's unsound records. Returns how many. Throws CError.
    int cleanEmailHeaders(std::string_view folder);
    /// Cleans the six folders; warns through showTimedBox when any record was deleted.
    void cleanAllFolders();
    /// Deletes the folder's unsound records and hands one HeaderRow per sound email, in
    /// number order, to the message list; then refreshes the folder counts and warns when
    /// records were deleted. Returns true. Throws CError.
    bool loadEmailHeaders(std::string_view folder);
    /// As loadEmailHeaders, but hands the folder to `take` in place of the message list: every
    /// sound email, with the rows only of those whose slot changed after the change count
    /// `since` (of all for 0). A list that keeps the rows it was last given, by email number
    /// and slot, thus reads only what changed. Returns true. Throws CError.
    bool loadFolderRows(std::string_view folder, std::uint64_t since,
                        const std::function<void(const FolderRows &)> &take);
    /// Moves the listed emails in list order; unsound ones are dropped, numbers the source
    /// does not hold are passed over. Returns false (nothing changed) only when the counter
    /// cannot be read. A full target or a refused write raises CError: the emails moved
    /// before stay moved, the one in hand stays in the source, none is in both folders.
    bool moveEmails(std::string_view source, std::string_view target, std::span<const int> numbers);
    /// Stores a copy of the email in the same folder under a newly reserved number, stamped
    /// with the current time. Returns false when the folder holds no such number or no number
    /// can be reserved.
    bool duplicateEmail(std::string_view folder, int number, int &newNumber, int &stamp);
    /// Deletes the listed emails from "trashA", passing over those it does not hold. Returns
    /// true.
    bool deleteFromTrash(std::span<const int> numbers);
    /// While the folder holds more than 600 emails, moves the one with the smallest number to
    /// "trashA". Returns true when it moved any.
    bool limitFolder(std::string_view folder);
    /// While "trashA" holds more than 600 emails, deletes the one with the smallest number.
    /// Returns true when it deleted any.
    bool limitTrash();

private:
    /// Moves one email that the source holds into the target's first free slot. Throws
    /// CError when the file refuses a write; the email is then still in the source and not
    /// in the target.
    void moveEmail(int number, std::string_view source, std::string_view target,
                   const EmailSlot &email);
    /// Frees the folder's unsound records. With `kept`, also lists the sound ones, with the
    /// rows of those whose slot changed after `since`. Returns how many were freed. A record
    /// whose text length the store knows is not read again for its soundness.
    int sweepFolder(std::string_view folder, std::string_view where, FolderRows *kept,
                    std::uint64_t since);
};

/// The re-entrant lock of the store.
extern CriticalSection databaseLock;

/// The one store of the process, built by the application at start and destroyed at exit.
extern ProcessObject<CDatabase> theDatabase;

/// The largest number of emails the new folder and the trash keep.
inline constexpr int folderKeepLimit = 600;

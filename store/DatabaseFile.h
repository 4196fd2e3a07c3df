#pragma once
// The file-level part of the email store: "TWIndex.twd", a file of fixed layout (settings,
// name server, six folders of 700 slots), and the folders' slot tables kept in memory.
// Every operation opens the file by name, reads or writes a few fields in place and closes
// it again. Operations report failure by their result (false, or -1) and never throw.

#include "platform/Files.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

/// A folder's number in the file. The names by which the program asks for a folder are
/// `folderNames`.
enum FolderIndex : std::int32_t {
    FOLDER_NEWA = 0,
    FOLDER_GOODA = 1,
    FOLDER_BADA = 2,
    FOLDER_GOODB = 3,
    FOLDER_BADB = 4,
    FOLDER_TRASHA = 5,
};
inline constexpr int folderCount = 6;
inline constexpr int slotsPerFolder = 700;
inline constexpr std::array<std::string_view, folderCount> folderNames = {
    "newA", "goodA", "badA", "goodB", "badB", "trashA"};

/// The saved program state byte: which filters are on.
enum TarnwickState : std::uint8_t {
    STATE_BAYES = 0x01,
    STATE_DNSBL1 = 0x02,
    STATE_DNSBL2 = 0x04,
};

/// The POP3 server and the local port, kept at offsets 5 to 93.
struct POP3Settings {
    bool useName = true;                    ///< the server is given by name
    std::string serverName;                 ///< at most 79 characters are stored
    std::array<std::uint8_t, 4> serverIp{}; ///< in dotted order
    int pop3Port = 0;                       ///< unsigned 16 bits on disk
    int localPort = 0;                      ///< unsigned 16 bits on disk
};

/// One stored email: its 299-byte stored header and the text.
struct EmailSlot {
    std::string from;    ///< at most 79 characters are stored
    std::string to;      ///< at most 79 characters are stored
    std::string subject; ///< at most 119 characters are stored
    std::uint8_t day = 0;
    std::uint8_t month = 0; ///< 1 for January
    int year = 0;           ///< unsigned 16 bits on disk
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::int32_t headerSize = 0;
    std::int32_t textLength = 0;  ///< 1 to 5,020 in a sound record
    std::int32_t receiveTime = 0; ///< seconds since 1970-01-01 00:00 UTC
    std::uint8_t flag = 0;
    std::string text; ///< the first textLength bytes are stored
};

/// The layout of "TWIndex.twd".
namespace twd {
inline constexpr std::size_t settingsSize = 94;
inline constexpr std::size_t reservedSize = 5'000;
inline constexpr std::size_t indexTableSize = 2'800;
inline constexpr std::size_t recordHeadSize = 299;
inline constexpr std::size_t recordTextSize = 6'000;
inline constexpr std::size_t recordSize = recordHeadSize + recordTextSize;
inline constexpr std::size_t folderBlockSize = indexTableSize + slotsPerFolder * recordSize;
inline constexpr std::size_t fileSize = settingsSize + reservedSize + folderCount * folderBlockSize;
static_assert(folderBlockSize == 4'412'100);
static_assert(fileSize == 26'477'694);

/// Offsets in the settings area.
inline constexpr std::size_t counterOffset = 0, stateOffset = 4, useNameOffset = 5,
                             serverNameOffset = 6, serverNameSize = 80, serverIpOffset = 86,
                             pop3PortOffset = 90, localPortOffset = 92, nameServerOffset = 94;
/// Offsets and widths of the fields of a record's stored header; the text follows it.
inline constexpr std::size_t fromOffset = 0, fromSize = 80, toOffset = 80, toSize = 80,
                             subjectOffset = 160, subjectSize = 120, dayOffset = 280,
                             monthOffset = 281, yearOffset = 282, hourOffset = 284,
                             minuteOffset = 285, headerSizeOffset = 286, textLengthOffset = 290,
                             receiveTimeOffset = 294, flagOffset = 298, textOffset = 299;
static_assert(toOffset == fromOffset + fromSize && subjectOffset == toOffset + toSize &&
              dayOffset == subjectOffset + subjectSize && textOffset == recordHeadSize);
/// The longest text a sound record holds, and the longest readRecord hands back.
inline constexpr std::int32_t maxTextLength = 5'020, maxRecordText = 4'999;
} // namespace twd

/// How often a store has touched its file since it was built.
struct StoreIoCount {
    std::uint64_t opens = 0;  ///< opens of "TWIndex.twd"
    std::uint64_t reads = 0;  ///< positioned reads
    std::uint64_t writes = 0; ///< positioned writes
};

/// The placeholder server name of a new file.
inline constexpr std::string_view defaultServerName = "pop.example.com";

class CDatabaseFile {
public:
    /// Opens "TWIndex.twd" in the working folder, creating it with default settings when it
    /// is missing, and loads the six slot tables. A file that cannot be opened (nor created)
    /// leaves every folder empty; each later file operation then fails.
    CDatabaseFile();
    virtual ~CDatabaseFile();
    CDatabaseFile(const CDatabaseFile &) = delete;
    CDatabaseFile &operator=(const CDatabaseFile &) = delete;

    /// Returns true when the file could be opened or was missing and has been written at full
    /// size with default settings (its space reserved). An existing file shorter than the
    /// layout is extended once to full size, the missing slot tables free, and that is logged
    /// in "ErrorLog.txt". An existing file that cannot be opened is never replaced; one that
    /// is no regular file (a FIFO, a device) is not opened, and that is logged.
    bool createFile();
    /// Stores the default POP3 settings. Returns false when the file cannot be written.
    bool writeDefaultSettings();
    /// Reads the folder's 700 slot entries into `slotIndex` (and rebuilds its sorted list when
    /// `rebuild`). Returns false, leaving memory as it was, when the table cannot be read
    /// whole.
    bool loadFolderIndex(int folder, bool rebuild);
    /// Rebuilds the folder's sorted list from `slotIndex`. Returns true.
    bool rebuildSortedIndex(int folder);

    /// Returns the number of used slots of the folder (memory only).
    int countUsedSlots(int folder) const;
    /// Gives the slot and number of the folder's n-th smallest number. Returns false when
    /// n is out of range (memory only).
    bool getNthEntry(int folder, int n, int &slot, int &number) const;
    /// Returns the slot that holds `number` in the folder, -1 when none does (memory only).
    int findSlot(int folder, int number) const;
    /// Returns the folder of an exact name of `folderNames`; any other name gives FOLDER_NEWA.
    static FolderIndex getFolderNumber(std::string_view name);

    /// Returns the email counter, -1 when it cannot be read. Safe without the database lock.
    int readEmailCounter() const;
    /// Reserves a number: returns the counter and stores it plus 1; -1 (counter unchanged)
    /// when the file cannot be read or written.
    int nextEmailNumber();
    /// Returns false when the state byte cannot be read.
    bool readState(std::uint8_t &state) const;
    /// Returns false when the state byte cannot be written.
    bool writeState(std::uint8_t state);
    /// Returns false when the settings cannot be read; `settings` is then unchanged.
    bool readPOP3Settings(POP3Settings &settings) const;
    /// Stores the settings: the name cut to 79 characters and zero-filled, the ports as 16
    /// bits. Returns false when the file cannot be written.
    bool writePOP3Settings(const POP3Settings &settings);
    /// Gives the four bytes at offset 94. Safe without the database lock.
    bool readNameServerIP(std::array<std::uint8_t, 4> &address) const;
    /// Stores four bytes at offset 94. Safe without the database lock.
    bool writeNameServerIP(const std::array<std::uint8_t, 4> &address);

    /// Reads the whole record of a slot; the text is cut to at most 4,999 bytes and
    /// `textLength` gives the length handed back. Returns false when it cannot be read.
    bool readRecord(int folder, int slot, EmailSlot &email) const;
    /// Reads the stored header only (`text` is left as it is).
    bool readHeader(int folder, int slot, EmailSlot &email) const;
    /// Reads the text of a slot, bounded to 0..5,020 bytes, and its length.
    bool readText(int folder, int slot, std::string &text, int &textLength) const;
    /// Writes the stored header and the first textLength (0..6,000) bytes of the text; text
    /// bytes missing from `email.text` are written as zeros. Returns false on failure.
    bool writeRecord(int folder, int slot, const EmailSlot &email);
    /// Puts the number into the folder's first free slot. Returns the slot, -1 when the file
    /// cannot be written or the folder is full (nothing changes then).
    int addToFolder(int folder, int number);
    /// Frees a used slot (its record bytes stay in the file). Returns false, changing
    /// nothing, when the file cannot be written.
    bool freeSlot(int folder, int slot);

    /// The opens, reads and writes of the file so far (for tests and benchmarks). Any thread.
    StoreIoCount ioCount() const;

    /// The change count of the process's stores: it grows whenever a slot of any of them
    /// takes a number, is freed or has its record written, and when a store is built. A slot
    /// whose count is at most one taken earlier has not changed since (memory only).
    static std::uint64_t changeCount();
    /// The change count of a slot's last change; every slot of a new store has the count of
    /// its construction (memory only).
    std::uint64_t slotChange(int folder, int slot) const;

protected:
    /// Keeps "TWIndex.twd" open for the calling thread while it lives, so that a store
    /// operation of many reads and writes opens the file once. Take it only with
    /// databaseLock held; an inner hold shares the outer one's descriptor. Callers on other
    /// threads (those that may call without the lock) still open the file for themselves.
    class FileHold {
    public:
        explicit FileHold(const CDatabaseFile &store);
        ~FileHold();
        FileHold(const FileHold &) = delete;
        FileHold &operator=(const FileHold &) = delete;

    private:
        const CDatabaseFile &m_store;
        bool m_outer = false;
        int m_fd = -1;
    };

    /// (email number, slot) in ascending number order; equal numbers by slot.
    using SortedEntry = std::pair<std::int32_t, std::int32_t>;

    std::array<std::array<std::int32_t, slotsPerFolder>, folderCount> slotIndex;
    std::array<std::vector<SortedEntry>, folderCount> sortedIndex;
    /// The text length a slot's record holds as this store last read or wrote it, so that
    /// cleaning need not read it again: while the store runs, the file is its own. Nothing
    /// when unknown. Called with the database lock held.
    std::optional<std::int32_t> knownTextLength(int folder, int slot) const;
    void noteTextLength(int folder, int slot, std::int32_t textLength);

    std::string fileName;
    std::int32_t folderBlockSize;
    std::int32_t recordHeadSize;
    std::int32_t recordTextSize;
    std::int32_t indexTableSize;
    std::int32_t settingsSize;
    std::int32_t reservedSize;

private:
    class TwdFile;
    /// The descriptor of the current FileHold and the thread that holds it.
    struct HeldFile {
        int fd = -1;
        bool writable = false;
        std::uint64_t size = 0;
        std::atomic<std::thread::id> owner;
    };
    mutable HeldFile m_held;
    /// Counted by every thread that touches the file, the lock-free callers included.
    mutable std::atomic<std::uint64_t> m_opens{0}, m_reads{0}, m_writes{0};
    /// What the store knows of each slot without reading the file.
    struct SlotMemo {
        std::uint64_t changed = 0;
        std::optional<std::int32_t> textLength;
    };
    std::array<std::array<SlotMemo, slotsPerFolder>, folderCount> m_memo;

    /// Records a change of the slot: its number, or the bytes of its record.
    void markChanged(int folder, int slot);

    /// Opens "TWIndex.twd" with these open flags (close-on-exec added), counted, when it is a
    /// regular file; -1 otherwise, with `other`, when given, saying what stands there.
    int openFile(int flags, std::optional<NotRegularFile> *other = nullptr) const;
    /// Extends a file shorter than the layout to its full size as a new file would hold
    /// the missing part (free slot tables), keeping the bytes it has; logs that it did.
    void extendShortFile(std::uint64_t size);
    /// Reserves the file's full size and writes what a new file holds from `from` on.
    bool fillLayout(int fd, std::uint64_t from) const;
    std::uint64_t indexOffset(int folder, int slot) const;
    std::uint64_t recordOffset(int folder, int slot) const;
};

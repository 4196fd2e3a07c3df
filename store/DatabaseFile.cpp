#include "store/DatabaseFile.h"

#include "platform/ByteOrder.h"
#include "store/Error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::int32_t freeEntry = -1;

/// The change count of all stores of the process (CDatabaseFile::changeCount).
std::atomic<std::uint64_t> storeChanges{0};

std::uint64_t nextChange() {
    return storeChanges.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t loadLe32Signed(const std::uint8_t *b) {
    return static_cast<std::int32_t>(loadLe32(b));
}

void storeLe32Signed(std::uint8_t *b, std::int32_t value) {
    storeLe32(b, static_cast<std::uint32_t>(value));
}

/// A text field: up to its first NUL, never beyond its width.
std::string loadText(const std::uint8_t *b, std::size_t width) {
    const auto *end = std::find(b, b + width, std::uint8_t{0});
    return {reinterpret_cast<const char *>(b), static_cast<std::size_t>(end - b)};
}

/// A text field cut to width - 1 characters, NUL-terminated and zero-filled.
void storeText(std::uint8_t *b, std::size_t width, std::string_view text) {
    const std::size_t n = std::min(text.size(), width - 1);
    std::copy_n(text.data(), n, b);
    std::fill(b + n, b + width, std::uint8_t{0});
}

} // namespace

/// "TWIndex.twd" opened for one operation, or the descriptor of the calling thread's
/// FileHold. Reads and writes must lie wholly inside the file as it is: a file that is
/// shorter than its layout fails those operations as an unopened file does.
class CDatabaseFile::TwdFile {
public:
    enum class Mode { Read, ReadWrite };
    TwdFile(const CDatabaseFile &store, Mode mode) : m_store(store) {
        const HeldFile &held = store.m_held;
        // The owner first: only the holder's own thread may look at the held fields.
        if (held.owner == std::this_thread::get_id() && held.fd >= 0 &&
            (mode == Mode::Read || held.writable)) {
            m_fd = held.fd;
            m_size = held.size;
            m_owned = false;
            return;
        }
        m_fd = store.openFile(mode == Mode::Read ? O_RDONLY : O_RDWR);
        m_size = sizeOf(m_fd);
    }
    ~TwdFile() {
        if (m_owned && m_fd >= 0) ::close(m_fd);
    }
    TwdFile(const TwdFile &) = delete;
    TwdFile &operator=(const TwdFile &) = delete;

    explicit operator bool() const { return m_fd >= 0; }

    static std::uint64_t sizeOf(int fd) {
        struct stat info {};
        return fd >= 0 && ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }

    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const {
        return holds(offset, out.size()) &&
               transferAll(offset, out.size(), [&](std::size_t done, std::uint64_t at) {
                   m_store.m_reads.fetch_add(1, std::memory_order_relaxed);
                   return ::pread(m_fd, out.data() + done, out.size() - done,
                                  static_cast<off_t>(at));
               });
    }

    bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        return holds(offset, bytes.size()) &&
               transferAll(offset, bytes.size(), [&](std::size_t done, std::uint64_t at) {
                   m_store.m_writes.fetch_add(1, std::memory_order_relaxed);
                   return ::pwrite(m_fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(at));
               });
    }

private:
    /// Repeats a positioned read or write until `length` bytes have moved.
    template <typename Step>
    static bool transferAll(std::uint64_t offset, std::size_t length, Step step) {
        for (std::size_t done = 0; done < length;) {
            const ssize_t n = step(done, offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool holds(std::uint64_t offset, std::size_t length) const {
        return m_fd >= 0 && offset <= m_size && length <= m_size - offset;
    }

    const CDatabaseFile &m_store;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_owned = true;
};

CDatabaseFile::FileHold::FileHold(const CDatabaseFile &store) : m_store(store) {
    HeldFile &held = m_store.m_held;
    // An operation inside another one shares its descriptor.
    if (held.owner == std::this_thread::get_id()) return;
    m_fd = store.openFile(O_RDWR);
    held.writable = m_fd >= 0;
    if (m_fd < 0) m_fd = store.openFile(O_RDONLY);
    held.fd = m_fd;
    held.size = TwdFile::sizeOf(m_fd);
    held.owner = std::this_thread::get_id();
    m_outer = true;
}

CDatabaseFile::FileHold::~FileHold() {
    if (!m_outer) return;
    // Only the owner mark is given back: a store operation that has released the lock on its
    // way out (to report a failure) may meet the next holder here, whose fields these are.
    auto me = std::this_thread::get_id();
    m_store.m_held.owner.compare_exchange_strong(me, std::thread::id());
    if (m_fd >= 0) ::close(m_fd);
}

namespace {

/// Position of a settings field in the settings read from `useName` on.
constexpr std::size_t settingsAt(std::size_t offset) {
    return offset - twd::useNameOffset;
}

/// The settings as they are stored from `useName` on.
std::array<std::uint8_t, twd::settingsSize - twd::useNameOffset>
composeSettings(const POP3Settings &settings) {
    std::array<std::uint8_t, twd::settingsSize - twd::useNameOffset> b;
    b[0] = settings.useName ? 1 : 0;
    storeText(b.data() + settingsAt(twd::serverNameOffset), twd::serverNameSize,
              settings.serverName);
    std::copy_n(settings.serverIp.begin(), 4, b.data() + settingsAt(twd::serverIpOffset));
    storeLe16(b.data() + settingsAt(twd::pop3PortOffset),
              static_cast<std::uint16_t>(settings.pop3Port));
    storeLe16(b.data() + settingsAt(twd::localPortOffset),
              static_cast<std::uint16_t>(settings.localPort));
    return b;
}

POP3Settings defaultSettings() {
    return {true, std::string(defaultServerName), {0, 0, 0, 0}, 110, 1070};
}

bool validFolder(int folder) {
    return folder >= 0 && folder < folderCount;
}
bool validSlot(int slot) {
    return slot >= 0 && slot < slotsPerFolder;
}

/// The 299-byte stored header, field by field.
void parseHeader(std::span<const std::uint8_t, twd::recordHeadSize> b, EmailSlot &email) {
    email.from = loadText(b.data() + twd::fromOffset, twd::fromSize);
    email.to = loadText(b.data() + twd::toOffset, twd::toSize);
    email.subject = loadText(b.data() + twd::subjectOffset, twd::subjectSize);
    email.day = b[twd::dayOffset];
    email.month = b[twd::monthOffset];
    email.year = loadLe16(b.data() + twd::yearOffset);
    email.hour = b[twd::hourOffset];
    email.minute = b[twd::minuteOffset];
    email.headerSize = loadLe32Signed(b.data() + twd::headerSizeOffset);
    email.textLength = loadLe32Signed(b.data() + twd::textLengthOffset);
    email.receiveTime = loadLe32Signed(b.data() + twd::receiveTimeOffset);
    email.flag = b[twd::flagOffset];
}

/// The stored header and the first `textLength` bytes of the text, field by field.
std::vector<std::uint8_t> composeRecord(const EmailSlot &email, std::size_t textLength) {
    std::vector<std::uint8_t> b(twd::recordHeadSize + textLength, 0);
    storeText(b.data() + twd::fromOffset, twd::fromSize, email.from);
    storeText(b.data() + twd::toOffset, twd::toSize, email.to);
    storeText(b.data() + twd::subjectOffset, twd::subjectSize, email.subject);
    b[twd::dayOffset] = email.day;
    b[twd::monthOffset] = email.month;
    storeLe16(b.data() + twd::yearOffset, static_cast<std::uint16_t>(email.year));
    b[twd::hourOffset] = email.hour;
    b[twd::minuteOffset] = email.minute;
    storeLe32Signed(b.data() + twd::headerSizeOffset, email.headerSize);
    storeLe32Signed(b.data() + twd::textLengthOffset, email.textLength);
    storeLe32Signed(b.data() + twd::receiveTimeOffset, email.receiveTime);
    b[twd::flagOffset] = email.flag;
    std::copy_n(email.text.data(), std::min(textLength, email.text.size()),
                b.data() + twd::textOffset);
    return b;
}

} // namespace

CDatabaseFile::CDatabaseFile()
    : fileName("TWIndex.twd"), folderBlockSize(twd::folderBlockSize),
      recordHeadSize(twd::recordHeadSize), recordTextSize(twd::recordTextSize),
      indexTableSize(twd::indexTableSize), settingsSize(twd::settingsSize),
      reservedSize(twd::reservedSize) {
    for (auto &row : slotIndex)
        row.fill(freeEntry);
    // Nothing that was learnt of another store holds for this one.
    const std::uint64_t built = nextChange();
    for (auto &folder : m_memo)
        for (SlotMemo &memo : folder)
            memo.changed = built;
    createFile();
    for (int folder = 0; folder < folderCount; ++folder)
        loadFolderIndex(folder, true);
}

// Out of line, as the constructor: holders of the store (ProcessObject) then build and destroy
// it through two calls instead of inlining every member.
CDatabaseFile::~CDatabaseFile() = default;

int CDatabaseFile::openFile(int flags, std::optional<NotRegularFile> *other) const {
    m_opens.fetch_add(1, std::memory_order_relaxed);
    // Only a regular file is opened: a FIFO or a device would block the reader or feed it
    // nothing.
    return openRegularFile(fileName, flags, other);
}

std::uint64_t CDatabaseFile::changeCount() {
    return storeChanges.load(std::memory_order_relaxed);
}

std::uint64_t CDatabaseFile::slotChange(int folder, int slot) const {
    return validFolder(folder) && validSlot(slot) ? m_memo[folder][slot].changed : changeCount();
}

std::optional<std::int32_t> CDatabaseFile::knownTextLength(int folder, int slot) const {
    if (!validFolder(folder) || !validSlot(slot)) return std::nullopt;
    return m_memo[folder][slot].textLength;
}

void CDatabaseFile::noteTextLength(int folder, int slot, std::int32_t textLength) {
    if (validFolder(folder) && validSlot(slot)) m_memo[folder][slot].textLength = textLength;
}

void CDatabaseFile::markChanged(int folder, int slot) {
    m_memo[folder][slot].changed = nextChange();
}

StoreIoCount CDatabaseFile::ioCount() const {
    return {m_opens.load(std::memory_order_relaxed), m_reads.load(std::memory_order_relaxed),
            m_writes.load(std::memory_order_relaxed)};
}

std::uint64_t CDatabaseFile::indexOffset(int folder, int slot) const {
    return std::uint64_t(settingsSize) + std::uint64_t(reservedSize) +
           std::uint64_t(folder) * std::uint64_t(folderBlockSize) + std::uint64_t(slot) * 4;
}

std::uint64_t CDatabaseFile::recordOffset(int folder, int slot) const {
    return indexOffset(folder, 0) + std::uint64_t(indexTableSize) +
           std::uint64_t(slot) * std::uint64_t(recordHeadSize + recordTextSize);
}

bool CDatabaseFile::createFile() {
    std::optional<NotRegularFile> other;
    const int existing = openFile(O_RDONLY, &other);
    if (other) {
        // Nor is a new store made in its place: whatever stands there is the user's.
        [[maybe_unused]] const CError logged(
            notRegularText(fileName, *other) + "; not used, every folder stays empty",
            "CDatabaseFile::createFile", __LINE__, sourceFileName(__FILE__));
        return false;
    }
    if (existing >= 0) {
        const std::uint64_t size = TwdFile::sizeOf(existing);
        ::close(existing);
        // A file cut short would fail every operation on its missing part, delivery included.
        if (size < twd::fileSize) extendShortFile(size);
        return true;
    }
    // Only a missing file is created: one that exists but cannot be read (its permissions,
    // another program) is not emptied, and its emails stay there for a later start.
    const int fd = openFile(O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) return false;
    // A new store holds the user's mail: it is the user's alone, and writable, whatever the
    // umask. A file system without modes refuses this; the file stays as it was made.
    ::fchmod(fd, 0600);
    bool written = fillLayout(fd, 0);
    written = (::close(fd) == 0) && written;
    return written && writeDefaultSettings();
}

void CDatabaseFile::extendShortFile(std::uint64_t size) {
    const int fd = openFile(O_RDWR);
    if (fd < 0) return; // a short file that cannot be written is used as it is
    bool extended = fillLayout(fd, size);
    extended = (::close(fd) == 0) && extended;
    if (!extended) return;
    [[maybe_unused]] const CError logged(
        fileName + " was " + std::to_string(size) +
            " bytes long, shorter than its layout; extended with empty folder slots",
        "CDatabaseFile::createFile", __LINE__, sourceFileName(__FILE__));
}

bool CDatabaseFile::fillLayout(int fd, std::uint64_t from) const {
    // Space reserved now cannot run out later, when a store write would fail for it. The
    // reserved bytes read as zeros, as the bytes of a file extended by truncation do.
    const off_t length = static_cast<off_t>(twd::fileSize - from);
    if (::posix_fallocate(fd, static_cast<off_t>(from), length) != 0 &&
        ::ftruncate(fd, static_cast<off_t>(twd::fileSize)) != 0)
        return false;
    // What a new file holds that is not zero: the default settings and the free slot tables.
    const auto writeFrom = [&](std::uint64_t start, std::span<const std::uint8_t> bytes) {
        if (from >= start + bytes.size()) return true;
        const std::uint64_t skip = from > start ? from - start : 0;
        const auto rest = bytes.subspan(static_cast<std::size_t>(skip));
        m_writes.fetch_add(1, std::memory_order_relaxed);
        return ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(start + skip)) ==
               static_cast<ssize_t>(rest.size());
    };
    std::array<std::uint8_t, twd::settingsSize> settings{};
    const auto defaults = composeSettings(defaultSettings());
    std::copy(defaults.begin(), defaults.end(), settings.begin() + twd::useNameOffset);
    if (!writeFrom(0, settings)) return false;
    const std::vector<std::uint8_t> freeTable(twd::indexTableSize, 0xFF);
    for (int folder = 0; folder < folderCount; ++folder)
        if (!writeFrom(indexOffset(folder, 0), freeTable)) return false;
    return true;
}

bool CDatabaseFile::writeDefaultSettings() {
    return writePOP3Settings(defaultSettings());
}

bool CDatabaseFile::loadFolderIndex(int folder, bool rebuild) {
    if (!validFolder(folder)) return false;
    std::array<std::uint8_t, twd::indexTableSize> table;
    if (!TwdFile(*this, TwdFile::Mode::Read).read(indexOffset(folder, 0), table)) return false;
    for (int slot = 0; slot < slotsPerFolder; ++slot) {
        slotIndex[folder][slot] = loadLe32Signed(table.data() + 4 * slot);
        markChanged(folder, slot);
        m_memo[folder][slot].textLength.reset();
    }
    if (rebuild) rebuildSortedIndex(folder);
    return true;
}

bool CDatabaseFile::rebuildSortedIndex(int folder) {
    auto &list = sortedIndex[folder];
    list.clear();
    for (int slot = 0; slot < slotsPerFolder; ++slot)
        if (slotIndex[folder][slot] != freeEntry) list.emplace_back(slotIndex[folder][slot], slot);
    // By number, and by slot among equal numbers, which a damaged table may repeat.
    std::sort(list.begin(), list.end());
    return true;
}

int CDatabaseFile::countUsedSlots(int folder) const {
    if (!validFolder(folder)) return 0;
    return static_cast<int>(std::count_if(slotIndex[folder].begin(), slotIndex[folder].end(),
                                          [](std::int32_t n) { return n != freeEntry; }));
}

bool CDatabaseFile::getNthEntry(int folder, int n, int &slot, int &number) const {
    if (!validFolder(folder) || n < 0 || static_cast<std::size_t>(n) >= sortedIndex[folder].size())
        return false;
    number = sortedIndex[folder][n].first;
    slot = sortedIndex[folder][n].second;
    return true;
}

int CDatabaseFile::findSlot(int folder, int number) const {
    if (!validFolder(folder)) return -1;
    const auto &list = sortedIndex[folder];
    const auto found = std::lower_bound(list.begin(), list.end(), SortedEntry{number, INT32_MIN});
    return found != list.end() && found->first == number ? found->second : -1;
}

FolderIndex CDatabaseFile::getFolderNumber(std::string_view name) {
    const auto found = std::find(folderNames.begin(), folderNames.end(), name);
    return found == folderNames.end() ? FOLDER_NEWA
                                      : static_cast<FolderIndex>(found - folderNames.begin());
}

int CDatabaseFile::readEmailCounter() const {
    std::array<std::uint8_t, 4> bytes;
    if (!TwdFile(*this, TwdFile::Mode::Read).read(twd::counterOffset, bytes)) return -1;
    return loadLe32Signed(bytes.data());
}

int CDatabaseFile::nextEmailNumber() {
    const int counter = readEmailCounter();
    // A damaged counter that is negative or at the top of the range has no number to give
    // that could ever be sound; handing it out would also overflow the counter.
    if (counter < 0 || counter == INT32_MAX) return -1;
    std::array<std::uint8_t, 4> bytes;
    storeLe32Signed(bytes.data(), counter + 1);
    if (!TwdFile(*this, TwdFile::Mode::ReadWrite).write(twd::counterOffset, bytes)) return -1;
    return counter;
}

bool CDatabaseFile::readState(std::uint8_t &state) const {
    std::array<std::uint8_t, 1> byte;
    if (!TwdFile(*this, TwdFile::Mode::Read).read(twd::stateOffset, byte)) return false;
    state = byte[0];
    return true;
}

bool CDatabaseFile::writeState(std::uint8_t state) {
    const std::array<std::uint8_t, 1> byte{state};
    return TwdFile(*this, TwdFile::Mode::ReadWrite).write(twd::stateOffset, byte);
}

bool CDatabaseFile::readPOP3Settings(POP3Settings &settings) const {
    std::array<std::uint8_t, twd::settingsSize - twd::useNameOffset> b;
    if (!TwdFile(*this, TwdFile::Mode::Read).read(twd::useNameOffset, b)) return false;
    settings.useName = b[0] == 1;
    settings.serverName =
        loadText(b.data() + settingsAt(twd::serverNameOffset), twd::serverNameSize);
    std::copy_n(b.data() + settingsAt(twd::serverIpOffset), 4, settings.serverIp.begin());
    settings.pop3Port = loadLe16(b.data() + settingsAt(twd::pop3PortOffset));
    settings.localPort = loadLe16(b.data() + settingsAt(twd::localPortOffset));
    return true;
}

bool CDatabaseFile::writePOP3Settings(const POP3Settings &settings) {
    return TwdFile(*this, TwdFile::Mode::ReadWrite)
        .write(twd::useNameOffset, composeSettings(settings));
}

bool CDatabaseFile::readNameServerIP(std::array<std::uint8_t, 4> &address) const {
    std::array<std::uint8_t, 4> bytes;
    if (!TwdFile(*this, TwdFile::Mode::Read).read(twd::nameServerOffset, bytes)) return false;
    address = bytes;
    return true;
}

bool CDatabaseFile::writeNameServerIP(const std::array<std::uint8_t, 4> &address) {
    return TwdFile(*this, TwdFile::Mode::ReadWrite).write(twd::nameServerOffset, address);
}

bool CDatabaseFile::readHeader(int folder, int slot, EmailSlot &email) const {
    if (!validFolder(folder) || !validSlot(slot)) return false;
    std::array<std::uint8_t, twd::recordHeadSize> head;
    if (!TwdFile(*this, TwdFile::Mode::Read).read(recordOffset(folder, slot), head)) return false;
    parseHeader(head, email);
    return true;
}

bool CDatabaseFile::readRecord(int folder, int slot, EmailSlot &email) const {
    if (!validFolder(folder) || !validSlot(slot)) return false;
    const TwdFile file(*this, TwdFile::Mode::Read);
    const std::uint64_t offset = recordOffset(folder, slot);
    std::array<std::uint8_t, twd::recordHeadSize> head;
    if (!file.read(offset, head)) return false;
    EmailSlot read;
    parseHeader(head, read);
    read.textLength = std::clamp(read.textLength, 0, twd::maxRecordText);
    read.text.resize(static_cast<std::size_t>(read.textLength));
    if (!file.read(offset + twd::textOffset,
                   std::span(reinterpret_cast<std::uint8_t *>(read.text.data()), read.text.size())))
        return false;
    email = std::move(read);
    return true;
}

bool CDatabaseFile::readText(int folder, int slot, std::string &text, int &textLength) const {
    if (!validFolder(folder) || !validSlot(slot)) return false;
    const TwdFile file(*this, TwdFile::Mode::Read);
    const std::uint64_t offset = recordOffset(folder, slot);
    std::array<std::uint8_t, 4> length;
    if (!file.read(offset + twd::textLengthOffset, length)) return false;
    const int bounded = std::clamp(loadLe32Signed(length.data()), 0, twd::maxTextLength);
    std::string read(static_cast<std::size_t>(bounded), '\0');
    if (!file.read(offset + twd::textOffset,
                   std::span(reinterpret_cast<std::uint8_t *>(read.data()), read.size())))
        return false;
    text = std::move(read);
    textLength = bounded;
    return true;
}

bool CDatabaseFile::writeRecord(int folder, int slot, const EmailSlot &email) {
    if (!validFolder(folder) || !validSlot(slot)) return false;
    const auto length = static_cast<std::size_t>(
        std::clamp(email.textLength, 0, static_cast<std::int32_t>(twd::recordTextSize)));
    const bool written = TwdFile(*this, TwdFile::Mode::ReadWrite)
                             .write(recordOffset(folder, slot), composeRecord(email, length));
    // A failed write may have left part of the record: its length is known no more.
    markChanged(folder, slot);
    m_memo[folder][slot].textLength =
        written ? std::optional<std::int32_t>(email.textLength) : std::nullopt;
    return written;
}

int CDatabaseFile::addToFolder(int folder, int number) {
    if (!validFolder(folder)) return -1;
    TwdFile file(*this, TwdFile::Mode::ReadWrite);
    if (!file) return -1;
    auto &row = slotIndex[folder];
    const auto freeSlot = std::find(row.begin(), row.end(), freeEntry);
    if (freeSlot == row.end()) return -1;
    const int slot = static_cast<int>(freeSlot - row.begin());
    std::array<std::uint8_t, 4> bytes;
    storeLe32Signed(bytes.data(), number);
    // The file first: memory changes only when the table on disk did.
    if (!file.write(indexOffset(folder, slot), bytes)) return -1;
    row[slot] = number;
    markChanged(folder, slot);
    auto &list = sortedIndex[folder];
    const SortedEntry entry{number, slot};
    list.insert(std::upper_bound(list.begin(), list.end(), entry), entry);
    return slot;
}

bool CDatabaseFile::freeSlot(int folder, int slot) {
    if (!validFolder(folder) || !validSlot(slot)) return false;
    std::array<std::uint8_t, 4> bytes;
    storeLe32Signed(bytes.data(), freeEntry);
    if (!TwdFile(*this, TwdFile::Mode::ReadWrite).write(indexOffset(folder, slot), bytes))
        return false;
    const SortedEntry entry{slotIndex[folder][slot], slot};
    slotIndex[folder][slot] = freeEntry;
    markChanged(folder, slot);
    auto &list = sortedIndex[folder];
    const auto found = std::lower_bound(list.begin(), list.end(), entry);
    if (found != list.end() && *found == entry) list.erase(found);
    return true;
}

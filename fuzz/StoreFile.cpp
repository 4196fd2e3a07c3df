// The email store "TWIndex.twd" opened from a file that an input describes, then loaded,
// counted, cleaned, read and moved by the store's operations. An input is a shape byte, a
// 32-bit length and a list of patches laid on a new, empty store of full size (sparse):
//   shape bit 0: the file is then cut to length % (full size + 1) bytes;
//   shape bit 1: ... or to length % 65,536 bytes (a short file);
//   shape bits 2-4: the folder loaded first;
//   a patch: a kind byte (kind % 3: 0 the settings and reserved area, 1 a slot table, 2 a
//   record; kind / 3 % 6 the folder), a 16-bit place (the offset in the area, the slot), for
//   a record a 16-bit offset in it, a length byte and that many bytes.
// So the fuzzer reaches every field of the layout without writing 26 MB inputs.

#include "fuzz/support/FuzzTarget.h"
#include "store/Database.h"
#include "store/Error.h"

#include <array>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kFile = "TWIndex.twd";
/// Emails read, and moved, per folder and input.
constexpr int kEmailsRead = 8;

/// Offsets spelled out from the layout, apart from the store's own arithmetic.
constexpr std::uint64_t kSettingsArea = 5'094, kTableAt = 5'094, kFolderBlock = 4'412'100,
                        kTableSize = 2'800, kRecordSize = 6'299, kFullSize = 26'477'694;

class StoreFileWriter {
public:
    StoreFileWriter() : m_fd(::open(kFile, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        fuzzCheck(m_fd >= 0, "the store file can be written");
    }
    ~StoreFileWriter() { ::close(m_fd); }
    StoreFileWriter(const StoreFileWriter &) = delete;
    StoreFileWriter &operator=(const StoreFileWriter &) = delete;

    /// A new store: zeros (a hole), six free slot tables and the default settings.
    void writeEmptyStore() {
        fuzzCheck(::ftruncate(m_fd, static_cast<off_t>(kFullSize)) == 0, "the file is sized");
        const std::vector<std::uint8_t> freeTable(kTableSize, 0xFF);
        for (int folder = 0; folder < folderCount; ++folder)
            put(kTableAt + std::uint64_t(folder) * kFolderBlock, freeTable);
        // useName 1, the placeholder name, POP3 port 110 and local port 1070.
        const std::string_view name = "pop.example.com";
        put(5, std::array<std::uint8_t, 1>{1});
        put(6, std::span(reinterpret_cast<const std::uint8_t *>(name.data()), name.size()));
        put(90, std::array<std::uint8_t, 4>{110, 0, 0x2E, 0x04});
    }
    void put(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes.size(), kFullSize - std::min(offset, kFullSize)));
        fuzzCheck(::pwrite(m_fd, bytes.data(), n, static_cast<off_t>(offset)) ==
                      static_cast<ssize_t>(n),
                  "the store file is patched");
    }
    void cut(std::uint64_t size) {
        fuzzCheck(::ftruncate(m_fd, static_cast<off_t>(size)) == 0, "the file is cut");
    }

private:
    int m_fd;
};

/// Returns the file offset a patch names.
std::uint64_t patchOffset(FuzzInput &input, std::uint8_t kind) {
    const std::uint64_t folderAt = kTableAt + std::uint64_t(kind / 3 % folderCount) * kFolderBlock;
    const std::uint16_t place = input.le16();
    switch (kind % 3) {
    case 0:
        return place % kSettingsArea;
    case 1:
        return folderAt + 4 * std::uint64_t(place % slotsPerFolder);
    default:
        return folderAt + kTableSize + std::uint64_t(place % slotsPerFolder) * kRecordSize +
               input.le16() % kRecordSize;
    }
}

void writeStore(FuzzInput &input, std::uint8_t shape) {
    const std::uint32_t length = input.le32();
    StoreFileWriter file;
    file.writeEmptyStore();
    while (input.left() > 0) {
        const std::uint8_t kind = input.u8();
        const std::uint64_t offset = patchOffset(input, kind);
        file.put(offset, input.take(input.u8()));
    }
    if (shape & 1) file.cut(length % (kFullSize + 1));
    if (shape & 2) file.cut(length % 65'536);
}

/// The folder's numbers in ascending order, as the store hands them out.
std::vector<int> numbersOf(CDatabase &store, int folder) {
    std::vector<int> numbers;
    int slot = 0, number = 0;
    for (int n = 0; store.getNthEntry(folder, n, slot, number); ++n) {
        fuzzCheck(numbers.empty() || numbers.back() <= number, "numbers ascend");
        numbers.push_back(number);
    }
    fuzzCheck(static_cast<int>(numbers.size()) == store.countUsedSlots(folder),
              "the count and the sorted list agree");
    return numbers;
}

/// Runs a store operation; a file that cannot serve it raises a CError, which is its answer.
template <typename Operation> void tolerate(Operation operation) {
    try {
        operation();
    } catch (const CError &) {
    }
}

void readEmails(CDatabase &store, int folder, int counter) {
    const std::string_view name = folderNames[folder];
    const std::vector<int> numbers = numbersOf(store, folder);
    for (std::size_t i = 0; i < numbers.size() && i < kEmailsRead; ++i) {
        EmailSlot email;
        tolerate([&] {
            if (!store.getEmailHeader(numbers[i], name, email)) return;
            fuzzCheck(email.textLength >= 0 && email.textLength <= twd::maxRecordText &&
                          email.text.size() == static_cast<std::size_t>(email.textLength),
                      "a record's text is cut to 4,999 bytes");
            fuzzCheck(email.from.size() <= 80 && email.to.size() <= 80 &&
                          email.subject.size() <= 120,
                      "a record's texts end within their fields");
            // The sweep before this left only sound records.
            fuzzCheck(counter < 0 ||
                          (numbers[i] >= 0 && numbers[i] < counter && email.textLength >= 1),
                      "a cleaned folder holds sound emails");
        });
    }
    int position = 0;
    std::string text;
    tolerate([&] {
        for (int i = 0; i < kEmailsRead && store.getNextEmailText(position, name, text); ++i)
            fuzzCheck(text.size() <= static_cast<std::size_t>(twd::maxTextLength),
                      "a text is bounded to 5,020 bytes");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    enterFuzzWorkDir();
    FuzzInput input(std::span(data, size));
    const std::uint8_t shape = input.u8();
    writeStore(input, shape);

    std::optional<CDatabase> store;
    store.emplace();
    const int first = (shape >> 2) % folderCount;
    tolerate([&] { store->loadEmailHeaders(folderNames[first]); });
    bool cleaned = false;
    tolerate([&] {
        store->cleanAllFolders();
        cleaned = true;
    });
    const int counter = cleaned ? store->readEmailCounter() : -1;
    for (int folder = 0; folder < folderCount; ++folder) {
        int count = 0;
        store->countEmails(folderNames[folder], count);
        fuzzCheck(count >= 0 && count <= slotsPerFolder, "a folder holds at most 700 emails");
        readEmails(*store, folder, counter);
    }

    // Move the first emails of the folder loaded first into the next one.
    std::vector<int> moved = numbersOf(*store, first);
    moved.resize(std::min<std::size_t>(moved.size(), kEmailsRead));
    tolerate([&] {
        store->moveEmails(folderNames[first], folderNames[(first + 1) % folderCount], moved);
    });
    for (int folder = 0; folder < folderCount; ++folder)
        numbersOf(*store, folder);
    return 0;
}

/*
 * Reads, overwrites and resizes files at raw byte offsets, encodes integers as little-endian
 * bytes, and fills the store with sample emails. putEmail combines these pieces: holding
 * databaseLock, it raises the email counter at the start of TWIndex.twd with patchBytes and le32,
 * then asks the file part for a slot and writes the record. storeTexts goes through CDatabase
 * instead, and each email gets a number from getNewEmailNumber.
 */
#include "tests/support/StoreFile.h"

#include "store/Database.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace storefile {

std::string readBytes(const std::string &name, std::uint64_t offset, std::size_t n) {
    std::ifstream in(name, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    // Trims to what was actually read: asking 10 bytes at offset 95 of a 100-byte file gives 5,
    // and a missing file gives "".
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void patchBytes(const std::string &name, std::uint64_t offset, std::string_view bytes) {
    // Opening with both in and out neither creates nor truncates, so a missing file fails here and
    // throws.
    std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) throw std::runtime_error("cannot patch " + name);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void resizeFile(const std::string &name, std::uint64_t size) {
    std::filesystem::resize_file(name, size);
}

std::string le32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    // The unsigned cast keeps the two's-complement bits: 0x01020304 gives bytes 04 03 02 01, and
    // -1 gives four 0xFF bytes.
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

std::string le16(std::uint16_t value) {
    return {char(value & 0xFF), char(value >> 8)};
}

void storeTexts(CDatabase &store, std::string_view folder, std::string_view text, int n) {
    EmailSlot email = sampleEmail("example");
    email.text = text;
    // textLength is kept equal to the replaced text's size, as sampleEmail does for its own text.
    email.textLength = static_cast<std::int32_t>(text.size());
    for (int i = 0; i < n; ++i)
        store.setEmailHeader(store.getNewEmailNumber(), folder, email);
}

EmailSlot sampleEmail(std::string_view tag) {
    EmailSlot email;
    email.from = "from " + std::string(tag);
    email.to = "to " + std::string(tag);
    email.subject = "subject " + std::string(tag);
    email.day = 3;
    email.month = 1;
    email.year = 2006;
    email.hour = 9;
    email.minute = 5;
    email.headerSize = 120;
    email.text = "text " + std::string(tag);
    email.textLength = static_cast<std::int32_t>(email.text.size());
    email.receiveTime = 1'136'279'100;
    return email;
}

int putEmail(CDatabaseFile &file, int folder, int number, const EmailSlot &email) {
    // Other threads (a folder test, the proxy) may read the store meanwhile.
    const std::lock_guard store(databaseLock);
    // With counter 5 and number 5, writes 6, so the counter ends past `number`.
    if (file.readEmailCounter() <= number) patchBytes("TWIndex.twd", 0, le32(number + 1));
    const int slot = file.addToFolder(folder, number);
    // Both a negative slot and a failed write raise, so callers never get a slot that holds
    // nothing.
    if (slot < 0 || !file.writeRecord(folder, slot, email))
        throw std::runtime_error("cannot store an email");
    return slot;
}

} // namespace storefile

#pragma once
// What every fuzz target shares: the entry point that libFuzzer or the replay program calls,
// a bounded reader over the input, a check that turns a broken promise into a crash that the
// fuzzer keeps, and the private working folder in which a target's files live.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

/// Runs one input through the target. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

/// Ends the process with `what` on standard error when `holds` is false, so that the fuzzer
/// reports the input and keeps it.
void fuzzCheck(bool holds, const char *what);

/// Makes a fresh, empty working folder (under TMPDIR) the current directory for the rest of
/// the process; later calls do nothing. The folder is removed at exit.
void enterFuzzWorkDir();

/// Returns the bytes as text, NUL bytes and all.
inline std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

/// Reads an input front to back. A read past the end gives zeros (or fewer bytes), so every
/// input, however short, decodes to something.
class FuzzInput {
public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint8_t u8() { return m_pos < m_bytes.size() ? m_bytes[m_pos++] : 0; }
    std::uint16_t le16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | u8() << 8);
    }
    std::uint32_t le32() {
        const std::uint32_t low = le16();
        return low | std::uint32_t(le16()) << 16;
    }
    /// Returns the next `count` bytes, fewer when the input ends first.
    std::span<const std::uint8_t> take(std::size_t count) {
        const std::size_t n = std::min(count, left());
        const auto part = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return part;
    }
    /// Returns every byte not read yet.
    std::span<const std::uint8_t> rest() { return take(left()); }
    std::size_t left() const { return m_bytes.size() - m_pos; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

#pragma once
// Fixed-width fields in bytes: the little-endian fields of our data files and the big-endian
// ones of network messages. Outside bytes are read through ByteReader, which checks what is
// left before every fetch and so never reads past the data; files are written field by field
// with ByteWriter, never by writing a struct.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

constexpr std::uint16_t loadLe16(const std::uint8_t *b) noexcept {
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
constexpr std::uint32_t loadLe32(const std::uint8_t *b) noexcept {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}
constexpr std::uint16_t loadBe16(const std::uint8_t *b) noexcept {
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}
constexpr void storeLe16(std::uint8_t *b, std::uint16_t v) noexcept {
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void storeLe32(std::uint8_t *b, std::uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

/// Reads fields one after the other from a span of bytes. Each fetch gives nothing, and moves
/// nowhere, when fewer bytes are left than it needs.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes, std::size_t position = 0) noexcept
        : m_bytes(bytes), m_pos(position < bytes.size() ? position : bytes.size()) {}

    std::size_t position() const noexcept { return m_pos; }
    std::size_t left() const noexcept { return m_bytes.size() - m_pos; }

    std::optional<std::uint8_t> u8() noexcept {
        if (left() < 1) return std::nullopt;
        return m_bytes[m_pos++];
    }
    std::optional<std::uint16_t> le16() noexcept { return fetch<std::uint16_t, 2>(loadLe16); }
    std::optional<std::uint32_t> le32() noexcept { return fetch<std::uint32_t, 4>(loadLe32); }
    /// A little-endian 32-bit field read as a signed count.
    std::optional<std::int32_t> le32Signed() noexcept {
        const auto v = le32();
        if (!v) return std::nullopt;
        return static_cast<std::int32_t>(*v);
    }
    std::optional<std::uint16_t> be16() noexcept { return fetch<std::uint16_t, 2>(loadBe16); }
    /// The next `count` bytes.
    std::optional<std::span<const std::uint8_t>> take(std::size_t count) noexcept {
        if (left() < count) return std::nullopt;
        const auto taken = m_bytes.subspan(m_pos, count);
        m_pos += count;
        return taken;
    }

private:
    template <typename T, std::size_t N>
    std::optional<T> fetch(T (*load)(const std::uint8_t *) noexcept) noexcept {
        if (left() < N) return std::nullopt;
        const T v = load(m_bytes.data() + m_pos);
        m_pos += N;
        return v;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos;
};

/// Appends little-endian fields to a growing buffer.
class ByteWriter {
public:
    ByteWriter &u8(std::uint8_t v) {
        m_bytes.push_back(v);
        return *this;
    }
    ByteWriter &le16(std::uint16_t v) {
        storeLe16(grow(2), v);
        return *this;
    }
    ByteWriter &le32(std::uint32_t v) {
        storeLe32(grow(4), v);
        return *this;
    }
    ByteWriter &text(std::string_view characters) {
        m_bytes.insert(m_bytes.end(), characters.begin(), characters.end());
        return *this;
    }
    void reserve(std::size_t size) { m_bytes.reserve(size); }
    std::span<const std::uint8_t> bytes() const noexcept { return m_bytes; }

private:
    std::uint8_t *grow(std::size_t count) {
        m_bytes.resize(m_bytes.size() + count);
        return m_bytes.data() + m_bytes.size() - count;
    }

    std::vector<std::uint8_t> m_bytes;
};

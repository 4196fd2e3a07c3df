// Little- and big-endian fields against bytes written out here, and a reader that never
// passes the end of its data.

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

TEST(ByteOrder, FieldsReadAndWrittenInTheirByteOrder) {
    const std::array<std::uint8_t, 9> raw{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x00, 0x35};
    ByteReader reader(raw);
    EXPECT_EQ(reader.le16(), 0x1234);
    EXPECT_EQ(reader.le32(), 0x12345678u);
    EXPECT_EQ(reader.be16(), 0xFF00);
    EXPECT_EQ(reader.u8(), 0x35);
    EXPECT_EQ(reader.left(), 0u);

    ByteWriter writer;
    writer.le16(0x1234).le32(0x12345678).u8(0xFF).text("ab");
    const std::array<std::uint8_t, 9> expected{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 'a', 'b'};
    EXPECT_TRUE(std::ranges::equal(writer.bytes(), expected));

    const std::array<std::uint8_t, 4> negative{0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ByteReader(negative).le32Signed(), -2);
}

TEST(ByteOrder, ReaderNeverPassesTheEndAndStaysWhereItWas) {
    const std::array<std::uint8_t, 3> raw{1, 2, 3};
    ByteReader reader(raw, 1);
    EXPECT_FALSE(reader.le32());
    EXPECT_FALSE(reader.take(3));
    EXPECT_EQ(reader.position(), 1u);
    EXPECT_EQ(reader.le16(), 0x0302);
    EXPECT_FALSE(reader.u8());
    // A start beyond the data reads nothing.
    EXPECT_FALSE(ByteReader(raw, 10).u8());
    EXPECT_FALSE(ByteReader(std::span<const std::uint8_t>()).u8());
}

// Letters, blanks and decimal numbers read the same in every locale.

#include "platform/Ascii.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

TEST(Ascii, CaseFoldingKnowsOnlyAToZ) {
    EXPECT_TRUE(equalsNoCase("retr", "RETR"));
    EXPECT_FALSE(equalsNoCase("retr", "RET"));
    // Bytes outside ASCII never fold, whatever a locale would make of them.
    EXPECT_FALSE(equalsNoCase("\xE9", "\xC9"));
    EXPECT_EQ(toAsciiUpper('\xE9'), '\xE9');
    EXPECT_EQ(toAsciiUpper('z'), 'Z');
    EXPECT_EQ(toAsciiUpper('{'), '{');
    EXPECT_FALSE(isAsciiBlank('\xA0'));
}

TEST(Ascii, DecimalsReadAsPercentDWithSaturation) {
    struct Case {
        const char *text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"  42abc", 42},
        {"\t-7", -7},
        {"+0009", 9},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"x1", std::nullopt},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"2147483647", INT32_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scanDecimal(c.text), c.value);
        EXPECT_EQ(readDecimal(c.text), c.value.value_or(0));
    }
}

/*
 * Checks that mulDiv scales a number by numerator / denominator and rounds to the nearest integer,
 * with halves going away from zero: 10 * 7 / 4 = 17.5 gives 18, and -17.5 gives -18.
 */
#include "qtsupport/DialogUnits.h"

#include <gtest/gtest.h>

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int number, numerator, denominator, expected;
    };
    const Case cases[] = {
        {13, 7, 4, 23},    // 22.75
        {10, 7, 4, 18},    // 17.5
        {9, 7, 4, 16},     // 15.75
        {12, 15, 8, 23},   // 22.5
        {122, 15, 8, 229}, // 228.75
        {-10, 7, 4, -18},  // -17.5
        {0, 7, 4, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

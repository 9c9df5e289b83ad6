/*
 * Runs Atol over a table of texts: white space and one sign may lead, reading stops at the first
 * character that is no digit, and values outside int32_t are held at its limits.
 */
#include <gtest/gtest.h>

#include "platform/Atol.h"

TEST(Atol, ReadsTheLeadingNumber)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"12a", 12},
        {"  7", 7},
        {"-3", -3},
        {"+15", 15},
        {"\t\n 42x", 42},
        {"- 4", 0},
        {"4 5", 4},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Atol(c.text), c.value) << '"' << c.text << '"';
}

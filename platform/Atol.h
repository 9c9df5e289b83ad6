#pragma once
// Numbers typed into edit boxes are read the way atol reads them, at every
// keystroke: leading white space, an optional sign, the digits that follow; the
// first other character ends the number, and a text without digits gives 0.
// A number beyond the 32-bit range saturates at its nearer end instead of
// wrapping, so a long row of digits never turns into a small or negative size.

#include <cstdint>
#include <limits>
#include <string_view>

inline int32_t Atol(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < limit)
            value = value * 10 + (text[i] - '0');
    if (negative)
        return value >= limit ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-value);
    return value >= limit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

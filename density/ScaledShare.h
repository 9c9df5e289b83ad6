#pragma once
// The scaled share of a count n in a total t: q = n / t as the nearest double,
// then q x S truncated toward zero with the product taken exactly (a 64-bit
// significand holds the 53-bit q times an 8-bit S), not rounded to double first.

#include <cstdint>
#include <vector>

// S of a DynamicScale: 100 for 1, 255 for anything else.
inline int32_t ScaleMaximum(int32_t dynamicScale) { return dynamicScale == 1 ? 100 : 255; }

// 0 <= n <= t, t >= 1, 1 <= scale <= 255.
uint8_t ScaledShare(int64_t n, int64_t t, int32_t scale);

// The value of ScaledShare for every count 0..t. Built from the S + 1 points where
// the value steps up (it never decreases with n), so it costs t bytes of filling,
// not t divisions. Empty when t < 1 or the memory cannot be had.
std::vector<uint8_t> BuildShareTable(int64_t t, int32_t scale);

#pragma once
// The scaled share of a count n in a total t: q = n / t as the nearest double,
// then q x S truncated toward zero with the product taken exactly (a 64-bit
// significand holds the 53-bit q times an 8-bit S), not rounded to double first.

#include <cstdint>
#include <vector>

// 0 <= n <= t, t >= 1, 1 <= scale <= 255.
uint8_t ScaledShare(int64_t n, int64_t t, int32_t scale);

// The value of ScaledShare for every count 0..t. Built from the S + 1 points where
// the value steps up (it never decreases with n), so it costs t bytes of filling,
// not t divisions. Empty when t < 1 or the memory cannot be had.
std::vector<uint8_t> BuildShareTable(int64_t t, int32_t scale);

// The same values computed in vector lanes instead of read from the table,
// which would take one scalar load per pixel. The exact quotient n S / t
// differs from the table's value only where it is a whole number k, and there
// only by the rounding of q = k / S: the table holds k - 1 where that rounded
// down. The rule estimates n S / t in float, above it by less than 2^-13: for
// t <= kShareExactTotal the estimate alone gives k and tells whether n S / t is
// whole; up to kShareMostTotal the 32-bit remainder n S - k t settles the rare
// counts whose estimate lies just above a whole number.
inline constexpr float kShareBias = 1.0f / 16384;  // 2^-14
inline constexpr int64_t kShareExactTotal = 8192;
inline constexpr int64_t kShareMostTotal = int64_t{1} << 22;
struct ShareRule {
    bool Usable = false;   // false: only the table serves (t too large, or rules not allowed)
    bool Checked = false;  // t > kShareExactTotal: remainders settle whole quotients
    float Slope = 0;       // S / t
    uint32_t Total = 0;
    int32_t Scale = 0;
    uint8_t Lowered[32] = {};  // bit k % 8 of byte k / 8: the value at n S / t = k is k - 1
};

// The rule of a table from BuildShareTable (its last value is S).
ShareRule MakeShareRule(const std::vector<uint8_t>& table);

// While false, no rule is usable and the tables serve everywhere, as for the
// largest windows (the tests compare both ways).
void AllowShareRules(bool allowed);

// out[k] = table[count[k]] for k < n, by the rule, which must be usable; when
// `centered`, the count is taken as 0 where uint8(centre[k] - lo) > span.
// Counts as 32 or as 16 bits.
void EmitShares(uint8_t* out, const uint32_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                bool centered, uint8_t lo, uint8_t span);
void EmitShares(uint8_t* out, const uint16_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                bool centered, uint8_t lo, uint8_t span);

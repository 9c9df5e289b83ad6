#pragma once
// The values of windows that hold NoData, from their counts of item cells n
// and of valid cells t, by the rule of ComputeNoDataDensity: OutputNoData
// where the pixel is NoData itself or t is below the fewest valid cells;
// 0 where centred and the pixel is no item; else ScaledShare(n, t, S).

#include <cstdint>

struct NoDataShareRule {
    int32_t Scale = 100;
    uint32_t LeastValid = 1;  // at least 1
    uint8_t OutputNoData = 255;
    bool Centered = false;
    bool HasNoData = false;
    uint8_t NoData = 0;
    bool AnyItem = true;  // false: no gray value is an item
    uint8_t Lo = 0, Span = 0;
    // The window's cells: up to 2^24 / Scale the quotients go in float lanes
    // (n S and t exact in float), beyond it in whole numbers a pixel at a time.
    int64_t Cells = 0;
    // Bit k % 8 of byte k / 8: where n S / t is the whole number k, the share
    // is k - 1 (q = k / S rounds down). SetLowered fills them for Scale.
    uint8_t Lowered[32] = {};
};

// Fills rule.Lowered for rule.Scale.
void SetLowered(NoDataShareRule& rule);

// ScaledShare(n, t, S) from whole numbers: k = floor(n S / t), and k - 1
// where n S / t = k exactly and q = k / S rounds down (0 <= n <= t, t >= 1).
uint8_t NoDataShare(uint32_t n, uint32_t t, const NoDataShareRule& rule);

// items[k] = 1 where in[k] is a valid item cell, valid[k] = 1 where it is
// not NoData, 0 elsewhere, for k < count.
void NoDataMasks(const uint8_t* in, uint8_t* items, uint8_t* valid, int64_t count, const NoDataShareRule& rule);

// out[k] = the value of the window of n[k] items and t[k] valid cells whose
// centre has the gray value centre[k], for k < count.
void NoDataShares(uint8_t* out, const uint32_t* n, const uint32_t* t, const uint8_t* centre, int64_t count,
                  const NoDataShareRule& rule);

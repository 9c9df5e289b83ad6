// The scalar share and its table, and the shares by their rule for the
// instruction set in use (this file is compiled once per target).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "density/ScaledShare.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <atomic>
#include <cstring>
#include <new>

#include "density/Isa.h"
#include "density/ScaledShare.h"
#include "density/ShareLanes-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {

void EmitShares32(uint8_t* out, const uint32_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                  bool centered, uint8_t lo, uint8_t span)
{
    EmitSharesLanes(out, count, centre, rule, n, centered, lo, span);
}

void EmitShares16(uint8_t* out, const uint16_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                  bool centered, uint8_t lo, uint8_t span)
{
    EmitSharesLanes(out, count, centre, rule, n, centered, lo, span);
}

}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

uint8_t ScaledShare(int64_t n, int64_t t, int32_t scale)
{
    const double q = static_cast<double>(n) / static_cast<double>(t);
    const long double product = static_cast<long double>(q) * static_cast<long double>(scale);
    return static_cast<uint8_t>(static_cast<int32_t>(product));
}

std::vector<uint8_t> BuildShareTable(int64_t t, int32_t scale)
{
    std::vector<uint8_t> table;
    if (t < 1)
        return table;
    try {
        table.resize(static_cast<size_t>(t) + 1);
    } catch (const std::bad_alloc&) {
        return table;
    }
    // q = n / t rounds monotonically, and so do the exact product and the
    // truncation: the value never decreases with n. For each value v find the
    // first count reaching it by bisection on the exact rule, then fill the run.
    int64_t begin = 0;  // first count whose value is at least v
    for (int32_t v = 0; v <= scale; ++v) {
        int64_t end = t + 1;  // first count whose value exceeds v
        if (v < scale) {
            int64_t lo = begin, hi = t + 1;
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (ScaledShare(mid, t, scale) > v)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            end = lo;
        }
        if (end > begin)
            std::memset(table.data() + begin, v, static_cast<size_t>(end - begin));
        begin = end;
    }
    return table;
}

namespace {
std::atomic<bool> rulesAllowed{true};
}

void AllowShareRules(bool allowed) { rulesAllowed = allowed; }

ShareRule MakeShareRule(const std::vector<uint8_t>& table)
{
    ShareRule rule;
    const int64_t t = static_cast<int64_t>(table.size()) - 1;
    if (!rulesAllowed || t < 1 || t > kShareMostTotal)
        return rule;
    const int32_t scale = table.back();
    rule.Usable = true;
    rule.Checked = t > kShareExactTotal;
    rule.Slope = static_cast<float>(scale) / static_cast<float>(t);
    rule.Total = static_cast<uint32_t>(t);
    rule.Scale = scale;
    for (int64_t k = 1; k <= scale; ++k)
        if (k * t % scale == 0 && table[static_cast<size_t>(k * t / scale)] == k - 1)
            rule.Lowered[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
    return rule;
}

namespace densimap {
HWY_EXPORT(EmitShares32);
HWY_EXPORT(EmitShares16);
}  // namespace densimap

void EmitShares(uint8_t* out, const uint32_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                bool centered, uint8_t lo, uint8_t span)
{
    using namespace densimap;
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(EmitShares32)(out, count, centre, rule, n, centered, lo, span);
}

void EmitShares(uint8_t* out, const uint16_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                bool centered, uint8_t lo, uint8_t span)
{
    using namespace densimap;
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(EmitShares16)(out, count, centre, rule, n, centered, lo, span);
}

#endif  // HWY_ONCE

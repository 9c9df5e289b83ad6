#include "density/ScaledShare.h"

#include <atomic>
#include <cstring>
#include <new>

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

#ifdef DENSIMAP_WIDE_SHARES
// DensityWide.cpp, compiled for AVX-512; called only where the processor has it.
void EmitSharesWide(uint8_t* out, const uint32_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                    bool centered, uint8_t lo, uint8_t span);
void EmitSharesWide(uint8_t* out, const uint16_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                    bool centered, uint8_t lo, uint8_t span);
uint32_t SquareSharesWide(uint8_t* out, const uint16_t* sums, int64_t k0, int64_t n, int64_t width, uint32_t carry,
                          const uint8_t* centre, const ShareRule& rule, bool centered, uint8_t lo, uint8_t span);
#endif

namespace {
std::atomic<bool> rulesAllowed{true};
}

void AllowShareRules(bool allowed) { rulesAllowed = allowed; }

ShareRule MakeShareRule(const std::vector<uint8_t>& table)
{
    ShareRule rule;
#ifdef DENSIMAP_WIDE_SHARES
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl");
    const int64_t t = static_cast<int64_t>(table.size()) - 1;
    if (!wide || !rulesAllowed || t < 1 || t > kShareMostTotal)
        return rule;
    const int32_t scale = table.back();
    rule.Usable = true;
    rule.Checked = t > kShareExactTotal;
    rule.Slope = static_cast<float>(scale) / static_cast<float>(t);
    rule.Total = static_cast<uint32_t>(t);
    rule.Scale = scale;
    for (int64_t k = 1; k <= scale; ++k)
        if (k * t % scale == 0 && table[static_cast<size_t>(k * t / scale)] == k - 1)
            rule.Lowered[k / 32] |= uint32_t{1} << (k % 32);
#else
    (void)table;
#endif
    return rule;
}

template <class Count>
void EmitShares(uint8_t* out, const Count* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                bool centered, uint8_t lo, uint8_t span)
{
#ifdef DENSIMAP_WIDE_SHARES
    EmitSharesWide(out, count, centre, rule, n, centered, lo, span);
#else
    (void)out, (void)count, (void)centre, (void)rule, (void)n, (void)centered, (void)lo, (void)span;
#endif
}

template void EmitShares(uint8_t*, const uint32_t*, const uint8_t*, const ShareRule&, int64_t, bool, uint8_t,
                         uint8_t);
template void EmitShares(uint8_t*, const uint16_t*, const uint8_t*, const ShareRule&, int64_t, bool, uint8_t,
                         uint8_t);

uint32_t SquareShares(uint8_t* out, const uint16_t* sums, int64_t k0, int64_t n, int64_t width, uint32_t carry,
                      const uint8_t* centre, const ShareRule& rule, bool centered, uint8_t lo, uint8_t span)
{
#ifdef DENSIMAP_WIDE_SHARES
    return SquareSharesWide(out, sums, k0, n, width, carry, centre, rule, centered, lo, span);
#else
    (void)out, (void)sums, (void)k0, (void)n, (void)width, (void)centre, (void)rule, (void)centered, (void)lo,
        (void)span;
    return carry;
#endif
}

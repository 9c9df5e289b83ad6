#include "density/ScaledShare.h"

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

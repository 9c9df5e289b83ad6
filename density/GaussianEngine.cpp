// Gaussian weights in two passes: every line's horizontal sums of g(dx) over
// its cells in 32-bit lanes (at most 4096 (2 reach + 1) < 2^31), then each
// output pixel's vertical sum of g(dy) times those, in 64-bit lanes. The
// weights are symmetric, so each pass adds the two cells at +d and -d before
// it multiplies. Compiled once per instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "density/GaussianEngine.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "density/Engines.h"
#include "density/GaussianEngine.h"
#include "density/Isa.h"
#include "density/NoDataShares.h"
#include "density/Workers.h"
#include "hwy/highway.h"
#include "raster/Refuse.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_EMU128
// The baseline's vectors are arrays of lanes, whose widening and multiplying
// Highway takes a lane at a time: there plain loops, which the compiler
// vectorises with SSE2's own widening multiply, are several times faster.
void RowSumsOn(uint32_t* HWY_RESTRICT out, const uint8_t* HWY_RESTRICT m, int64_t n, const uint32_t* g, int64_t k)
{
    const uint8_t* HWY_RESTRICT c = m + k;
    for (int64_t j = 0; j < n; ++j)
        out[j] = g[0] * c[j];
    for (int64_t d = 1; d <= k; ++d) {
        const uint32_t w = g[d];
        for (int64_t j = 0; j < n; ++j)
            out[j] += w * static_cast<uint32_t>(c[j + d] + c[j - d]);
    }
}

// out[j] = sum over |d| <= k of g[|d|] rows[k + d][j], for j < n, in 64-bit
// lanes, by blocks of columns whose sums stay in the first-level cache while
// every row adds to them. A pair's sum stays below 2^32; the compiler turns
// its product with a weight into the widening multiply of the target.
void ColumnSumsOn(uint64_t* HWY_RESTRICT out, const uint32_t* const* rows, int64_t n, const uint32_t* g, int64_t k)
{
    constexpr int64_t kBlock = 512;
    for (int64_t j0 = 0; j0 < n; j0 += kBlock) {
        const int64_t m = std::min(kBlock, n - j0);
        uint64_t* HWY_RESTRICT acc = out + j0;
        const uint32_t* HWY_RESTRICT centre = rows[k] + j0;
        const uint64_t g0 = g[0];
        for (int64_t j = 0; j < m; ++j)
            acc[j] = g0 * centre[j];
        for (int64_t d = 1; d <= k; ++d) {
            const uint32_t* HWY_RESTRICT a = rows[k + d] + j0;
            const uint32_t* HWY_RESTRICT b = rows[k - d] + j0;
            const uint64_t w = g[d];
            for (int64_t j = 0; j < m; ++j)
                acc[j] += w * static_cast<uint32_t>(a[j] + b[j]);
        }
    }
}

#else
// The split of the weights a vertical pass may take: g = 64 gh + gl with gh,
// gl below 65, each part's sums of a support within 32 bits, or none (k = -1).
struct SplitWeights {
    uint32_t High[64], Low[64];
};

bool SplitFits(const uint32_t* g, int64_t k, SplitWeights& split)
{
    if (k >= 64)
        return false;
    uint64_t most = g[0], high = g[0] >> 6, low = g[0] & 63;  // a line's largest sum, and the parts' weights
    for (int64_t d = 1; d <= k; ++d) {
        most += 2 * uint64_t{g[d]};
        high += 2 * uint64_t{g[d] >> 6};
        low += 2 * uint64_t{g[d] & 63};
    }
    for (int64_t d = 0; d <= k; ++d) {
        split.High[d] = g[d] >> 6;
        split.Low[d] = g[d] & 63;
    }
    return most * high < (uint64_t{1} << 32) && most * low < (uint64_t{1} << 32);
}

// out[j] = sum over |d| <= k of g[|d|] m[j + k + d], for j < n, whole vectors
// at a time: m holds n + 2k cells and a vector of zeros after them, out n and a vector.
void RowSumsOn(uint32_t* HWY_RESTRICT out, const uint8_t* HWY_RESTRICT m, int64_t n, const uint32_t* g, int64_t k)
{
    const hn::ScalableTag<uint32_t> d32;
    const hn::Rebind<uint8_t, decltype(d32)> d8;
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(d32));
    for (int64_t j = 0; j < n; j += lanes) {
        const uint8_t* c = m + j + k;
        auto acc = hn::Mul(hn::PromoteTo(d32, hn::LoadU(d8, c)), hn::Set(d32, g[0]));
        for (int64_t d = 1; d <= k; ++d) {
            const auto pair =
                hn::Add(hn::PromoteTo(d32, hn::LoadU(d8, c + d)), hn::PromoteTo(d32, hn::LoadU(d8, c - d)));
            acc = hn::Add(acc, hn::Mul(pair, hn::Set(d32, g[d])));
        }
        hn::StoreU(acc, d32, out + j);
    }
}

// out[j] = sum over |d| <= k of g[|d|] rows[k + d][j], for j < n: the rows
// hold n and a vector of values. Where the split fits, the two parts' sums
// go in 32-bit lanes, twice as many as 64-bit ones, and meet once; else the
// sums go in 64-bit lanes. A pair's sum stays below 2^32.
void ColumnSumsOn(uint64_t* HWY_RESTRICT out, const uint32_t* const* rows, int64_t n, const uint32_t* g, int64_t k)
{
    const uint32_t* centre = rows[k];
    SplitWeights split;
    if (SplitFits(g, k, split)) {
        const hn::ScalableTag<uint32_t> d32;
        const hn::Half<decltype(d32)> dh;
        const hn::Rebind<uint64_t, decltype(dh)> d64;
        const int64_t lanes = static_cast<int64_t>(hn::Lanes(d32)), half = lanes / 2;
        for (int64_t j = 0; j < n; j += lanes) {
            const auto c = hn::LoadU(d32, centre + j);
            auto high = hn::Mul(c, hn::Set(d32, split.High[0]));
            auto low = hn::Mul(c, hn::Set(d32, split.Low[0]));
            for (int64_t d = 1; d <= k; ++d) {
                const auto pair = hn::Add(hn::LoadU(d32, rows[k + d] + j), hn::LoadU(d32, rows[k - d] + j));
                high = hn::Add(high, hn::Mul(pair, hn::Set(d32, split.High[d])));
                low = hn::Add(low, hn::Mul(pair, hn::Set(d32, split.Low[d])));
            }
            const auto whole = [&](hn::VFromD<decltype(dh)> h, hn::VFromD<decltype(dh)> l) HWY_ATTR {
                return hn::Add(hn::ShiftLeft<6>(hn::PromoteTo(d64, h)), hn::PromoteTo(d64, l));
            };
            hn::StoreU(whole(hn::LowerHalf(dh, high), hn::LowerHalf(dh, low)), d64, out + j);
            hn::StoreU(whole(hn::UpperHalf(dh, high), hn::UpperHalf(dh, low)), d64, out + j + half);
        }
        return;
    }
    const hn::ScalableTag<uint64_t> d64;
    const hn::Rebind<uint32_t, decltype(d64)> d32;  // as many 32-bit lanes as d64 has
    const hn::Repartition<uint32_t, decltype(d64)> dw;
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(d64));
    // MulEven of the widened lanes: their low halves times g, in order.
    auto times = [&](hn::VFromD<decltype(d32)> v, uint32_t w) HWY_ATTR {
        return hn::MulEven(hn::BitCast(dw, hn::PromoteTo(d64, v)), hn::BitCast(dw, hn::Set(d64, uint64_t{w})));
    };
    for (int64_t j = 0; j < n; j += lanes) {
        auto acc = times(hn::LoadU(d32, centre + j), g[0]);
        for (int64_t d = 1; d <= k; ++d)
            acc = hn::Add(acc, times(hn::Add(hn::LoadU(d32, rows[k + d] + j), hn::LoadU(d32, rows[k - d] + j)), g[d]));
        hn::StoreU(acc, d64, out + j);
    }
}
#endif

}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace densimap {
HWY_EXPORT(RowSumsOn);
HWY_EXPORT(ColumnSumsOn);
}  // namespace densimap

namespace {

// Room after every line of sums and masks: a last vector reads no further.
constexpr int64_t kPad = HWY_MAX_BYTES;

int64_t Stride(int64_t columns) { return (columns + kPad + 15) / 16 * 16; }

}  // namespace

int64_t GaussianBandLines(int64_t columns, int64_t reach)
{
    return std::max<int64_t>(2 * reach + 16,
                             std::min<int64_t>(1024, (int64_t{32} << 20) / 4 / std::max<int64_t>(columns, 1)));
}

bool GaussianSums(const GaussianPlan& plan)
{
    using namespace densimap;
    ApplyIsaCap();
    const Raster& source = plan.Source;
    const int64_t lines = source.Lines(), columns = source.Columns();
    const auto k = static_cast<int64_t>(plan.Weights.size()) - 1;
    const uint32_t* g = plan.Weights.data();
    const int64_t stride = Stride(columns), maskStride = Stride(columns + 2 * k);
    const int kinds = plan.Valid ? 2 : 1;
    const int64_t band = GaussianBandLines(columns, k);
    const int64_t held = std::min(band, plan.Last - plan.First) + 2 * k;
    // Horizontal sums of the band's lines and its halo, kind by kind; a line of zeros beyond the image.
    const LargeArray<uint32_t> sums(static_cast<size_t>(kinds * (held + 1) * stride));
    if (!sums)
        return Refuse(plan.Why, "Not enough memory for the density computation.");
    uint32_t* zeros = sums.get() + kinds * held * stride;
    std::fill(zeros, zeros + stride, 0u);
    const int64_t total = plan.Last - plan.First;
    WorkControl control(plan.Options, total);
    const int workers = WorkerCount(plan.Options, std::max<int64_t>(held, 1), lines * columns);
    struct Buffers {
        std::unique_ptr<uint8_t[]> masks;   // a line's item and valid cells, k zeros either side
        std::unique_ptr<uint64_t[]> out;    // an output line's sums of both kinds
        std::vector<const uint32_t*> rows;  // the lines of the support
    };
    std::vector<Buffers> buffers(static_cast<size_t>(workers));
    for (Buffers& b : buffers) {
        b.masks.reset(new (std::nothrow) uint8_t[static_cast<size_t>(2 * maskStride)]());
        b.out.reset(new (std::nothrow) uint64_t[static_cast<size_t>(2 * stride)]);
        if (!b.masks || !b.out)
            return Refuse(plan.Why, "Not enough memory for the density computation.");
        b.rows.resize(static_cast<size_t>(2 * k + 1));
    }
    NoDataShareRule cells;
    cells.HasNoData = plan.HasNoData;
    cells.NoData = plan.NoData;
    cells.AnyItem = plan.AnyItem;
    cells.Lo = plan.Lo;
    cells.Span = plan.Span;
    for (int64_t a = plan.First; a < plan.Last; a += band) {
        const int64_t b = std::min(plan.Last, a + band);
        const int64_t top = a - k, count = b - a + 2 * k;
        // Line top + r of the image has its sums at row r of each kind.
        control.RunParallel(workers, count, [&](int worker, int64_t r) {
            const int64_t line = top + r;
            if (line < 0 || line >= lines)
                return;
            uint8_t* items = buffers[static_cast<size_t>(worker)].masks.get() + k;
            uint8_t* valid = items + maskStride;
            NoDataMasks(source[static_cast<int32_t>(line)], items, valid, columns, cells);
            for (int kind = 0; kind < kinds; ++kind)
                HWY_DYNAMIC_DISPATCH(RowSumsOn)
            (sums.get() + (kind * held + r) * stride, (kind ? valid : items) - k, columns, g, k);
        });
        control.RunParallel(workers, b - a, [&](int worker, int64_t o) {
            Buffers& buffer = buffers[static_cast<size_t>(worker)];
            const int64_t line = a + o;
            uint64_t* out[2] = {buffer.out.get(), buffer.out.get() + stride};
            for (int kind = 0; kind < kinds; ++kind) {
                for (int64_t d = -k; d <= k; ++d) {
                    const int64_t m = line + d;
                    buffer.rows[static_cast<size_t>(d + k)] =
                        m < 0 || m >= lines ? zeros : sums.get() + (kind * held + (m - top)) * stride;
                }
                HWY_DYNAMIC_DISPATCH(ColumnSumsOn)(out[kind], buffer.rows.data(), columns, g, k);
            }
            plan.Sink(line, out[0], plan.Valid ? out[1] : nullptr);
            control.Add(1);
        });
        if (control.Stopped())
            break;
    }
    return control.Finish(plan.Why);
}
#endif  // HWY_ONCE

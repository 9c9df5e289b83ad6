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
#include "density/Workers.h"
#include "hwy/highway.h"
#include "raster/Refuse.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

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

// out[j] = sum over |d| <= k of g[|d|] rows[k + d][j], for j < n, in 64-bit
// lanes: the rows hold n and a vector of values. A pair's sum stays below 2^32.
void ColumnSumsOn(uint64_t* HWY_RESTRICT out, const uint32_t* const* rows, int64_t n, const uint32_t* g, int64_t k)
{
    const hn::ScalableTag<uint64_t> d64;
    const hn::Rebind<uint32_t, decltype(d64)> d32;  // as many 32-bit lanes as d64 has
    const hn::Repartition<uint32_t, decltype(d64)> dw;
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(d64));
    // MulEven of the widened lanes: their low halves times g, in order.
    auto times = [&](hn::Vec<decltype(d32)> v, uint32_t w) HWY_ATTR {
        return hn::MulEven(hn::BitCast(dw, hn::PromoteTo(d64, v)), hn::BitCast(dw, hn::Set(d64, uint64_t{w})));
    };
    const uint32_t* centre = rows[k];
    for (int64_t j = 0; j < n; j += lanes) {
        auto acc = times(hn::LoadU(d32, centre + j), g[0]);
        for (int64_t d = 1; d <= k; ++d)
            acc = hn::Add(acc, times(hn::Add(hn::LoadU(d32, rows[k + d] + j), hn::LoadU(d32, rows[k - d] + j)), g[d]));
        hn::StoreU(acc, d64, out + j);
    }
}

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
    const uint8_t always = !plan.HasNoData, any = plan.AnyItem, noData = plan.NoData, lo = plan.Lo, span = plan.Span;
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
            const uint8_t* in = source[static_cast<int32_t>(line)];
            for (int64_t j = 0; j < columns; ++j) {
                const uint8_t v = in[j];
                const uint8_t ok = always | (v != noData);
                valid[j] = ok;
                items[j] = ok & any & (static_cast<uint8_t>(v - lo) <= span);
            }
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

// Disks below kBitDiskRadius: one run per disk line and fewer than 2^16
// pixels. Every image line gets its prefix sums p of item cells (16 bits,
// wrapping); the run of line offset dy from column offset a to b then counts
// with two reads, p[i+dy][j+b+1] - p[i+dy][j+a], exact modulo 2^16. Compiled
// once per instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "density/SmallDiskEngine.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "density/Engines.h"
#include "density/Isa.h"
#include "density/ShareLanes-inl.h"
#include "density/Workers.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace {

using D16 = hn::ScalableTag<uint16_t>;

// p[0] = 0, p[j + 1] = p[j] + (line[j] is an item), modulo 2^16, for j < n;
// p is written a whole vector at a time, up to a vector past p[n].
void PrefixRow(uint16_t* HWY_RESTRICT p, const uint8_t* HWY_RESTRICT line, int64_t n, uint8_t lo, uint8_t span)
{
    const D16 d;
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(d));
    const auto one = hn::Set(d, uint16_t{1});
    auto carry = hn::Zero(d);
    p[0] = 0;
    int64_t j = 0;
    for (; j + lanes <= n; j += lanes) {
        const auto items = hn::IfThenElseZero(ItemLanes(d, LoadWide(d, line + j), lo, span), one);
        hn::StoreU(RunningSums(d, items, carry), d, p + 1 + j);
    }
    if (j < n) {
        // The last part vector from a copy; the lanes past n count nothing.
        uint8_t rest[HWY_MAX_BYTES] = {};
        std::memcpy(rest, line + j, static_cast<size_t>(n - j));
        const auto item = hn::And(ItemLanes(d, LoadWide(d, rest), lo, span), hn::FirstN(d, static_cast<size_t>(n - j)));
        hn::StoreU(RunningSums(d, hn::IfThenElseZero(item, one), carry), d, p + 1 + j);
    }
}

// For each of `tile` output lines g: counts[g * pitch + k] = the disk's count
// at column k, for k < n (rounded up to whole vectors), disk line d of output
// line g reading the prefix row rows + (g + d) x stride. A vector of columns
// is counted in a register for all the tile's lines before the next, so the
// source rows they share are read from the first-level cache.
void CountTile(uint16_t* HWY_RESTRICT counts, int64_t pitch, int64_t tile, const uint16_t* HWY_RESTRICT rows,
               int64_t stride, const DiskRun* HWY_RESTRICT runs, int64_t count, int64_t n)
{
    const D16 d;
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(d));
    for (int64_t k0 = 0; k0 < n; k0 += lanes)
        for (int64_t g = 0; g < tile; ++g) {
            auto acc = hn::Zero(d);
            const uint16_t* row = rows + g * stride + k0;
            for (int64_t dl = 0; dl < count; ++dl, row += stride)
                acc = hn::Add(acc, hn::Sub(hn::LoadU(d, row + runs[dl].Right + 1), hn::LoadU(d, row + runs[dl].Left)));
            hn::StoreU(acc, d, counts + g * pitch + k0);
        }
}

// Output lines go by tiles of a few lines and a block of columns. The prefix
// rows come from one of two places. For small radii each worker takes a band
// of lines and keeps a rolling window of the rows its tiles need, every row
// stored twice (at slot m mod W and at slot m mod W + W) so that any W
// consecutive rows are contiguous; nothing of image size is allocated, so no
// fresh memory has to be cleared by the system. For short images (or many
// workers) the rows of the whole image are computed once into one table.
bool SmallDiskDensityOn(const DensityPlan& plan)
{
    constexpr int64_t kTileLines = 8;
    constexpr int64_t kTileColumns = 1024;
    const Raster& original = plan.Original;
    Raster& result = plan.Result;
    const int32_t lines = original.Lines();
    const int64_t columns = original.Columns();
    const int32_t h = plan.Half;
    const uint8_t lo = plan.Lo, span = plan.Span;
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(D16()));
    // Prefix rows start an odd number of 64-byte units apart, so that
    // neighbouring rows do not compete for the same cache sets, and hold a
    // vector and more of zero padding after their columns + 1 entries (rows
    // are read whole vectors at a time).
    int64_t stride = (columns + 1 + 2 * lanes + 31) / 32 * 32;
    if ((stride / 32) % 2 == 0)
        stride += 32;
    const int64_t first = h, last = lines - h;
    const int64_t interior = last - first;
    const DiskRun* runs = plan.Circle->Runs.data();  // one per line offset, from -h

    const int64_t tiles = (interior + kTileLines - 1) / kTileLines;
    const int workers = plan.Workers(tiles);
    const int64_t window = 2 * int64_t{h} + kTileLines;  // rows one tile reads
    // Measured: the rolling window wins while it stays small (it recomputes 2h
    // rows per band and copies each row once more); beyond, the table does.
    const bool rolling = 2 * window * workers <= lines;
    const int64_t rowsHeld = rolling ? 2 * window : lines;  // per worker, or for all

    struct Buffers {
        std::unique_ptr<uint16_t[]> counts;
        LargeArray<uint16_t> prefix;  // rolling window only
    };
    std::vector<Buffers> buffers(static_cast<size_t>(workers));
    LargeArray<uint16_t> prefix;  // whole table only
    if (!rolling) {
        prefix = LargeArray<uint16_t>(static_cast<size_t>(lines * stride));
        if (!prefix)
            return plan.OutOfMemory();
    }
    for (Buffers& b : buffers) {
        b.counts.reset(new (std::nothrow) uint16_t[kTileLines * kTileColumns]);
        if (rolling)
            b.prefix = LargeArray<uint16_t>(static_cast<size_t>(rowsHeld * stride));
        if (!b.counts || (rolling && !b.prefix))
            return plan.OutOfMemory();
    }

    // Prefix row of image line m into p, zeros after it.
    auto makeRow = [&](int64_t m, uint16_t* p) HWY_ATTR {
        PrefixRow(p, original[static_cast<int32_t>(m)], columns, lo, span);
        std::fill(p + columns + 1, p + stride, uint16_t{0});
    };
    WorkControl control(plan.Options, interior);
    if (!rolling) {
        ForEachImageLine(control, plan, workers, [&](int64_t m) HWY_ATTR { makeRow(m, prefix.get() + m * stride); });
    }

    // Counts the tile of output lines i0 .. i0 + tile - 1; rows[k x stride] is
    // the prefix row of image line i0 - h + k.
    auto countTile = [&](int worker, int64_t i0, int64_t tile, const uint16_t* rows) HWY_ATTR {
        uint16_t* counts = buffers[static_cast<size_t>(worker)].counts.get();
        for (int64_t g = 0; g < tile && !plan.Counts; ++g)
            ClearBorderColumns(result[static_cast<int32_t>(i0 + g)], columns, h);
        for (int64_t j0 = h; j0 < columns - h; j0 += kTileColumns) {
            const int64_t n = std::min(kTileColumns, columns - h - j0);
            CountTile(counts, kTileColumns, tile, rows + j0, stride, runs, 2 * int64_t{h} + 1, n);
            for (int64_t g = 0; g < tile; ++g) {
                const int32_t i = static_cast<int32_t>(i0 + g);
                if (plan.Counts) {
                    uint32_t wide[kTileColumns];
                    std::copy(counts + g * kTileColumns, counts + g * kTileColumns + n, wide);
                    (*plan.Counts)(worker, i, j0, wide, n);
                    continue;
                }
                Emit(result[i] + j0, counts + g * kTileColumns, original[i] + j0, plan.Rule, plan.Table.data(), n,
                     plan.Centered, lo, span);
            }
        }
    };

    if (!plan.Counts)
        ClearBorderLines(result, h);
    if (!rolling) {
        control.RunParallel(workers, tiles, [&](int worker, int64_t c) HWY_ATTR {
            const int64_t i0 = first + c * kTileLines;
            const int64_t tile = std::min(last, i0 + kTileLines) - i0;
            countTile(worker, i0, tile, prefix.get() + (i0 - h) * stride);
            control.Add(tile);
        });
        return control.Finish(plan.Why);
    }
    // Rolling windows: one band of whole tiles per worker.
    const int64_t slots = window;  // a row lives at slot m mod slots and slot + slots
    control.RunParallel(workers, workers, [&](int worker, int64_t band) HWY_ATTR {
        Buffers& b = buffers[static_cast<size_t>(worker)];
        const int64_t firstTile = tiles * band / workers, endTile = tiles * (band + 1) / workers;
        int64_t next = -1;  // next image line to bring into the window
        for (int64_t c = firstTile; c < endTile && !control.Stopped(); ++c) {
            const int64_t i0 = first + c * kTileLines;
            const int64_t tile = std::min(last, i0 + kTileLines) - i0;
            const int64_t top = i0 - h, bottom = i0 + tile + h;  // rows [top, bottom) needed
            if (next < top)
                next = top;
            for (; next < bottom; ++next) {
                const int64_t slot = next % slots;
                uint16_t* p = b.prefix.get() + slot * stride;
                makeRow(next, p);
                std::memcpy(p + slots * stride, p, static_cast<size_t>(stride) * sizeof(uint16_t));
            }
            countTile(worker, i0, tile, b.prefix.get() + (top % slots) * stride);
            control.Add(tile);
        }
    });
    return control.Finish(plan.Why);
}

}  // namespace
}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace densimap {
HWY_EXPORT(SmallDiskDensityOn);
}  // namespace densimap

bool SmallDiskDensity(const DensityPlan& plan)
{
    using namespace densimap;
    ApplyIsaCap();
    return HWY_DYNAMIC_DISPATCH(SmallDiskDensityOn)(plan);
}
#endif  // HWY_ONCE

// Disks from kBitDiskRadius on, counted from bit rows of the item cells, a
// whole vector of columns (a block) at once. Along a line the count changes
// from one column to the next by the cells entering at the right end of each
// run of the disk less the cells leaving at its left end, so each run costs
// two offsets whatever its length; a line's count starts at a column whose
// window holds no image cell yet (count 0). Single missing cells (from radius
// 236 on) cost one offset each as they are: their items are counted and taken
// off. The run ends of large disks go by bands of the disk's lines for all
// the lines of a tile, whose rows a band reads from the first-level cache.
// Compiled once per instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "density/BitDiskEngine.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "density/BitCount-inl.h"
#include "density/BitCount.h"
#include "density/Engines.h"
#include "density/Isa.h"
#include "density/ShareLanes-inl.h"
#include "density/Workers.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace {

// One output line of a pass over blocks: its running count before the block,
// and where its counts or shares go.
struct LineState {
    uint8_t* Out = nullptr;           // the output line, from image column 0
    const uint8_t* Centre = nullptr;  // the gray values of the line
    uint32_t* Counts = nullptr;       // the line's counts by window column, or nullptr
    uint32_t Carry = 0;
};

// What a block of a pass shares: image column col0 is the block's first
// column, and only columns in [From, To) are written. Window column t of a
// line's Counts is image column t + CountsFrom.
struct BlockPlace {
    int64_t Col0, From, To, CountsFrom;
};

// The running counts of a block from its planes (their totals less `less`
// are the deltas), in 32-bit lanes to sink(j, counts) for j < 32 (lane group
// j is the block's columns j L32 ..). narrow: every count is below 2^16, so
// the running sums go in 16-bit lanes.
template <bool narrow, class Sink>
HWY_INLINE void RunningCounts(uint32_t& carry, const PlaneBits& bits, int top, uint16_t less, const Sink& sink)
{
    const D16 d16;
    const D32 d32;
    const hn::RebindToSigned<D32> di32;
    auto carries16 = hn::Set(d16, static_cast<uint16_t>(carry));
    auto carries32 = hn::Set(d32, carry);
    for (size_t j = 0; j < 8; ++j) {
        hn::VFromD<D16> deltas[2];
        ByteTotals(bits, top, j, less, deltas[0], deltas[1]);
        for (size_t q = 0; q < 2; ++q) {
            const size_t k = 4 * j + 2 * q;
            if constexpr (narrow) {
                const auto counts = RunningSums(d16, deltas[q], carries16);
                sink(k, WidenHalf(d32, counts, false));
                sink(k + 1, WidenHalf(d32, counts, true));
            } else {
                const auto delta = hn::BitCast(hn::RebindToSigned<D16>(), deltas[q]);
                sink(k, RunningSums(d32, hn::BitCast(d32, WidenHalf(di32, delta, false)), carries32));
                sink(k + 1, RunningSums(d32, hn::BitCast(d32, WidenHalf(di32, delta, true)), carries32));
            }
        }
    }
    carry = narrow ? hn::GetLane(carries16) : hn::GetLane(carries32);
}

// Counts plus the line's Counts (the missing cells taken off), written back.
struct CountsSink {
    uint32_t* counts;  // at the block's first column
    HWY_INLINE void operator()(size_t j, hn::VFromD<D32> c) const
    {
        const D32 d;
        uint32_t* at = counts + j * hn::Lanes(d);
        hn::StoreU(hn::Add(c, hn::LoadU(d, at)), d, at);
    }
};

// Counts plus the line's Counts (when there are missing cells), as shares;
// `inner`: the whole block lies inside [From, To).
template <bool inner>
struct SharesSink {
    const LineState& line;
    const BlockPlace& place;
    const ShareLanes<D32>& rule;
    const uint32_t* extra;  // at the block's first column, or nullptr

    HWY_INLINE void operator()(size_t j, hn::VFromD<D32> c) const
    {
        const D32 d;
        const hn::Rebind<uint8_t, D32> d8;
        const int64_t lanes = static_cast<int64_t>(hn::Lanes(d));
        const int64_t c0 = place.Col0 + static_cast<int64_t>(j) * lanes;
        if (!inner && (c0 + lanes <= place.From || c0 >= place.To))
            return;
        if (extra)
            c = hn::Add(c, hn::LoadU(d, extra + j * static_cast<size_t>(lanes)));
        if (inner || (c0 >= place.From && c0 + lanes <= place.To)) {
            hn::StoreU(ShareBytes(d, c, line.Centre + c0, rule), d8, line.Out + c0);
            return;
        }
        // A vector across an end of the interior: only its inside is read and written.
        const int64_t from = std::max(c0, place.From), to = std::min(c0 + lanes, place.To);
        uint8_t centres[HWY_MAX_BYTES] = {}, outs[HWY_MAX_BYTES];
        if (rule.centered)
            std::memcpy(centres + (from - c0), line.Centre + from, static_cast<size_t>(to - from));
        hn::StoreU(ShareBytes(d, c, centres, rule), d8, outs);
        std::memcpy(line.Out + from, outs + (from - c0), static_cast<size_t>(to - from));
    }
};

// A line's part of a block from its planes: the delta is the planes' total
// less `less`; rule: where the counts become shares, else null.
using LineLanes = void (*)(const PlaneBits&, int top, int less, LineState&, const BlockPlace&,
                           const ShareLanes<D32>* rule);

template <bool narrow>
void LanesFromPlanes(const PlaneBits& bits, int top, int less, LineState& line, const BlockPlace& place,
                     const ShareLanes<D32>* rule)
{
    uint32_t* counts = line.Counts ? line.Counts + (place.Col0 - place.CountsFrom) : nullptr;
    const auto lessBits = static_cast<uint16_t>(less);
    if (!rule)
        RunningCounts<narrow>(line.Carry, bits, top, lessBits, CountsSink{counts});
    else if (place.From <= place.Col0 && place.Col0 + Block() <= place.To)
        RunningCounts<narrow>(line.Carry, bits, top, lessBits, SharesSink<true>{line, place, *rule, counts});
    else
        RunningCounts<narrow>(line.Carry, bits, top, lessBits, SharesSink<false>{line, place, *rule, counts});
}

// A block of one line, from its bytes at the block's first column: the deltas
// to `lanes` in one tree when they fit one; else (disks of more than 32767
// runs) through memory to the line's counts.
void DeltaBlock(const uint8_t* base, const BitOffsets& plus, const BitOffsets& minus, LineLanes lanes, LineState& line,
                const BlockPlace& place, const ShareLanes<D32>* rule)
{
    if (OneTree(plus, minus)) {
        V s[kMostPlanes];
        const int top = DeltaPlanes(s, base, plus, minus);
        alignas(64) PlaneBits bits;
        StorePlanes(s, top, bits);
        lanes(bits, top, static_cast<int>(minus.Size()), line, place, rule);
        return;
    }
    alignas(64) uint32_t delta[kMostBlockColumns] = {};
    AddOffsetSums(delta, base, plus, false);
    AddOffsetSums(delta, base, minus, true);
    const D32 d;
    auto carries = hn::Set(d, line.Carry);
    const CountsSink sink{line.Counts + (place.Col0 - place.CountsFrom)};
    for (size_t j = 0; j < 32; ++j)
        sink(j, RunningSums(d, hn::LoadU(d, delta + j * hn::Lanes(d)), carries));
    line.Carry = hn::GetLane(carries);
}

// The run ends of a disk by bands of its lines: band b's offsets are
// [bounds[b], bounds[b + 1]) of the entering cells and the same of the leaving
// cells, both holding one offset per run in the runs' order, whose `lines` are
// sorted.
std::vector<size_t> BandsOfRunEnds(const std::vector<int32_t>& lines, int64_t radius, int64_t bandLines)
{
    std::vector<size_t> bounds;
    size_t k = 0;
    for (int64_t top = -radius; top <= radius; top += bandLines) {
        bounds.push_back(k);
        while (k < lines.size() && lines[k] < top + bandLines)
            ++k;
    }
    bounds.push_back(k);
    return bounds;
}

// DeltaBlock for the `lines` lines of a tile at once (rows `rowBytes` apart
// from `base`), the run ends band by band, so that the rows a band reads stay
// in the first-level cache while every line takes them; each line's sums wait
// in memory between bands. Only where OneTree.
void DeltaBlockLines(const uint8_t* base, int64_t rowBytes, int64_t lines, const BitOffsets& plus,
                     const BitOffsets& minus, const std::vector<size_t>& bands, LineLanes lanes, LineState* state,
                     const BlockPlace& place, const ShareLanes<D32>* rule)
{
    const int top = PlanesFor(plus.Size() + minus.Size());
    V trees[kMostLinesAtOnce][6], sums[kMostLinesAtOnce][kMostPlanes];
    for (int64_t g = 0; g < lines; ++g)
        StartSums(trees[g], sums[g], top);
    const int64_t* pk = plus.Packed.data();
    const int64_t* mk = minus.Packed.data();
    for (size_t b = 0; b + 1 < bands.size(); ++b)
        for (int64_t g = 0; g < lines; ++g) {
            const uint8_t* at = base + g * rowBytes;
            AddOffsetRange(trees[g], sums[g], top, OffsetLoads{at}, pk + bands[b], pk + bands[b + 1]);
            AddOffsetRange(trees[g], sums[g], top, ComplementLoads{at}, mk + bands[b], mk + bands[b + 1]);
        }
    for (int64_t g = 0; g < lines; ++g) {
        FinishSums(trees[g], sums[g], top);
        alignas(64) PlaneBits bits;
        StorePlanes(sums[g], top, bits);
        lanes(bits, top, static_cast<int>(minus.Size()), state[g], place, rule);
    }
}

// Item cells as bit rows, then tiles of kMostLinesAtOnce output lines: the
// missing cells of all their lines first, into counts by window column, then
// the run ends block by block, their running counts going straight into
// shares where the rule serves, else into the counts for the table.
bool BitDiskDensityOn(const DensityPlan& plan)
{
    constexpr int64_t kTileLines = kMostLinesAtOnce;
    const Raster& original = plan.Original;
    Raster& result = plan.Result;
    const Disk& disk = *plan.Circle;
    const int32_t lines = original.Lines();
    const int64_t columns = original.Columns();
    const int64_t h = disk.Radius;
    const int64_t first = h, last = lines - h;
    const int64_t interior = last - first;
    const int64_t block = Block(), holeBlock = block - 8;
    const uint8_t lo = plan.Lo, span = plan.Span;

    // Offsets are read from blocks starting up to h + 63 columns left of column
    // 0, one column further left for the leaving cells.
    const BitRowShape shape(columns, 2 * h + 1);
    const int64_t rowBytes = shape.Words * 8;
    const int64_t x1 = shape.Pad + columns - h;    // bit of the first column past the interior
    const int64_t x0 = (shape.Pad - h) / 64 * 64;  // first block: its columns' windows are empty
    const int64_t blocks = (x1 - x0 + block - 1) / block;
    BitOffsets entering, leaving;
    GroupedBitOffsets holes;
    std::vector<int32_t> runLines;  // of the runs whose ends are counted
    try {
        std::vector<std::pair<int64_t, int64_t>> missing;
        for (size_t k = 0; k < disk.Runs.size(); ++k) {
            // Runs only one missing cell apart count as one run and holes.
            DiskRun run = disk.Runs[k];
            for (; k + 1 < disk.Runs.size() && disk.Runs[k + 1].Line == run.Line &&
                   disk.Runs[k + 1].Left == run.Right + 2;
                 ++k) {
                missing.emplace_back(run.Line, run.Right + 1);
                run.Right = disk.Runs[k + 1].Right;
            }
            entering.Add(run.Line, run.Right, shape);
            leaving.Add(run.Line, run.Left - 1, shape);
            runLines.push_back(run.Line);
        }
        // Measured: bands of 128 lines keep the rows a band reads in the
        // first-level cache.
        holes.Build(missing, shape, 128);
    } catch (const std::bad_alloc&) {
        return plan.OutOfMemory();
    }

    // Holes are counted by blocks from the interior's first column (rounded
    // down to a word), into the same counts.
    const int64_t holesFrom = (shape.Pad + h) / 64 * 64;
    const int64_t holeBlocks = (x1 - holesFrom + holeBlock - 1) / holeBlock;
    const int64_t lineCounts = std::max(blocks * block, holesFrom - x0 + holeBlocks * holeBlock);
    const bool anyHoles = holes.Size() > 0;
    const bool oneTree = OneTree(entering, leaving);
    // Run ends, running counts and shares in one pass where the rule serves.
    const bool fused = plan.Rule.Usable && oneTree && !plan.Counts;
    // Every running count (the holes counted in) below 2^16: 16-bit lanes.
    const bool narrow = oneTree && DiskPixelCount(disk) + holes.Size() < 65536;
    const bool throughMemory = !fused || anyHoles;
    // Large disks read more rows than the first-level cache holds: their run
    // ends go band by band for all the tile's lines.
    const bool banded = oneTree && h >= kBandedRunEndsRadius;
    std::vector<size_t> runBands;
    if (banded) {
        try {
            runBands = BandsOfRunEnds(runLines, h, 128);
        } catch (const std::bad_alloc&) {
            return plan.OutOfMemory();
        }
    }

    const int64_t tiles = (interior + kTileLines - 1) / kTileLines;
    const int workers = plan.Workers(tiles);
    const LargeArray<uint64_t> bits(static_cast<size_t>(lines * shape.Words));
    if (!bits)
        return plan.OutOfMemory();
    // Per worker, where counts go through memory: line g's window column t at
    // g x lineCounts + t, window column t being image column t + x0 - Pad.
    // Kept between treatments: the many short treatments of bands of a map
    // with NoData would each take them fresh from the system.
    std::vector<LargeArray<uint32_t>> counts(static_cast<size_t>(workers));
    for (auto& c : counts) {
        if (throughMemory)
            c = LargeArray<uint32_t>(static_cast<size_t>(kTileLines * lineCounts));
        if (throughMemory && !c)
            return plan.OutOfMemory();
    }
    const LineLanes lanes = narrow ? LanesFromPlanes<true> : LanesFromPlanes<false>;
    const ShareLanes<D32> shareLanes(D32(), plan.Rule, plan.Centered, lo, span);

    WorkControl control(plan.Options, interior);
    ForEachImageLine(control, plan, workers, [&](int64_t m) HWY_ATTR {
        PackItemBitsOn(bits.get() + m * shape.Words, original[static_cast<int32_t>(m)], columns, lo, span, shape);
    });

    if (!plan.Counts)
        ClearBorderLines(result, h);
    control.RunParallel(workers, tiles, [&](int worker, int64_t c) HWY_ATTR {
        const int64_t i0 = first + c * kTileLines;
        const int64_t n = std::min(last, i0 + kTileLines) - i0;
        uint32_t* tileCounts = counts[static_cast<size_t>(worker)].get();
        const uint8_t* rows = reinterpret_cast<const uint8_t*>(bits.get() + i0 * shape.Words);
        if (throughMemory)
            std::memset(tileCounts, 0, static_cast<size_t>(n * lineCounts) * sizeof(uint32_t));
        // The holes of all the tile's lines at once, taken off: each band of
        // the disk's lines is read for all of them in turn.
        for (int64_t k = 0; anyHoles && k < holeBlocks; ++k) {
            if (control.Stopped())
                return;
            const int64_t x = holesFrom + k * holeBlock;
            uint32_t* windows[kTileLines];
            for (int64_t g = 0; g < n; ++g)
                windows[g] = tileCounts + g * lineCounts + (x - x0);
            CountGroupsLines(windows, static_cast<int>(n), rows, rowBytes, x, holeBlock, holes, true);
        }
        LineState state[kTileLines];
        for (int64_t g = 0; g < n; ++g) {
            const int32_t i = static_cast<int32_t>(i0 + g);
            if (!plan.Counts) {
                ClearBorderColumns(result[i], columns, h);
                state[g].Out = result[i];
            }
            state[g].Centre = original[i];
            state[g].Counts = throughMemory ? tileCounts + g * lineCounts : nullptr;
        }
        for (int64_t k = 0; k < blocks; ++k) {
            if (control.Stopped())
                return;
            const int64_t x = x0 + k * block;
            const BlockPlace place{x - shape.Pad, h, columns - h, x0 - shape.Pad};
            if (banded) {
                DeltaBlockLines(rows + x / 8, rowBytes, n, entering, leaving, runBands, lanes, state, place,
                                fused ? &shareLanes : nullptr);
                continue;
            }
            for (int64_t g = 0; g < n; ++g)
                DeltaBlock(rows + g * rowBytes + x / 8, entering, leaving, lanes, state[g], place,
                           fused ? &shareLanes : nullptr);
        }
        for (int64_t g = 0; !fused && g < n; ++g) {
            const int32_t i = static_cast<int32_t>(i0 + g);
            if (plan.Counts)
                (*plan.Counts)(worker, i, h, state[g].Counts + (shape.Pad + h - x0), columns - 2 * h);
            else
                Emit(result[i] + h, state[g].Counts + (shape.Pad + h - x0), original[i] + h, plan.Rule,
                     plan.Table.data(), columns - 2 * h, plan.Centered, lo, span);
        }
        control.Add(n);
    });
    return control.Finish(plan.Why);
}

}  // namespace
}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace densimap {
HWY_EXPORT(BitDiskDensityOn);
}  // namespace densimap

bool BitDiskDensity(const DensityPlan& plan)
{
    using namespace densimap;
    ApplyIsaCap();
    return HWY_DYNAMIC_DISPATCH(BitDiskDensityOn)(plan);
}

#endif  // HWY_ONCE

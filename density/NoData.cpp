// The density with NoData left out: the engines' values where a window lies in
// the image and holds no NoData; elsewhere the engines count, on masks of the
// valid and of the item cells of a band of lines and its halo, each window's
// valid cells t and item cells n, and the rule gives the value.

#include "density/NoData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "density/Disk.h"
#include "density/Engines.h"
#include "density/ScaledShare.h"
#include "raster/Parallel.h"

namespace {

bool Fail(std::string* why, const char* message)
{
    if (why)
        *why = message;
    return false;
}

int Threads(const DensityOptions& options)
{
    if (options.Threads > 0)
        return options.Threads;
    return CoreCount();
}

// The value of a pixel by the rule, from its window's counts.
struct Rule {
    int64_t Cells;
    int32_t Scale;
    int32_t MinValidPercent;
    uint8_t OutputNoData;
    bool Centered;
    // Whether ScaledShare of a whole quotient k is k - 1 (q = k / S rounded down).
    bool Lowered[256];
    // The fewest valid cells a window may have: MinValidPercent of its cells, rounded up, and at least one.
    int64_t LeastValid = 1;

    uint8_t Share(int64_t n, int64_t t, bool centreIsItem) const
    {
        if (t < LeastValid)
            return OutputNoData;
        if (Centered && !centreIsItem)
            return 0;
        // n S / t is below 2^53 and a share below 256: the quotient's floor is exact in double.
        const int64_t product = n * Scale;
        const auto k = static_cast<int64_t>(static_cast<double>(product) / static_cast<double>(t));
        return static_cast<uint8_t>(k - (k * t == product && Lowered[k]));
    }
};

// The valid and item masks of n cells, by values held in registers, so that
// the loop is a few vector operations a cell.
void MaskLine(const uint8_t* __restrict in, uint8_t* __restrict valid, uint8_t* __restrict items, int64_t n,
              bool hasNoData, uint8_t noData, bool anyItem, uint8_t lo, uint8_t span)
{
    const uint8_t always = !hasNoData, any = anyItem;
    for (int64_t c = 0; c < n; ++c) {
        const uint8_t v = in[c];
        const uint8_t ok = always | (v != noData);
        valid[c] = ok;
        items[c] = ok & any & (static_cast<uint8_t>(v - lo) <= span);
    }
}

// What a cell of the input is: NoData, an item cell, or neither.
struct CellTest {
    bool HasNoData;
    uint8_t NoData;
    bool AnyItem;
    uint8_t Lo, Span;
};

// The rule's value of n pixels whose window holds fewer valid cells than it
// has cells; the others keep the engines' value.
void ApplyRule(const Rule& rule, const CellTest& test, uint8_t outputNoData, const uint32_t* __restrict items,
               const uint32_t* __restrict totals, const uint8_t* __restrict in, uint8_t* __restrict out, int64_t n)
{
    const auto cells = static_cast<uint32_t>(rule.Cells);
    const CellTest c = test;
    for (int64_t k = 0; k < n; ++k) {
        const uint32_t total = totals[k];
        if (total == cells)
            continue;
        const uint8_t v = in[k];
        out[k] = c.HasNoData && v == c.NoData
                     ? outputNoData
                     : rule.Share(items[k], total, c.AnyItem && static_cast<uint8_t>(v - c.Lo) <= c.Span);
    }
}

// What the passes over parts of the image share: the image, the result, the
// rule, and the masks and counts of one part, kept from part to part.
struct Counting {
    const Raster& Original;
    Raster& Result;
    const DensityParameters& Params;
    const NoDataRule& NoData;
    const Rule& Share;
    DensityOptions Engine;
    int64_t Half = 0;
    Raster Valid, Items, Scratch;  // the part and its halo: 1 for a valid (or item) cell, 0 elsewhere
    std::vector<uint32_t> Totals;  // the valid cells of each pixel's window

    // Applies the rule to the pixels of lines [a, b) and columns [c0, c1)
    // whose window is not all valid cells inside the image: two counts of the
    // engines, on masks of the part and its halo (cells beyond the image
    // neither valid nor items).
    bool Part(int64_t a, int64_t b, int64_t c0, int64_t c1, int threads, std::string* why)
    {
        if (b <= a || c1 <= c0)
            return true;
        const int64_t h = Half, lines = Original.Lines(), columns = Original.Columns();
        const int64_t top = a - h, left = c0 - h, maskLines = b - a + 2 * h, maskColumns = c1 - c0 + 2 * h;
        for (Raster* r : {&Valid, &Items, &Scratch})
            if (r->Lines() != maskLines || r->Columns() != maskColumns) {
                *r = Raster();
                *r = AllocateRaster(static_cast<int32_t>(maskColumns), static_cast<int32_t>(maskLines));
                if (!*r)
                    return Fail(why, "Not enough memory for the density computation.");
            }
        const int64_t width = c1 - c0;
        try {
            Totals.resize(static_cast<size_t>((b - a) * width));
        } catch (const std::bad_alloc&) {
            return Fail(why, "Not enough memory for the density computation.");
        }
        // One unsigned comparison a cell, so that the masks' loop is a few vector operations.
        const ItemTest item = MakeItemTest(Params.MinThreshold, Params.MaxThreshold);
        const bool anyItem = item.Any;
        const uint8_t lo = item.Lo, span = item.Span;
        const bool hasNoData = NoData.NoData.has_value();
        const uint8_t noData = NoData.NoData.value_or(0);
        const int64_t from = std::max<int64_t>(0, -left), to = std::min(maskColumns, columns - left);
        RunInParts(maskLines, std::clamp<int64_t>(maskLines * maskColumns / 65536, 1, threads),
                   [&](int64_t, int64_t first, int64_t end) {
                       for (int64_t r = first; r < end; ++r) {
                           uint8_t* valid = Valid[static_cast<int32_t>(r)];
                           uint8_t* items = Items[static_cast<int32_t>(r)];
                           const int64_t line = top + r;
                           if (line < 0 || line >= lines || from >= to) {
                               std::memset(valid, 0, static_cast<size_t>(maskColumns));
                               std::memset(items, 0, static_cast<size_t>(maskColumns));
                               continue;
                           }
                           std::memset(valid, 0, static_cast<size_t>(from));
                           std::memset(items, 0, static_cast<size_t>(from));
                           std::memset(valid + to, 0, static_cast<size_t>(maskColumns - to));
                           std::memset(items + to, 0, static_cast<size_t>(maskColumns - to));
                           MaskLine(Original[static_cast<int32_t>(line)] + left + from, valid + from, items + from,
                                    to - from, hasNoData, noData, anyItem, lo, span);
                       }
                   });
        // Mask line l, column x is image line top + l, column left + x; the
        // engines count the interior, which is the part.
        const CountSink totals = [&](int64_t line, int64_t column, const uint32_t* counts, int64_t n) {
            std::memcpy(Totals.data() + (line - h) * width + (column - h), counts, static_cast<size_t>(n) * 4);
        };
        if (!ComputeWindowCounts(Valid, Scratch, Params, 1, 0, Engine, totals, why))
            return false;
        const CellTest test{hasNoData, noData, anyItem, lo, span};
        const CountSink apply = [&](int64_t line, int64_t column, const uint32_t* counts, int64_t n) {
            const int64_t i = top + line, j0 = left + column;
            // Without partial edges only pixels whose window lies in the image change.
            int64_t from = j0, to = j0 + n;
            if (!NoData.PartialEdges) {
                if (i - h < 0 || i + h >= lines)
                    return;
                from = std::max(from, h);
                to = std::min(to, columns - h);
            }
            if (from >= to)
                return;
            const uint32_t* t = Totals.data() + (line - h) * width + (column - h);
            ApplyRule(Share, test, NoData.OutputNoData, counts + (from - j0), t + (from - j0),
                      Original[static_cast<int32_t>(i)] + from, Result[static_cast<int32_t>(i)] + from, to - from);
        };
        return ComputeWindowCounts(Items, Scratch, Params, 1, 0, Engine, apply, why);
    }
};

}  // namespace

int64_t NoDataBandLines(int64_t columns, int64_t half)
{
    // About 32 MB of counts a band, but never much less than the halo.
    return std::max<int64_t>(2 * half + 16,
                             std::min<int64_t>(1024, (int64_t{32} << 20) / 4 / std::max<int64_t>(columns, 1)));
}

bool ComputeNoDataDensity(const Raster& original, Raster& result, const DensityParameters& params,
                          const NoDataRule& rule, const DensityOptions& options, std::string* why)
{
    if (rule.MinValidPercent < 0 || rule.MinValidPercent > 100)
        return Fail(why, kMinValidRefusal);
    const bool square = params.WindowShape == 1, circle = params.WindowShape == 2;
    const int threads = Threads(options);
    const int64_t lines = original.Lines(), columns = original.Columns();
    // The lines that hold NoData.
    std::vector<char> holds(static_cast<size_t>(std::max<int64_t>(lines, 0)), 0);
    if (rule.NoData && lines * columns > 0 && original)
        RunInParts(lines, std::clamp<int64_t>(lines * columns / (int64_t{1} << 20), 1, threads),
                   [&](int64_t, int64_t from, int64_t to) {
                       for (int64_t i = from; i < to; ++i)
                           holds[static_cast<size_t>(i)] = std::memchr(original[static_cast<int32_t>(i)], *rule.NoData,
                                                                       static_cast<size_t>(columns)) != nullptr;
                   });
    const bool anyNoData = std::find(holds.begin(), holds.end(), 1) != holds.end();
    // Without NoData in any window and without partial edges, the rule gives
    // exactly what the engines give.
    if (!rule.Aware() || (!square && !circle) || lines * columns == 0 || (!rule.PartialEdges && !anyNoData))
        return ComputeDensity(original, result, params, options, why);
    // Progress in lines of the image: the engines' share first, then the counts' bands.
    DensityOptions engines = options;
    if (options.Progress)
        engines.Progress = [&options, lines](int64_t done, int64_t total) {
            options.Progress(total > 0 ? done * lines / (2 * total) : 0, lines);
        };
    if (!ComputeDensity(original, result, params, engines, why))
        return false;

    const int64_t h = square ? params.WindowRange : params.WindowRadius;
    Disk disk;
    if (circle && !BuildDisk(static_cast<int32_t>(h), disk, why, threads))
        return false;
    Rule share{square ? (2 * h + 1) * (2 * h + 1) : DiskPixelCount(disk),
               ScaleMaximum(params.DynamicScale),
               rule.MinValidPercent,
               rule.OutputNoData,
               params.TreatmentType == 1,
               {}};
    for (int k = 0; k <= share.Scale; ++k)
        share.Lowered[k] = ScaledShare(k, share.Scale, share.Scale) < k;
    share.LeastValid = std::max<int64_t>(1, (int64_t{rule.MinValidPercent} * share.Cells + 99) / 100);
    Counting counting{original, result, params, rule, share, {}, h, {}, {}, {}, {}};
    counting.Engine.Threads = threads;
    counting.Engine.Cancel = options.Cancel;

    // Bands of lines; of a band whose windows meet no NoData, with partial
    // edges, only the columns near the edges.
    const int64_t bandLines = NoDataBandLines(columns, h);
    for (int64_t first = 0; first < lines; first += bandLines) {
        if (options.Cancel && options.Cancel->load())
            return Fail(why, "The treatment was cancelled.");
        if (options.Progress)
            options.Progress(lines / 2 + first / 2, lines);
        const int64_t last = std::min(lines, first + bandLines);
        const auto reach = holds.begin() + std::max<int64_t>(0, first - h);
        const bool meetsNoData =
            std::find(reach, holds.begin() + std::min(lines, last + h), 1) != holds.begin() + std::min(lines, last + h);
        const bool edgeLines = first - h < 0 || last + h > lines;
        bool done = true;
        if (meetsNoData || (rule.PartialEdges && (edgeLines || columns <= 4 * h + 64)))
            done = counting.Part(first, last, 0, columns, threads, why);
        else if (rule.PartialEdges)
            done = counting.Part(first, last, 0, h, threads, why) &&
                   counting.Part(first, last, columns - h, columns, threads, why);
        if (!done)
            return false;
    }
    if (options.Progress)
        options.Progress(lines, lines);
    return true;
}

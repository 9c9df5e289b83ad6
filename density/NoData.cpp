// The density with NoData left out: the engines' values where a window lies in
// the image and holds no NoData; elsewhere the engines count, in one pass over
// a mask holding the item cells and the valid cells of a band of lines and its
// halo side by side, each window's item cells n and valid cells t, and the
// rule gives the value in vector lanes.

#include "density/NoData.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "density/BitCount.h"
#include "density/Disk.h"
#include "density/Engines.h"
#include "density/NoDataShares.h"
#include "density/ScaledShare.h"
#include "density/Workers.h"
#include "raster/Parallel.h"
#include "raster/Refuse.h"

namespace {

// The item counts of the lines of a tile, held for an engine worker until
// the valid counts of the same pixels come: a slot per line of a tile (a
// worker gives at most kMostLinesAtOnce consecutive lines at a time, each from
// left to right), tagged by the pass and the line.
struct HeldCounts {
    std::vector<uint32_t> Counts;
    int64_t Pass[kMostLinesAtOnce] = {};
    int64_t Line[kMostLinesAtOnce] = {};
};

// What the passes over parts of the image share: the image, the result, the
// rule and the mask of one part, kept from part to part.
struct PartCounting {
    const Raster& Original;
    Raster& Result;
    const DensitySettings& Params;
    const NoDataRule& NoData;
    const NoDataShareRule& Share;
    DensityOptions Engine;
    int64_t Half = 0;
    // The part and its halo twice side by side: its item cells, then its
    // valid cells (1 for such a cell, 0 elsewhere and beyond the image).
    Raster Mask;
    // The item counts each engine worker holds, and the passes made.
    std::vector<HeldCounts> Held;
    int64_t Passes = 0;

    // Gives every pixel of lines [a, b) and columns [c0, c1) its value by the
    // rule: one count of the engines over the mask, whose left half gives
    // each window's item cells n and whose right half its valid cells t.
    bool Part(int64_t a, int64_t b, int64_t c0, int64_t c1, int threads, std::string* why)
    {
        if (b <= a || c1 <= c0)
            return true;
        const int64_t h = Half, lines = Original.Lines(), columns = Original.Columns();
        const int64_t top = a - h, left = c0 - h, maskLines = b - a + 2 * h, width = c1 - c0;
        const int64_t half = width + 2 * h;
        if (Mask.Lines() != maskLines || Mask.Columns() != 2 * half) {
            Mask = Raster();
            Mask = AllocateRaster(static_cast<int32_t>(2 * half), static_cast<int32_t>(maskLines));
            if (!Mask)
                return Refuse(why, "Not enough memory for the density computation.");
        }
        const int64_t from = std::max<int64_t>(0, -left), to = std::min(half, columns - left);
        RunInParts(maskLines, std::clamp<int64_t>(maskLines * half / 65536, 1, threads),
                   [&](int64_t, int64_t first, int64_t end) {
                       for (int64_t r = first; r < end; ++r) {
                           uint8_t* items = Mask[static_cast<int32_t>(r)];
                           uint8_t* valid = items + half;
                           const int64_t line = top + r;
                           if (line < 0 || line >= lines || from >= to) {
                               std::memset(items, 0, static_cast<size_t>(2 * half));
                               continue;
                           }
                           std::memset(items, 0, static_cast<size_t>(from));
                           std::memset(valid, 0, static_cast<size_t>(from));
                           std::memset(items + to, 0, static_cast<size_t>(half - to));
                           std::memset(valid + to, 0, static_cast<size_t>(half - to));
                           NoDataMasks(Original[static_cast<int32_t>(line)] + left + from, items + from, valid + from,
                                       to - from, Share);
                       }
                   });
        // Mask line l is image line top + l; the interior column h + x of
        // either half is the pixel of column c0 + x.
        if (Held.size() < static_cast<size_t>(Engine.Threads))
            Held.resize(static_cast<size_t>(Engine.Threads));
        const int64_t pass = ++Passes;
        std::atomic<bool> ordered{true};
        const CountSink sink = [&](int worker, int64_t line, int64_t column, const uint32_t* counts, int64_t n) {
            HeldCounts& held = Held[static_cast<size_t>(worker)];
            const size_t slot = static_cast<size_t>(line % kMostLinesAtOnce);
            if (held.Counts.size() < static_cast<size_t>(kMostLinesAtOnce * width))
                held.Counts.resize(static_cast<size_t>(kMostLinesAtOnce * width));
            uint32_t* items = held.Counts.data() + slot * static_cast<size_t>(width);
            if (int64_t x0 = std::max(column, h), x1 = std::min(column + n, h + width); x0 < x1) {
                held.Pass[slot] = pass;
                held.Line[slot] = line;
                std::memcpy(items + (x0 - h), counts + (x0 - column), static_cast<size_t>(x1 - x0) * 4);
            }
            const int64_t x0 = std::max(column, half + h), x1 = std::min(column + n, half + h + width);
            if (x0 >= x1)
                return;
            if (held.Pass[slot] != pass || held.Line[slot] != line) {
                ordered = false;
                return;
            }
            const int64_t i = top + line, j = c0 + (x0 - half - h);
            Values(i, j, items + (j - c0), counts + (x0 - column), x1 - x0);
        };
        if (!ComputeWindowCounts(Mask, Params, 1, 0, Engine, sink, why))
            return false;
        return ordered || Refuse(why, "The window counts came out of order.");
    }

    // The values of line i, columns [j, j + n), from their counts; 0 where
    // the window leaves the image and edges are not partial.
    void Values(int64_t i, int64_t j, const uint32_t* items, const uint32_t* valid, int64_t n) const
    {
        const int64_t h = Half, lines = Original.Lines(), columns = Original.Columns();
        uint8_t* out = Result[static_cast<int32_t>(i)];
        int64_t from = j, to = j + n;
        if (!NoData.PartialEdges) {
            if (i - h < 0 || i + h >= lines) {
                std::memset(out + from, 0, static_cast<size_t>(n));
                return;
            }
            from = std::max(from, h);
            to = std::min(to, columns - h);
            std::memset(out + j, 0, static_cast<size_t>(std::max<int64_t>(0, std::min(from, j + n) - j)));
            if (to < j + n)
                std::memset(out + std::max(to, j), 0, static_cast<size_t>(j + n - std::max(to, j)));
        }
        if (from < to)
            NoDataShares(out + from, items + (from - j), valid + (from - j), Original[static_cast<int32_t>(i)] + from,
                         to - from, Share);
    }
};

}  // namespace

int64_t NoDataBandLines(int64_t columns, int64_t half)
{
    // About 2 MB of mask a band (the strips of a stream hold one a thread),
    // but never much less than the halo.
    const int64_t lines = (int64_t{1} << 20) / std::max<int64_t>(columns, 1);
    return std::max<int64_t>(2 * half + 16, std::min<int64_t>(1024, lines));
}

NoDataBands NoDataBandsOf(int64_t lines, int64_t columns, int64_t half, int threads)
{
    // Bands side by side, each on a few threads, while their masks stay
    // small: a band's mask is then read back from the cache, and fewer
    // threads wait for the others between bands. Measured: 4 bands a thread
    // balance them. Bands go by parts of columns of about 2 MB of mask, but
    // at least twice the halo wide.
    threads = std::max(threads, 1);
    const auto wide = [&](int64_t band) {
        const int64_t most = (int64_t{1} << 20) / (band + 2 * half) - 2 * half;
        return std::clamp<int64_t>(most, std::max<int64_t>(4 * half, 256), std::max<int64_t>(columns, 1));
    };
    const int64_t apart = std::max<int64_t>(2 * half + 16, std::min<int64_t>(128, lines / (4 * threads)));
    const int64_t fit = (int64_t{32} << 20) / NoDataMaskBytes(apart, wide(apart), half);
    const int64_t bands = (lines + apart - 1) / apart;
    const int side = static_cast<int>(std::clamp<int64_t>(std::min(fit, bands), 1, threads));
    if (side > 1)
        return {apart, wide(apart), side, threads / side};
    const int64_t band = NoDataBandLines(columns, half);
    return {band, wide(band), 1, threads};
}

int64_t NoDataMaskBytes(int64_t bandLines, int64_t columns, int64_t half)
{
    return 2 * (bandLines + 2 * half) * (columns + 2 * half);
}

namespace {

// How a band of lines is counted: not at all (the engines' values stand),
// whole, or only where the windows leave the image.
enum class BandCount { None, Whole, Edges };

NoDataShareRule ShareRuleOf(const DensitySettings& params, const NoDataRule& rule, int64_t cells)
{
    const ItemTest item = MakeItemTest(params.MinThreshold, params.MaxThreshold);
    NoDataShareRule share;
    share.Scale = ScaleMaximum(params.Scale);
    share.LeastValid = static_cast<uint32_t>(std::max<int64_t>(1, (int64_t{rule.MinValidPercent} * cells + 99) / 100));
    share.OutputNoData = rule.OutputNoData;
    share.Centered = params.Count == Counting::Centered;
    share.HasNoData = rule.NoData.has_value();
    share.NoData = rule.NoData.value_or(0);
    share.AnyItem = item.Any;
    share.Lo = item.Lo;
    share.Span = item.Span;
    share.Cells = cells;
    SetLowered(share);
    return share;
}

// Counts the bands that need it, side by side or one after the other.
class BandCounts {
public:
    BandCounts(const PartCounting& prototype, const std::vector<BandCount>& kinds, const NoDataBands& plan,
               const DensityOptions& options, int64_t before)
        : kinds_(kinds), plan_(plan), options_(options), before_(before)
    {
        const PartCounting& p = prototype;
        countings_.reserve(static_cast<size_t>(plan.Apart));
        for (int k = 0; k < plan.Apart; ++k) {
            countings_.push_back(
                PartCounting{p.Original, p.Result, p.Params, p.NoData, p.Share, p.Engine, p.Half, {}, {}, 0});
            countings_.back().Engine.Threads = plan.Threads;
        }
    }

    bool Run(std::string* why)
    {
        const int64_t lines = countings_[0].Original.Lines();
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        const std::function<void(int)> loop = [&](int worker) {
            PartCounting& counting = countings_[static_cast<size_t>(worker)];
            std::string reason;
            for (size_t k = next.fetch_add(1); k < kinds_.size() && !failed; k = next.fetch_add(1)) {
                if (options_.Cancel && options_.Cancel->load()) {
                    Stop(failed, "The treatment was cancelled.");
                    return;
                }
                if (!Band(counting, k, &reason)) {
                    Stop(failed, reason);
                    return;
                }
                Report(lines);
            }
        };
        if (plan_.Apart > 1)
            RunOnWorkers(plan_.Apart, loop);
        else
            loop(0);
        if (failed)
            return Refuse(why, reason_);
        return true;
    }

private:
    bool Band(PartCounting& counting, size_t k, std::string* why) const
    {
        const int64_t lines = counting.Original.Lines(), columns = counting.Original.Columns();
        const int64_t first = static_cast<int64_t>(k) * plan_.Lines, last = std::min(lines, first + plan_.Lines);
        const int threads = plan_.Threads;
        // Lines [a, b) whole, by parts of columns.
        const auto whole = [&](int64_t a, int64_t b) {
            for (int64_t c0 = 0; c0 < columns; c0 += plan_.Columns)
                if (!counting.Part(a, b, c0, std::min(columns, c0 + plan_.Columns), threads, why))
                    return false;
            return true;
        };
        if (kinds_[k] == BandCount::Whole)
            return whole(first, last);
        if (kinds_[k] != BandCount::Edges)
            return true;
        // The lines whose windows leave the image above or below, whole; the
        // others at the columns whose windows leave it at the sides.
        const int64_t h = counting.Half;
        const int64_t a = std::min(last, std::max(first, h)), b = std::max(a, std::min(last, lines - h));
        return whole(first, a) && whole(b, last) && counting.Part(a, b, 0, h, threads, why) &&
               counting.Part(a, b, columns - h, columns, threads, why);
    }

    void Stop(std::atomic<bool>& failed, const std::string& reason)
    {
        std::lock_guard lock(mutex_);
        if (!failed)
            reason_ = reason;
        failed = true;
    }

    // Progress in lines of the image, after the `before` lines of the engines' share.
    void Report(int64_t lines)
    {
        if (!options_.Progress)
            return;
        std::lock_guard lock(mutex_);
        ++done_;
        options_.Progress(before_ + done_ * (lines - before_) / static_cast<int64_t>(kinds_.size()), lines);
    }

    const std::vector<BandCount>& kinds_;
    NoDataBands plan_;
    const DensityOptions& options_;
    int64_t before_;
    std::vector<PartCounting> countings_;
    std::mutex mutex_;
    std::string reason_;
    int64_t done_ = 0;
};

}  // namespace

bool ComputeNoDataDensity(const Raster& original, Raster& result, const DensitySettings& params, const NoDataRule& rule,
                          const DensityOptions& options, std::string* why)
{
    if (rule.MinValidPercent < 0 || rule.MinValidPercent > 100)
        return Refuse(why, kMinValidRefusal);
    const bool square = params.Window == SquareOrDisk::Square, circle = params.Window == SquareOrDisk::Circle;
    const int threads = ThreadsOf(options);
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
    const int64_t h = params.Size;
    // Without NoData in any window and without partial edges, the rule gives
    // exactly what the engines give; so it does with zero edges on an image
    // smaller than the window (every value 0).
    if (!rule.Aware() || (!square && !circle) || lines * columns == 0 || (!rule.PartialEdges && !anyNoData) ||
        (!rule.PartialEdges && (2 * h + 1 > lines || 2 * h + 1 > columns)))
        return ComputeDensity(original, result, params, options, why);
    if (!DensitySettingsServed(params, why))
        return false;
    if (!original || !result || result.Lines() != lines || result.Columns() != columns)
        return ComputeDensity(original, result, params, options, why);

    // Bands of lines; of a band whose windows meet no NoData, with partial
    // edges, only the columns near the edges.
    const NoDataBands plan = NoDataBandsOf(lines, columns, h, threads);
    std::vector<BandCount> bands;
    bool allWhole = true;
    for (int64_t first = 0; first < lines; first += plan.Lines) {
        const int64_t last = std::min(lines, first + plan.Lines);
        const auto reach = holds.begin() + std::max<int64_t>(0, first - h);
        const auto end = holds.begin() + std::min(lines, last + h);
        const bool meetsNoData = std::find(reach, end, 1) != end;
        if (meetsNoData || (rule.PartialEdges && columns <= 4 * h + 64))
            bands.push_back(BandCount::Whole);
        else
            bands.push_back(rule.PartialEdges ? BandCount::Edges : BandCount::None);
        allWhole = allWhole && bands.back() == BandCount::Whole;
    }
    // Where every band is counted whole, the engines' values would all be
    // replaced: they are not computed. Else progress goes in lines of the
    // image, the engines' share first, then the counts' bands.
    const int64_t before = allWhole ? 0 : lines / 2;
    if (!allWhole) {
        DensityOptions engines = options;
        if (options.Progress)
            engines.Progress = [&options, lines](int64_t done, int64_t total) {
                options.Progress(total > 0 ? done * lines / (2 * total) : 0, lines);
            };
        if (!ComputeDensity(original, result, params, engines, why))
            return false;
    }

    Disk disk;
    if (circle && !BuildDisk(static_cast<int32_t>(h), disk, why, threads))
        return false;
    const NoDataShareRule share = ShareRuleOf(params, rule, square ? (2 * h + 1) * (2 * h + 1) : DiskPixelCount(disk));
    PartCounting counting{original, result, params, rule, share, {}, h, {}, {}, 0};
    counting.Engine.Cancel = options.Cancel;
    if (!BandCounts(counting, bands, plan, options, before).Run(why))
        return false;
    if (options.Progress)
        options.Progress(lines, lines);
    return true;
}

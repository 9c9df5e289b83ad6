// The bands of one input: each becomes, on 8-bit cells, either the engines'
// square or disk (ComputeNoDataDensity) or counts of its window's item and
// valid cells and the rule applied to them. 16-bit samples are first
// classified into 8-bit codes, one per cell: item, other or NoData.

#include "density/DensityBands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "density/BandWork.h"
#include "density/Disk.h"
#include "density/Engines.h"
#include "density/GaussianEngine.h"
#include "density/NoData.h"
#include "density/NoDataShares.h"
#include "density/ScaledShare.h"
#include "density/Workers.h"
#include "raster/Parallel.h"
#include "raster/Refuse.h"

namespace {

const char* const kNoMemory = "Not enough memory for the density computation.";

// Images of at most this many cells are counted whole where no cell is left
// out: 5 bytes a cell for the counts and the engines' border.
constexpr int64_t kMostDirectCells = int64_t{1} << 27;

// The codes of classified 16-bit samples.
constexpr uint8_t kOther = 0, kItem = 1, kNoDataCode = 2;

// Gives `r` `lines` lines of `columns` bytes, afresh unless it has them; false
// when the memory cannot be had.
bool SizeRaster(Raster& r, int64_t columns, int64_t lines)
{
    if (r.Lines() == lines && r.Columns() == columns)
        return true;
    r = Raster();
    r = AllocateRaster(static_cast<int32_t>(columns), static_cast<int32_t>(lines));
    return static_cast<bool>(r);
}

// Codes of the 16-bit samples of `samples`: kItem for Min <= v <= Max, kOther,
// kNoDataCode for the rule's NoData.
template <class T>
void ClassifyLine(const uint8_t* in, uint8_t* out, int64_t n, int32_t min, int32_t max, bool hasNoData, int32_t noData)
{
    for (int64_t j = 0; j < n; ++j) {
        T t;
        std::memcpy(&t, in + 2 * j, 2);
        const int32_t v = t;
        out[j] = hasNoData && v == noData ? kNoDataCode : (min <= v && v <= max) ? kItem : kOther;
    }
}

bool Classify(const Raster& samples, SampleType type, int32_t columns, const DensityBand& band, const BandNoData& rule,
              Raster& codes, int threads)
{
    const int32_t lines = samples.Lines();
    if (!SizeRaster(codes, columns, lines))
        return false;
    const bool hasNoData = rule.NoData.has_value();
    const int32_t noData = rule.NoData.value_or(0);
    RunInParts(
        lines, std::clamp<int64_t>(int64_t{lines} * columns / (int64_t{1} << 20), 1, threads),
        [&](int64_t, int64_t from, int64_t to) {
            for (int64_t i = from; i < to; ++i) {
                const auto line = static_cast<int32_t>(i);
                if (type == SampleType::UInt16)
                    ClassifyLine<uint16_t>(samples[line], codes[line], columns, band.Min, band.Max, hasNoData, noData);
                else
                    ClassifyLine<int16_t>(samples[line], codes[line], columns, band.Min, band.Max, hasNoData, noData);
            }
        });
    return true;
}

// The 8-bit cells a band is counted on: the input's gray values, or the codes
// of 16-bit samples, with their item test and NoData.
struct Cells {
    const Raster& Source;
    ItemTest Item;
    NoDataRule Rule;
};

// What a pixel gets from its window's counts (see DensityBands.h).
struct ValueRule {
    ValueType Type = ValueType::Byte;
    int32_t Scale = 100;
    bool Centered = false;
    bool Partial = false;
    int64_t Reach = 0;
    uint8_t OutputNoData = 255;
    uint64_t Cells = 0;       // the window's cells (its total weight)
    uint64_t LeastValid = 1;  // fewer valid cells than this: NoData
    bool HasNoData = false;
    uint8_t NoData = 0;
    ItemTest Item;
    int64_t Lines = 0, Columns = 0;
};

ValueRule RuleOf(const Cells& cells, const DensityBand& band, uint64_t windowCells, int64_t reach)
{
    ValueRule r;
    r.Type = band.Type;
    r.Scale = band.Scale;
    r.Centered = band.Centered;
    r.Partial = cells.Rule.PartialEdges;
    r.Reach = reach;
    r.OutputNoData = cells.Rule.OutputNoData;
    r.Cells = windowCells;
    // MinValidPercent of the cells, rounded up, and at least one; the product fits: the cells stay below 2^53.
    const unsigned __int128 least =
        (static_cast<unsigned __int128>(cells.Rule.MinValidPercent) * windowCells + 99) / 100;
    r.LeastValid = std::max<uint64_t>(1, static_cast<uint64_t>(least));
    r.HasNoData = cells.Rule.NoData.has_value();
    r.NoData = cells.Rule.NoData.value_or(0);
    r.Item = cells.Item;
    r.Lines = cells.Source.Lines();
    r.Columns = cells.Source.Columns();
    return r;
}

// ScaledShare(n, t, S) for any t below 2^53: the product q S rounded to double
// has the truncation of the exact one unless it is a whole number (the
// nearest double to a value between two small integers is never past one of
// them); there the exact rule decides.
inline uint8_t ShareOf(uint64_t n, uint64_t t, int32_t scale)
{
    const double q = static_cast<double>(n) / static_cast<double>(t);
    const double p = q * scale;
    const auto v = static_cast<int32_t>(p);
    if (static_cast<double>(v) != p)
        return static_cast<uint8_t>(v);
    return ScaledShare(static_cast<int64_t>(n), static_cast<int64_t>(t), scale);
}

inline float FractionOf(uint64_t n, uint64_t t)
{
    return static_cast<float>(static_cast<double>(n) / static_cast<double>(t));
}

void PutFloat(uint8_t* out, int64_t j, float v) { std::memcpy(out + 4 * j, &v, 4); }

// The values of line `i` from its counts: n[j], t[j] (or the window's cells
// where `t` is null) for every column j.
template <class N, class T>
void LineValues(const ValueRule& r, int64_t i, const uint8_t* centre, const N* n, const T* t, uint8_t* out)
{
    const bool byte = r.Type == ValueType::Byte;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int64_t h = r.Reach, columns = r.Columns;
    const bool lineLeaves = i - h < 0 || i + h >= r.Lines;
    for (int64_t j = 0; j < columns; ++j) {
        const bool leaves = lineLeaves || j - h < 0 || j + h >= columns;
        const uint8_t v = centre[j];
        uint64_t total = t ? static_cast<uint64_t>(t[j]) : r.Cells;
        if (leaves && !r.Partial) {
            byte ? void(out[j] = 0) : PutFloat(out, j, 0.0f);
        } else if ((r.HasNoData && v == r.NoData) || total < r.LeastValid) {
            byte ? void(out[j] = r.OutputNoData) : PutFloat(out, j, nan);
        } else if (r.Centered && !(r.Item.Any && static_cast<uint8_t>(v - r.Item.Lo) <= r.Item.Span)) {
            byte ? void(out[j] = 0) : PutFloat(out, j, 0.0f);
        } else {
            const auto items = static_cast<uint64_t>(n[j]);
            byte ? void(out[j] = ShareOf(items, total, r.Scale)) : PutFloat(out, j, FractionOf(items, total));
        }
    }
}

// The cells of a square, disk or ring window.
uint64_t WindowCells(const DensityWindow& w, const Disk& outer, const Disk& inner)
{
    switch (w.Kind) {
    case WindowKind::Square:
        return static_cast<uint64_t>(2 * int64_t{w.Size} + 1) * static_cast<uint64_t>(2 * int64_t{w.Size} + 1);
    case WindowKind::Circle:
        return static_cast<uint64_t>(DiskPixelCount(outer));
    case WindowKind::Ring:
        return static_cast<uint64_t>(DiskPixelCount(outer)) - (w.Inner > 0 ? DiskPixelCount(inner) : 1);
    case WindowKind::Gaussian:
        break;
    }
    return 0;
}

DensitySettings WindowParameters(SquareOrDisk shape, int32_t size)
{
    DensitySettings p;
    p.MinThreshold = 1;
    p.MaxThreshold = 1;
    p.Window = shape;
    p.Size = size;
    return p;
}

// Counts of square, disk and ring windows, band of lines by band of lines:
// masks of the items (and of the valid cells) of the band and its halo, the
// cells beyond the image neither, counted by the engines; a ring is its outer
// disk's counts less its inner disk's.
class CountedBand {
public:
    CountedBand(const Cells& cells, const DensityBand& band, Raster& result, const DensityOptions& options,
                std::string* why)
        : cells_(cells), band_(band), result_(result), options_(options), why_(why)
    {
    }

    bool Run()
    {
        const DensityWindow& w = band_.Window;
        const int64_t lines = cells_.Source.Lines(), columns = cells_.Source.Columns();
        h_ = WindowReach(w);
        if (w.Kind != WindowKind::Square &&
            (!BuildDisk(w.Size, outer_, why_, ThreadsOf(options_)) ||
             (w.Kind == WindowKind::Ring && w.Inner > 0 && !BuildDisk(w.Inner, inner_, why_, ThreadsOf(options_)))))
            return false;
        rule_ = RuleOf(cells_, band_, WindowCells(w, outer_, inner_), h_);
        const bool aware = cells_.Rule.Aware();
        countValid_ = aware;
        // Without the rule only windows inside the image count: none when it is smaller.
        if (!aware && (2 * h_ + 1 > lines || 2 * h_ + 1 > columns)) {
            result_.Fill(0);
            return true;
        }
        engine_.Threads = ThreadsOf(options_);
        engine_.Cancel = options_.Cancel;
        if (!aware && lines * columns <= kMostDirectCells)
            return Direct();
        const int64_t bandLines = NoDataBandLines(columns, h_);
        for (int64_t a = 0; a < lines; a += bandLines) {
            if (options_.Cancel && options_.Cancel->load())
                return Refuse(why_, "The treatment was cancelled.");
            const int64_t b = std::min(lines, a + bandLines);
            if (!Part(a, b))
                return false;
            if (options_.Progress)
                options_.Progress(b, lines);
        }
        return true;
    }

private:
    // Without the rule, the counts of the interior straight from the cells,
    // and the shares of the window's fixed total in vector lanes.
    bool Direct()
    {
        const Raster& source = cells_.Source;
        const int64_t h = h_, lines = source.Lines(), columns = source.Columns();
        const ItemTest item = cells_.Item;
        try {
            n_.resize(static_cast<size_t>(lines * columns));
        } catch (const std::bad_alloc&) {
            return Refuse(why_, kNoMemory);
        }
        const DensityWindow& w = band_.Window;
        const auto sink = [&](bool subtract) {
            return CountSink(
                [this, subtract, columns](int, int64_t line, int64_t column, const uint32_t* counts, int64_t n) {
                    const int64_t from = std::max(column, h_), to = std::min(column + n, columns - h_);
                    uint32_t* at = n_.data() + line * columns;
                    for (int64_t j = from; j < to; ++j)
                        at[j] = subtract ? at[j] - counts[j - column] : counts[j - column];
                });
        };
        const SquareOrDisk shape = w.Kind == WindowKind::Square ? SquareOrDisk::Square : SquareOrDisk::Circle;
        if (!item.Any) {
            std::fill(n_.begin(), n_.end(), 0u);
        } else {
            if (!ComputeWindowCounts(source, WindowParameters(shape, w.Size), item.Lo, item.Span, engine_, sink(false),
                                     why_))
                return false;
            if (w.Kind == WindowKind::Ring && w.Inner > 0 &&
                !ComputeWindowCounts(source, WindowParameters(SquareOrDisk::Circle, w.Inner), item.Lo, item.Span,
                                     engine_, sink(true), why_))
                return false;
        }
        const bool centreOnly = w.Kind == WindowKind::Ring && w.Inner == 0 && item.Any;
        std::vector<uint8_t> table;
        ShareRule rule;
        if (band_.Type == ValueType::Byte && rule_.Cells <= static_cast<uint64_t>(kShareMostTotal)) {
            table = BuildShareTable(static_cast<int64_t>(rule_.Cells), band_.Scale);
            if (!table.empty())
                rule = MakeShareRule(table);
        }
        RunInParts(lines, std::clamp<int64_t>(lines * columns / 65536, 1, engine_.Threads),
                   [&](int64_t, int64_t first, int64_t end) {
                       for (int64_t i = first; i < end; ++i) {
                           const uint8_t* centre = source[static_cast<int32_t>(i)];
                           uint8_t* out = result_[static_cast<int32_t>(i)];
                           uint32_t* n = n_.data() + i * columns;
                           const bool inside = i >= h && i + h < lines;
                           for (int64_t j = h; centreOnly && inside && j < columns - h; ++j)
                               n[j] -= static_cast<uint8_t>(centre[j] - item.Lo) <= item.Span;
                           if (!inside || !rule.Usable) {
                               LineValues(rule_, i, centre, n, static_cast<const uint32_t*>(nullptr), out);
                               continue;
                           }
                           ClearBorderColumns(out, columns, h);
                           EmitShares(out + h, n + h, centre + h, rule, columns - 2 * h, band_.Centered, item.Lo,
                                      item.Span);
                       }
                   });
        return true;
    }

    // The mask of lines [a, b) and their halo: the item cells, and where the
    // valid cells are counted too, the valid cells beside them (the same
    // width again), so that one count of the engines gives both.
    void Masks(int64_t a, int64_t b)
    {
        const int64_t h = h_, lines = cells_.Source.Lines(), columns = cells_.Source.Columns();
        const int64_t maskLines = b - a + 2 * h, half = columns + 2 * h;
        const ItemTest item = cells_.Item;
        NoDataShareRule test;
        test.HasNoData = cells_.Rule.NoData.has_value();
        test.NoData = cells_.Rule.NoData.value_or(0);
        test.AnyItem = item.Any;
        test.Lo = item.Lo;
        test.Span = item.Span;
        const bool valid = countValid_;
        RunInParts(maskLines, std::clamp<int64_t>(maskLines * half / 65536, 1, engine_.Threads),
                   [&](int64_t, int64_t first, int64_t end) {
                       std::vector<uint8_t> spare;
                       for (int64_t r = first; r < end; ++r) {
                           uint8_t* items = mask_[static_cast<int32_t>(r)];
                           std::memset(items, 0, static_cast<size_t>(valid ? 2 * half : half));
                           const int64_t line = a - h + r;
                           if (line < 0 || line >= lines)
                               continue;
                           uint8_t* validCells = items + half + h;
                           if (!valid) {
                               spare.resize(static_cast<size_t>(columns));
                               validCells = spare.data();
                           }
                           NoDataMasks(cells_.Source[static_cast<int32_t>(line)], items + h, validCells, columns, test);
                       }
                   });
    }

    // Adds (or takes off) the counts of a window of the mask, of the band's
    // pixels, into n_ (and t_).
    bool Count(SquareOrDisk shape, int32_t size, bool subtract, int64_t a, int64_t b)
    {
        const int64_t h = h_, columns = cells_.Source.Columns(), half = columns + 2 * h;
        const int64_t bandLines = b - a;
        if (shape == SquareOrDisk::Circle && size == 0) {  // the disk of radius 0: the centre cell
            for (int64_t i = 0; i < bandLines; ++i) {
                const uint8_t* m = mask_[static_cast<int32_t>(i + h)] + h;
                uint32_t* n = n_.data() + i * columns;
                uint32_t* t = countValid_ ? t_.data() + i * columns : nullptr;
                for (int64_t j = 0; j < columns; ++j) {
                    n[j] -= m[j];
                    if (t)
                        t[j] -= m[half + j];
                }
            }
            return true;
        }
        // Pixels j in [from, to) of line i from counts[j + shift].
        const auto into = [&](std::vector<uint32_t>& sums, int64_t i, int64_t from, int64_t to, const uint32_t* counts,
                              int64_t shift) {
            uint32_t* at = sums.data() + i * columns;
            for (int64_t j = from; j < to; ++j)
                at[j] = subtract ? at[j] - counts[j + shift] : counts[j + shift];
        };
        const CountSink sink = [&](int, int64_t line, int64_t column, const uint32_t* counts, int64_t n) {
            const int64_t i = line - h;
            if (i < 0 || i >= bandLines)
                return;
            // Mask column h + j of either half is the pixel of column j.
            into(n_, i, std::max<int64_t>(column - h, 0), std::min(column + n - h, columns), counts, h - column);
            if (countValid_)
                into(t_, i, std::max<int64_t>(column - half - h, 0), std::min(column + n - half - h, columns), counts,
                     half + h - column);
        };
        return ComputeWindowCounts(mask_, WindowParameters(shape, size), 1, 0, engine_, sink, why_);
    }

    bool Part(int64_t a, int64_t b)
    {
        const int64_t h = h_, columns = cells_.Source.Columns();
        const int64_t maskLines = b - a + 2 * h, maskColumns = (countValid_ ? 2 : 1) * (columns + 2 * h);
        if (!SizeRaster(mask_, maskColumns, maskLines))
            return Refuse(why_, kNoMemory);
        try {
            n_.resize(static_cast<size_t>((b - a) * columns));
            if (countValid_)
                t_.resize(n_.size());
        } catch (const std::bad_alloc&) {
            return Refuse(why_, kNoMemory);
        }
        Masks(a, b);
        const DensityWindow& w = band_.Window;
        const SquareOrDisk shape = w.Kind == WindowKind::Square ? SquareOrDisk::Square : SquareOrDisk::Circle;
        if (!Count(shape, w.Size, false, a, b) ||
            (w.Kind == WindowKind::Ring && !Count(SquareOrDisk::Circle, w.Inner, true, a, b)))
            return false;
        RunInParts(b - a, std::clamp<int64_t>((b - a) * columns / 65536, 1, engine_.Threads),
                   [&](int64_t, int64_t first, int64_t end) {
                       for (int64_t i = first; i < end; ++i) {
                           const int64_t line = a + i;
                           const uint32_t* n = n_.data() + i * columns;
                           const uint32_t* t = countValid_ ? t_.data() + i * columns : nullptr;
                           LineValues(rule_, line, cells_.Source[static_cast<int32_t>(line)], n, t,
                                      result_[static_cast<int32_t>(line)]);
                       }
                   });
        return true;
    }

    const Cells& cells_;
    const DensityBand& band_;
    Raster& result_;
    const DensityOptions& options_;
    std::string* why_;
    DensityOptions engine_;
    int64_t h_ = 0;
    Disk outer_, inner_;
    ValueRule rule_;
    bool countValid_ = false;
    Raster mask_;
    std::vector<uint32_t> n_, t_;
};

// The Gaussian: its weighted sums from the engine, the rule on them. Without
// NoData the valid weight of a window is the product of the weights inside
// the image along its line and its column.
bool GaussianBand(const Cells& cells, const DensityBand& band, Raster& result, const DensityOptions& options,
                  std::string* why)
{
    const int64_t lines = cells.Source.Lines(), columns = cells.Source.Columns();
    const std::vector<uint32_t> g = GaussianWeights(band.Window.Sigma);
    const auto k = static_cast<int64_t>(g.size()) - 1;
    uint64_t side = g[0];
    for (int64_t d = 1; d <= k; ++d)
        side += 2 * uint64_t{g[static_cast<size_t>(d)]};
    const ValueRule rule = RuleOf(cells, band, side * side, k);
    const bool aware = cells.Rule.Aware();
    if (!aware && (2 * k + 1 > lines || 2 * k + 1 > columns)) {
        result.Fill(0);
        return true;
    }
    // Beyond the image the weights along a line (a column) are left out.
    std::vector<uint64_t> across, down;
    const bool valid = cells.Rule.NoData.has_value();
    if (aware && !valid) {
        auto inside = [&](int64_t x, int64_t size) {
            uint64_t s = 0;
            for (int64_t d = -k; d <= k; ++d)
                if (x + d >= 0 && x + d < size)
                    s += g[static_cast<size_t>(std::abs(d))];
            return s;
        };
        try {
            across.resize(static_cast<size_t>(columns));
            down.resize(static_cast<size_t>(lines));
        } catch (const std::bad_alloc&) {
            return Refuse(why, kNoMemory);
        }
        for (int64_t j = 0; j < columns; ++j)
            across[static_cast<size_t>(j)] = j >= k && j + k < columns ? side : inside(j, columns);
        for (int64_t i = 0; i < lines; ++i)
            down[static_cast<size_t>(i)] = i >= k && i + k < lines ? side : inside(i, lines);
    }
    if (!aware)  // the lines whose support leaves the image
        for (int64_t i = 0; i < k; ++i) {
            std::memset(result[static_cast<int32_t>(i)], 0, static_cast<size_t>(result.Columns()));
            std::memset(result[static_cast<int32_t>(lines - 1 - i)], 0, static_cast<size_t>(result.Columns()));
        }
    const ItemTest item = cells.Item;
    GaussianPlan plan{cells.Source,
                      item.Lo,
                      item.Span,
                      item.Any,
                      valid,
                      cells.Rule.NoData.value_or(0),
                      g,
                      aware ? 0 : k,
                      aware ? lines : lines - k,
                      valid,
                      options,
                      why,
                      {}};
    plan.Sink = [&](int64_t line, const uint64_t* a, const uint64_t* b) {
        const uint8_t* centre = cells.Source[static_cast<int32_t>(line)];
        uint8_t* out = result[static_cast<int32_t>(line)];
        if (b || !aware) {
            LineValues(rule, line, centre, a, b, out);
            return;
        }
        thread_local std::vector<uint64_t> totals;
        totals.resize(static_cast<size_t>(columns));
        for (int64_t j = 0; j < columns; ++j)
            totals[static_cast<size_t>(j)] = across[static_cast<size_t>(j)] * down[static_cast<size_t>(line)];
        LineValues(rule, line, centre, a, totals.data(), out);
    };
    return GaussianSums(plan);
}

}  // namespace

int64_t WindowReach(const DensityWindow& window)
{
    if (window.Kind == WindowKind::Gaussian)
        return static_cast<int64_t>(std::ceil(3 * window.Sigma));
    return window.Size;
}

std::string WindowText(const DensityWindow& window)
{
    switch (window.Kind) {
    case WindowKind::Square:
        return "square " + std::to_string(window.Size);
    case WindowKind::Circle:
        return "circle " + std::to_string(window.Size);
    case WindowKind::Ring:
        return "ring " + std::to_string(window.Inner) + ":" + std::to_string(window.Size);
    case WindowKind::Gaussian:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "gaussian %.10g", window.Sigma);
    return text;
}

std::vector<uint32_t> GaussianWeights(double sigma)
{
    const auto k = static_cast<int64_t>(std::ceil(3 * sigma));
    std::vector<uint32_t> g(static_cast<size_t>(k + 1));
    const double twice = 2 * sigma * sigma;
    for (int64_t d = 0; d <= k; ++d) {
        const double x = static_cast<double>(d * d) / twice;
        g[static_cast<size_t>(d)] = static_cast<uint32_t>(std::floor(4096 * std::exp(-x) + 0.5));
    }
    return g;
}

bool DensityBandsServed(const DensityBands& bands, std::string* why)
{
    if (bands.Bands.empty())
        return Refuse(why, "There is no band to compute.");
    if (bands.Bands.size() > kMostDensityBands)
        return Refuse(why, "At most " + std::to_string(kMostDensityBands) + " bands are computed in one run.");
    const BandNoData& rule = bands.Rule;
    if (rule.MinValidPercent < 0 || rule.MinValidPercent > 100)
        return Refuse(why, kMinValidRefusal);
    if (rule.NoData && (*rule.NoData < LeastSample(bands.Samples) || *rule.NoData > MostSample(bands.Samples)))
        return Refuse(why, "The NoData value " + std::to_string(*rule.NoData) +
                               " is not a sample of the input's type " + SampleTypeName(bands.Samples) + " (" +
                               std::to_string(LeastSample(bands.Samples)) + " to " +
                               std::to_string(MostSample(bands.Samples)) + ").");
    for (const DensityBand& band : bands.Bands) {
        const DensityWindow& w = band.Window;
        if (band.Scale != 100 && band.Scale != 255)
            return Refuse(why, "The scale must be 100 or 255.");
        switch (w.Kind) {
        case WindowKind::Square:
            if (w.Size < 0)
                return Refuse(why, "The range of the square must be 0 or more.");
            break;
        case WindowKind::Circle:
            if (w.Size < 1 || w.Size > kMaxDiskRadius)
                return Refuse(why, "The radius of the circle must be at least 1.");
            break;
        case WindowKind::Ring:
            if (w.Inner < 0 || w.Inner >= w.Size || w.Size > kMaxDiskRadius)
                return Refuse(why, "A ring needs 0 <= R1 < R2 (the inner radius below the outer one), not " +
                                       std::to_string(w.Inner) + ":" + std::to_string(w.Size) + ".");
            break;
        case WindowKind::Gaussian:
            if (!(w.Sigma > 0) || !(w.Sigma <= kMostSigma))
                return Refuse(why, "The sigma of the Gaussian must be above 0 and at most " +
                                       std::to_string(static_cast<int>(kMostSigma)) + " pixels.");
            break;
        }
    }
    return true;
}

SampleRaster::SampleRaster(SampleType type, int32_t columns, int32_t lines) : type_(type), columns_(columns)
{
    const int64_t bytes = int64_t{columns} * SampleBytes(type);
    if (columns >= 0 && bytes <= std::numeric_limits<int32_t>::max())
        bytes_ = AllocateRaster(static_cast<int32_t>(bytes), lines);
}

SampleRaster::SampleRaster(SampleType type, int32_t columns, Raster bytes)
    : type_(type), columns_(columns), bytes_(std::move(bytes))
{
}

DensitySettings ParametersOfBand(const DensityBand& band)
{
    DensitySettings p;
    p.MinThreshold = band.Min;
    p.MaxThreshold = band.Max;
    p.Count = band.Centered ? Counting::Centered : Counting::AllConfigurations;
    p.Window = band.Window.Kind == WindowKind::Square ? SquareOrDisk::Square : SquareOrDisk::Circle;
    p.Size = band.Window.Size;
    p.Scale = band.Scale == 100 ? ShareScale::Percent : ShareScale::Byte;
    return p;
}

DensityBand CellBandOf(SampleType type, const DensityBand& band)
{
    DensityBand cells = band;
    if (type != SampleType::UInt8)
        cells.Min = cells.Max = kItem;
    return cells;
}

NoDataRule CellRuleOf(SampleType type, const BandNoData& rule)
{
    NoDataRule cells;
    if (rule.NoData)
        cells.NoData = type == SampleType::UInt8 ? static_cast<uint8_t>(*rule.NoData) : kNoDataCode;
    cells.PartialEdges = rule.PartialEdges;
    cells.MinValidPercent = rule.MinValidPercent;
    cells.OutputNoData = rule.OutputNoData;
    return cells;
}

bool ComputeBandOn(const Raster& samples, SampleType type, int32_t columns, const DensityBand& band,
                   const BandNoData& rule, Raster& result, const DensityOptions& options, std::string* why)
{
    const int32_t lines = samples.Lines();
    const int64_t resultBytes = int64_t{columns} * ValueBytes(band.Type);
    if (!SizeRaster(result, resultBytes, lines))
        return Refuse(why, kNoMemory);
    if (int64_t{lines} * columns == 0)
        return true;
    // The 8-bit cells: the gray values, or the codes of 16-bit samples.
    Raster codes;
    if (type != SampleType::UInt8 && !Classify(samples, type, columns, band, rule, codes, ThreadsOf(options)))
        return Refuse(why, kNoMemory);
    const DensityBand cellBand = CellBandOf(type, band);
    const NoDataRule cellRule = CellRuleOf(type, rule);
    const Raster& source = type == SampleType::UInt8 ? samples : codes;
    const DensityWindow& w = band.Window;
    if (band.Type == ValueType::Byte && (w.Kind == WindowKind::Square || w.Kind == WindowKind::Circle))
        return ComputeNoDataDensity(source, result, ParametersOfBand(cellBand), cellRule, options, why);
    const Cells cells{source, MakeItemTest(cellBand.Min, cellBand.Max), cellRule};
    if (w.Kind == WindowKind::Gaussian)
        return GaussianBand(cells, cellBand, result, options, why);
    return CountedBand(cells, cellBand, result, options, why).Run();
}

bool ComputeDensityBands(const SampleRaster& input, const DensityBands& bands, std::vector<Raster>& results,
                         const DensityOptions& options, std::string* why)
{
    if (!DensityBandsServed(bands, why))
        return false;
    if (input.Type() != bands.Samples)
        return Refuse(why, std::string("The image holds ") + SampleTypeName(input.Type()) +
                               " samples, the bands are of " + SampleTypeName(bands.Samples) + " samples.");
    if (!input && int64_t{input.Lines()} * input.Columns() > 0)
        return Refuse(why, "There is no image to compute the density of.");
    results.resize(bands.Bands.size());
    for (size_t b = 0; b < bands.Bands.size(); ++b)
        if (!ComputeBandOn(input.Bytes(), input.Type(), input.Columns(), bands.Bands[b], bands.Rule, results[b],
                           options, why))
            return false;
    return true;
}

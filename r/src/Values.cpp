// The density, the colours and the counts of values held in R's memory (a
// matrix, or a SpatRaster's values), through the engine's entry points with
// the job's rules and messages, and the digital disk. An NA cell has no gray
// value: it is NoData, which the engine marks by a gray value no valid cell has.

#include "Module.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "color/ColorTable.h"
#include "color/Coloring.h"
#include "color/Palettes.h"
#include "density/Disk.h"
#include "density/NoData.h"
#include "raster/Parallel.h"
#include "raster/Raster.h"

using namespace densimap_r;

namespace {

// An R vector of `Lines` x `Columns` cells, line after line (terra's values)
// or column after column (a matrix).
struct Grid {
    SEXP Values = R_NilValue;
    int64_t Lines = 0, Columns = 0;
    bool ByLine = true;
    std::string Name = "x";  // as messages name it

    int64_t Index(int64_t line, int64_t column) const
    {
        return ByLine ? line * Columns + column : column * Lines + line;
    }
};

// A cell's gray value; -1 for NA, -2 for a value that is no gray value.
int GrayOf(int v) { return v == NA_INTEGER ? -1 : v < 0 || v > 255 ? -2 : v; }
int GrayOf(double v)
{
    if (std::isnan(v))
        return -1;
    return v >= 0 && v <= 255 && v == std::floor(v) ? static_cast<int>(v) : -2;
}
int GrayOf(Rbyte v) { return v; }

// A reason of the engine's on values in memory: short of memory, or parameters it cannot serve.
Refusal EngineRefusal(const std::string& why)
{
    return {why.rfind("Not enough memory", 0) == 0 ? RefusalKind::Memory : RefusalKind::Usage, why};
}

Grid GridOf(SEXP values, double lines, double columns, bool byLine, const std::string& name)
{
    return Grid{values, static_cast<int64_t>(lines), static_cast<int64_t>(columns), byLine, name};
}

// Whether the grid's vector holds its cells, of a type read as gray values.
std::optional<Refusal> CheckGrid(const Grid& g)
{
    const int type = TYPEOF(g.Values);
    if (type != INTSXP && type != LGLSXP && type != REALSXP && type != RAWSXP)
        return UsageError(g.Name + " must hold numbers (gray values), not " +
                          Rf_type2char(static_cast<SEXPTYPE>(type)));
    if (g.Lines < 0 || g.Columns < 0 || g.Lines * g.Columns != static_cast<int64_t>(Rf_xlength(g.Values)))
        return UsageError(g.Name + " has " + std::to_string(Rf_xlength(g.Values)) + " values, not " +
                          SizeText(g.Lines, g.Columns));
    return std::nullopt;
}

// Calls take(line, column, gray) for every cell of lines from..to-1. A matrix
// is read 64 lines at a time along its columns, where its cells follow each other.
template <class T, class Take>
void ForCells(const Grid& g, const T* cells, int64_t from, int64_t to, const Take& take)
{
    if (g.ByLine) {
        for (int64_t i = from; i < to; ++i)
            for (int64_t j = 0; j < g.Columns; ++j)
                take(i, j, GrayOf(cells[i * g.Columns + j]));
        return;
    }
    constexpr int64_t kTile = 64;
    for (int64_t top = from; top < to; top += kTile) {
        const int64_t bottom = std::min(to, top + kTile);
        for (int64_t j = 0; j < g.Columns; ++j)
            for (int64_t i = top; i < bottom; ++i)
                take(i, j, GrayOf(cells[j * g.Lines + i]));
    }
}

// Calls visit(cells) with the vector's cells as their C type.
template <class Visit>
void WithCells(const Grid& g, const Visit& visit)
{
    switch (TYPEOF(g.Values)) {
    case INTSXP:
        return visit(INTEGER(g.Values));
    case LGLSXP:
        return visit(LOGICAL(g.Values));
    case REALSXP:
        return visit(REAL(g.Values));
    default:
        return visit(RAW(g.Values));
    }
}

// What the cells hold: the gray values that occur, how many NA cells, and
// the first cell (in line order) that is no gray value.
struct Scan {
    std::array<bool, 256> Seen{};
    int64_t NaCells = 0;
    int64_t BadLine = -1, BadColumn = -1;
};

Scan ScanCells(const Grid& g)
{
    const int64_t parts = PartCount(g.Lines * g.Columns, int64_t{1} << 20);
    std::vector<Scan> found(static_cast<size_t>(std::max<int64_t>(parts, 1)));
    WithCells(g, [&](const auto* cells) {
        RunInParts(g.Lines, parts, [&](int64_t k, int64_t from, int64_t to) {
            Scan& s = found[static_cast<size_t>(k)];
            ForCells(g, cells, from, to, [&s](int64_t i, int64_t j, int gray) {
                if (gray >= 0) {
                    s.Seen[static_cast<size_t>(gray)] = true;
                } else if (gray == -1) {
                    ++s.NaCells;
                } else if (s.BadLine < 0 || i < s.BadLine || (i == s.BadLine && j < s.BadColumn)) {
                    s.BadLine = i;
                    s.BadColumn = j;
                }
            });
        });
    });
    Scan all;
    for (const Scan& s : found) {
        for (size_t v = 0; v < 256; ++v)
            all.Seen[v] = all.Seen[v] || s.Seen[v];
        all.NaCells += s.NaCells;
        if (s.BadLine >= 0 && all.BadLine < 0)
            all = Scan{all.Seen, all.NaCells, s.BadLine, s.BadColumn};
    }
    return all;
}

// The cell that is no gray value, as the user sees it (from 1, as R counts).
Refusal NotGray(const Grid& g, const Scan& s)
{
    double value = 0;
    WithCells(g, [&](const auto* cells) { value = static_cast<double>(cells[g.Index(s.BadLine, s.BadColumn)]); });
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return UsageError(g.Name + " holds " + text + " at line " + std::to_string(s.BadLine + 1) + ", column " +
                      std::to_string(s.BadColumn + 1) + ": the density needs gray values, whole numbers from 0 to 255");
}

// The cells as a raster of gray values, NA cells given `na`.
void CopyCells(const Grid& g, uint8_t na, Raster& raster)
{
    uint8_t* out = raster.Data();
    const int64_t columns = g.Columns;
    WithCells(g, [&](const auto* cells) {
        RunInParts(g.Lines, FreshMemoryParts(g.Lines * g.Columns), [&](int64_t, int64_t from, int64_t to) {
            ForCells(g, cells, from, to, [&](int64_t i, int64_t j, int gray) {
                out[i * columns + j] = gray >= 0 ? static_cast<uint8_t>(gray) : na;
            });
        });
    });
}

// A raster of the grid's size, or why there is none.
std::optional<Refusal> NewRaster(const Grid& g, Raster& raster)
{
    if (g.Lines > INT32_MAX || g.Columns > INT32_MAX || g.Lines * g.Columns > kMaxImageSamples)
        return UsageError(g.Name + " has " + SizeText(g.Lines, g.Columns) + " cells, more than the " +
                          std::to_string(kMaxImageSamples) +
                          " the density computes in memory: give a raster held in a file, which is computed by strips");
    raster = AllocateRaster(static_cast<int32_t>(g.Columns), static_cast<int32_t>(g.Lines));
    if (!raster)
        return Refusal{RefusalKind::Memory, "Not enough memory for an image of " + SizeText(g.Lines, g.Columns) + "."};
    return std::nullopt;
}

// The gray value that marks the NA cells of `s` as NoData under `request`'s
// choice; the choice becomes that value, or none where no cell is NA.
std::optional<Refusal> NoDataOfCells(const Grid& g, const Scan& s, DensityRequest& request)
{
    const auto say = [&request](JobOption option, const std::string& value) {
        return request.Spelling.Name(option, value);
    };
    if (request.NoData == NoDataChoice::None && s.NaCells > 0)
        return UsageError(g.Name +
                          " has NA cells, which have no gray value to count: leave them out of the windows "
                          "with the default " +
                          say(JobOption::NoData, "\"declared\"") + ", or with " + say(JobOption::NoData, "V"));
    if (request.NoData != NoDataChoice::Declared)
        return std::nullopt;
    if (s.NaCells == 0) {
        request.NoData = NoDataChoice::None;
        return std::nullopt;
    }
    const auto free = std::find(s.Seen.begin(), s.Seen.end(), false);
    if (free == s.Seen.end())
        return UsageError(g.Name +
                          " has NA cells beside every gray value from 0 to 255, so no value is left to mark them: "
                          "give " +
                          say(JobOption::NoData, "V") + " to leave them out with the cells of value V");
    request.NoData = NoDataChoice::Value;
    request.NoDataValue = static_cast<int32_t>(free - s.Seen.begin());
    return std::nullopt;
}

// `result` into the R vector `out` from `offset`, in the grid's order, its
// NoData value as NA.
void CopyResult(const Grid& g, const Raster& result, std::optional<int32_t> noData, int* out)
{
    const uint8_t* cells = result.Data();
    const int marked = noData.value_or(-1);
    RunInParts(g.Lines, FreshMemoryParts(g.Lines * g.Columns * 4), [&](int64_t, int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i)
            for (int64_t j = 0; j < g.Columns; ++j) {
                const int v = cells[i * g.Columns + j];
                out[g.Index(i, j)] = v == marked ? NA_INTEGER : v;
            }
    });
}

// The density of the grid's cells for every class of `request`, into `out`
// (lines x columns x classes in the grid's order).
std::optional<Refusal> ComputeCells(const Grid& g, DensityRequest request, Events& events,
                                    const std::atomic<bool>& cancel, int* out)
{
    Raster original, result;
    if (auto refusal = NewRaster(g, original))
        return refusal;
    if (auto refusal = NewRaster(g, result))
        return refusal;
    const Scan scan = ScanCells(g);
    if (scan.BadLine >= 0)
        return NotGray(g, scan);
    if (auto refusal = NoDataOfCells(g, scan, request))
        return refusal;
    NoDataRule rule;
    if (auto refusal = NoDataRuleOf(request, GeoReference{}, rule))
        return refusal;
    CopyCells(g, static_cast<uint8_t>(request.NoDataValue), original);
    const std::optional<int32_t> noData = ResultNoData(rule, request.NoDataOut);
    const auto classes = static_cast<int64_t>(request.Classes.size());
    for (int64_t c = 0; c < classes; ++c) {
        DensityOptions options;
        options.Threads = request.Threads;
        options.Cancel = &cancel;
        options.Progress = [&events, c, classes](int64_t lines, int64_t all) {
            events.Total.store(classes * all);
            events.Done.store(c * all + lines);
        };
        std::string why;
        const DensityParameters params = ParametersOf(request, request.Classes[static_cast<size_t>(c)]);
        if (!ComputeNoDataDensity(original, result, params, rule, options, &why))
            return cancel.load() ? StoppedWork() : EngineRefusal(why);
        CopyResult(g, result, noData, out + c * g.Lines * g.Columns);
    }
    return std::nullopt;
}

}  // namespace

// [[Rcpp::export(.density_values)]]
Rcpp::List DensityValues(SEXP values, double lines, double columns, bool byLine, const Rcpp::List& args, SEXP progress)
{
    const Grid g = GridOf(values, lines, columns, byLine, Take<std::string>(args, "what").value_or("x"));
    if (auto refusal = CheckGrid(g))
        return Outcome(R_NilValue, nullptr, refusal);
    DensityRequest request;
    if (auto refusal = RequestOf(args, request))
        return Outcome(R_NilValue, nullptr, refusal);
    if (auto refusal = CheckDensityParameters(request))
        return Outcome(R_NilValue, nullptr, refusal);
    Rcpp::IntegerVector out(static_cast<R_xlen_t>(g.Lines * g.Columns * static_cast<int64_t>(request.Classes.size())));
    int* cells = out.begin();
    Events events;
    std::optional<Refusal> refusal;
    RunInterruptible(
        [&](const std::atomic<bool>& cancel) { refusal = ComputeCells(g, request, events, cancel, cells); }, events,
        progress);
    if (refusal)
        return Outcome(R_NilValue, &events, refusal);
    return Outcome(out, &events);
}

// [[Rcpp::export(.colour_values)]]
Rcpp::List ColourValues(SEXP values, double lines, double columns, bool byLine, int palette, bool smooth, int scale)
{
    const Grid g = GridOf(values, lines, columns, byLine, "x");
    if (auto refusal = CheckGrid(g))
        return Outcome(R_NilValue, nullptr, refusal);
    if (palette < 1 || palette > kPaletteCount)
        return Outcome(R_NilValue, nullptr,
                       UsageError("palette must be from 1 to " + std::to_string(kPaletteCount) + ", not " +
                                  std::to_string(palette)));
    Scan scan;
    Events events;
    RunInterruptible([&](const std::atomic<bool>&) { scan = ScanCells(g); }, events, R_NilValue);
    if (scan.BadLine >= 0)
        return Outcome(R_NilValue, nullptr, NotGray(g, scan));
    // As the batch tool colours its output: the palette's classes, then the
    // colour of every value that occurs.
    ColorTable table;
    LoadPalette(table, palette - 1, scale == 255 ? 2 : 1);
    if (!RecordOccurringColors(scan.Seen, smooth, table))
        return Outcome(R_NilValue, nullptr, FileError("the colour table leaves some values without a colour"));
    const Palette colours = PaletteOf(table);
    Rcpp::IntegerMatrix rgb(256, 3);
    for (int v = 0; v < 256; ++v) {
        const PaletteEntry& e = colours.Entries[static_cast<size_t>(v)];
        rgb(v, 0) = e.Red;
        rgb(v, 1) = e.Green;
        rgb(v, 2) = e.Blue;
    }
    return Outcome(rgb);
}

// [[Rcpp::export(.count_values)]]
Rcpp::List CountValues(SEXP values, double lines, double columns, bool byLine, bool densityRules)
{
    const Grid g = GridOf(values, lines, columns, byLine, "x");
    std::optional<Refusal> refusal = CheckGrid(g);
    if (refusal)
        return Outcome(R_NilValue, nullptr, refusal);
    Events events;
    GrayCounts counts{};
    RunInterruptible(
        [&](const std::atomic<bool>&) {
            Raster raster;
            if ((refusal = NewRaster(g, raster)))
                return;
            const Scan scan = ScanCells(g);
            if (scan.BadLine >= 0) {
                refusal = NotGray(g, scan);
                return;
            }
            // NA cells have no gray value: counted as 0, then taken off.
            CopyCells(g, 0, raster);
            counts = CountGrayValues(raster);
            counts[0] -= scan.NaCells;
        },
        events, R_NilValue);
    if (refusal)
        return Outcome(R_NilValue, nullptr, refusal);
    if (densityRules)
        counts = DensityHistogram(counts);
    return Outcome(CountsValue(counts));
}

// [[Rcpp::export(.disk_window)]]
Rcpp::List DiskWindow(int radius)
{
    Disk disk;
    std::string why;
    bool built = false;
    Events events;
    RunInterruptible([&](const std::atomic<bool>&) { built = BuildDisk(radius, disk, &why, CoreCount()); }, events,
                     R_NilValue);
    if (!built)
        return Outcome(R_NilValue, nullptr, EngineRefusal(why));
    const int side = 2 * radius + 1;
    Rcpp::LogicalMatrix mask(side, side);
    std::fill(mask.begin(), mask.end(), FALSE);
    for (const DiskRun& run : disk.Runs)
        for (int32_t j = run.Left; j <= run.Right; ++j)
            mask(run.Line + radius, j + radius) = TRUE;
    return Outcome(mask);
}

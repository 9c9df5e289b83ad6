// The density, the colours and the counts of values held in R's memory (a
// matrix, or a SpatRaster's values), through the engine's entry points with
// the job's rules and messages, and the digital disk. An NA cell has no gray
// value: it is NoData, which the engine marks by a gray value no valid cell has.

#include "Module.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "color/ColorTable.h"
#include "color/Palettes.h"
#include "density/DensityBands.h"
#include "density/Disk.h"
#include "density/Isa.h"
#include "density/NoData.h"
#include "job/ResultFile.h"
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

// What a cell holds: a sample, NA, or a value that is no sample.
constexpr int32_t kNaCell = INT32_MIN, kNotSample = INT32_MIN + 1;
// The samples values in memory may hold: those of 8-bit and 16-bit bands.
constexpr int32_t kLeastCell = -32768, kMostCell = 65535;

int32_t SampleOf(int v) { return v == NA_INTEGER ? kNaCell : v < kLeastCell || v > kMostCell ? kNotSample : v; }
int32_t SampleOf(double v)
{
    if (std::isnan(v))
        return kNaCell;
    return v >= kLeastCell && v <= kMostCell && v == std::floor(v) ? static_cast<int32_t>(v) : kNotSample;
}
int32_t SampleOf(Rbyte v) { return v; }

// A reason of the engine's on values in memory: short of memory, or parameters it cannot serve.
Refusal EngineRefusal(const std::string& why)
{
    return {why.rfind("Not enough memory", 0) == 0 ? RefusalKind::Memory : RefusalKind::Usage, why};
}

Grid GridOf(SEXP values, double lines, double columns, bool byLine, const std::string& name)
{
    return Grid{values, static_cast<int64_t>(lines), static_cast<int64_t>(columns), byLine, name};
}

// Whether the grid's vector holds its cells, of a type read as samples.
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

// Calls take(line, column, sample) for every cell of lines from..to-1. A
// matrix is read 64 lines at a time along its columns, where its cells follow
// each other.
template <class T, class Take>
void ForCells(const Grid& g, const T* cells, int64_t from, int64_t to, const Take& take)
{
    if (g.ByLine) {
        for (int64_t i = from; i < to; ++i)
            for (int64_t j = 0; j < g.Columns; ++j)
                take(i, j, SampleOf(cells[i * g.Columns + j]));
        return;
    }
    constexpr int64_t kTile = 64;
    for (int64_t top = from; top < to; top += kTile) {
        const int64_t bottom = std::min(to, top + kTile);
        for (int64_t j = 0; j < g.Columns; ++j)
            for (int64_t i = top; i < bottom; ++i)
                take(i, j, SampleOf(cells[j * g.Lines + i]));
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

// What the cells hold: the samples from Least to Most that occur, how many NA
// cells, and the first cell (in line order) that is none of them.
struct Scan {
    int32_t Least = 0, Most = 0;  // the range looked at
    std::vector<uint8_t> Seen;    // Seen[v - Least]
    int32_t Low = INT32_MAX, High = INT32_MIN;
    int64_t NaCells = 0;
    int64_t BadLine = -1, BadColumn = -1;

    Scan(int32_t least = 0, int32_t most = 255) : Least(least), Most(most), Seen(static_cast<size_t>(most - least + 1))
    {
    }
    bool Saw(int32_t v) const { return v >= Least && v <= Most && Seen[static_cast<size_t>(v - Least)]; }
};

Scan ScanCells(const Grid& g, int32_t least, int32_t most)
{
    const int64_t parts = std::max<int64_t>(PartCount(g.Lines * g.Columns, int64_t{1} << 20), 1);
    std::vector<Scan> found(static_cast<size_t>(parts), Scan(least, most));
    WithCells(g, [&](const auto* cells) {
        RunInParts(g.Lines, parts, [&](int64_t k, int64_t from, int64_t to) {
            Scan& s = found[static_cast<size_t>(k)];
            ForCells(g, cells, from, to, [&s](int64_t i, int64_t j, int32_t v) {
                if (v >= s.Least && v <= s.Most) {
                    s.Seen[static_cast<size_t>(v - s.Least)] = 1;
                    s.Low = std::min(s.Low, v);
                    s.High = std::max(s.High, v);
                } else if (v == kNaCell) {
                    ++s.NaCells;
                } else if (s.BadLine < 0) {
                    s.BadLine = i;
                    s.BadColumn = j;
                }
            });
        });
    });
    Scan all(least, most);
    for (const Scan& s : found) {
        for (size_t v = 0; v < all.Seen.size(); ++v)
            all.Seen[v] |= s.Seen[v];
        all.Low = std::min(all.Low, s.Low);
        all.High = std::max(all.High, s.High);
        all.NaCells += s.NaCells;
        // Parts go down the lines: the first part with such a cell has the first one.
        if (s.BadLine >= 0 && all.BadLine < 0) {
            all.BadLine = s.BadLine;
            all.BadColumn = s.BadColumn;
        }
    }
    return all;
}

// The first cell that is not a sample of the range scanned, as the user sees it
// (from 1, as R counts); `what` says what was looked for.
Refusal NotSample(const Grid& g, const Scan& s, const std::string& what)
{
    double value = 0;
    WithCells(g, [&](const auto* cells) { value = static_cast<double>(cells[g.Index(s.BadLine, s.BadColumn)]); });
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return UsageError(g.Name + " holds " + text + " at line " + std::to_string(s.BadLine + 1) + ", column " +
                      std::to_string(s.BadColumn + 1) + ": " + what);
}

constexpr const char* kGrayValues = "the density's maps hold gray values, whole numbers from 0 to 255";

// The narrowest sample type that holds the cells: a NoData value given is
// then checked against it, as against the type of a file's band.
std::optional<Refusal> SampleTypeOf(const Grid& g, const Scan& s, SampleType& type)
{
    const int32_t low = s.Low <= s.High ? s.Low : 0, high = s.Low <= s.High ? s.High : 0;
    for (const SampleType t : {SampleType::UInt8, SampleType::UInt16, SampleType::Int16})
        if (low >= LeastSample(t) && high <= MostSample(t)) {
            type = t;
            return std::nullopt;
        }
    return UsageError(g.Name + " holds samples from " + std::to_string(low) + " to " + std::to_string(high) +
                      ", which no 16-bit type holds (UInt16: 0 to 65535, Int16: -32768 to 32767)");
}

// The cells into `out` (a raster of samples of `type`), NA cells given `na`.
void CopyCells(const Grid& g, SampleType type, int32_t na, uint8_t* out)
{
    const int bytes = SampleBytes(type);
    const int64_t columns = g.Columns;
    WithCells(g, [&](const auto* cells) {
        RunInParts(g.Lines, FreshMemoryParts(g.Lines * g.Columns * bytes), [&](int64_t, int64_t from, int64_t to) {
            ForCells(g, cells, from, to, [&](int64_t i, int64_t j, int32_t v) {
                const int32_t sample = v == kNaCell ? na : v;
                uint8_t* cell = out + (i * columns + j) * bytes;
                if (type == SampleType::UInt8) {
                    *cell = static_cast<uint8_t>(sample);
                } else {
                    const uint16_t word = static_cast<uint16_t>(sample);
                    std::memcpy(cell, &word, sizeof word);
                }
            });
        });
    });
}

// Why the grid cannot be held as `bytes` bytes a sample, or none.
std::optional<Refusal> SizeRefusal(const Grid& g, int bytes)
{
    if (g.Lines > INT32_MAX || g.Columns > INT32_MAX || g.Lines * g.Columns * bytes > kMaxImageSamples)
        return UsageError(g.Name + " has " + SizeText(g.Lines, g.Columns) + " cells, more than the " +
                          std::to_string(kMaxImageSamples / bytes) +
                          " the density computes in memory here: give a raster held in a file, which is computed by "
                          "strips");
    return std::nullopt;
}

Refusal NoMemory(const Grid& g)
{
    return {RefusalKind::Memory, "Not enough memory for an image of " + SizeText(g.Lines, g.Columns) + "."};
}

// The sample that marks the NA cells of `s` as NoData under `request`'s
// choice; the choice becomes that sample, or none where no cell is NA.
std::optional<Refusal> NoDataOfCells(const Grid& g, const Scan& s, SampleType type, DensityRequest& request)
{
    const auto say = [&request](JobOption option, const std::string& value) {
        return request.Spelling.Name(option, value);
    };
    if (request.NoData == NoDataChoice::None && s.NaCells > 0)
        return UsageError(g.Name + " has NA cells, which have no gray value to count: leave them out of the windows " +
                          "with the default " + say(JobOption::NoData, "\"declared\"") + ", or with " +
                          say(JobOption::NoData, "V"));
    if (request.NoData != NoDataChoice::Declared)
        return std::nullopt;
    request.NoData = NoDataChoice::None;
    if (s.NaCells == 0)
        return std::nullopt;
    for (int32_t v = LeastSample(type); v <= MostSample(type); ++v)
        if (!s.Saw(v)) {
            request.NoData = NoDataChoice::Value;
            request.NoDataValue = v;
            return std::nullopt;
        }
    return UsageError(g.Name + " has NA cells beside every sample from " + std::to_string(LeastSample(type)) + " to " +
                      std::to_string(MostSample(type)) + ", so no value is left to mark them: give " +
                      say(JobOption::NoData, "V") + " to leave them out with the cells of value V");
}

// Band `result` into the R vector `out` in the grid's order: a byte band's
// NoData value, or a float band's NaN, as NA.
void CopyBand(const Grid& g, const Raster& result, ValueType type, std::optional<int32_t> noData, SEXP out,
              int64_t offset)
{
    RunInParts(g.Lines, FreshMemoryParts(g.Lines * g.Columns * 8), [&](int64_t, int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            const uint8_t* line = result[static_cast<int32_t>(i)];
            if (type == ValueType::Byte) {
                int* cells = INTEGER(out) + offset;
                const int marked = noData.value_or(-1);
                for (int64_t j = 0; j < g.Columns; ++j)
                    cells[g.Index(i, j)] = line[j] == marked ? NA_INTEGER : line[j];
            } else {
                double* cells = REAL(out) + offset;
                for (int64_t j = 0; j < g.Columns; ++j) {
                    float v = 0;
                    std::memcpy(&v, line + 4 * j, sizeof v);
                    cells[g.Index(i, j)] = std::isnan(v) ? NA_REAL : static_cast<double>(v);
                }
            }
        }
    });
}

// The density of the grid's cells: every band of `request` with `windows`,
// into `out` (lines x columns x bands, in the grid's order).
std::optional<Refusal> ComputeCells(const Grid& g, DensityRequest request, const GeoReference& place,
                                    const std::vector<DensityWindow>& windows, Events& events,
                                    const std::atomic<bool>& cancel, SEXP out)
{
    const Scan scan = ScanCells(g, kLeastCell, kMostCell);
    if (scan.BadLine >= 0)
        return NotSample(g, scan, "the density needs samples, whole numbers from -32768 to 65535");
    DensityBands bands;
    if (auto refusal = SampleTypeOf(g, scan, bands.Samples))
        return refusal;
    if (auto refusal = SizeRefusal(g, SampleBytes(bands.Samples) * (request.Values == ValueType::Byte ? 1 : 4)))
        return refusal;
    if (auto refusal = NoDataOfCells(g, scan, bands.Samples, request))
        return refusal;
    if (auto refusal = NoDataRuleOf(request, place, bands.Samples, bands.Rule))
        return refusal;
    bands.Bands = BandsOf(request, windows);
    if (std::string why; !DensityBandsServed(bands, &why))
        return EngineRefusal(why);
    SampleRaster input(bands.Samples, static_cast<int32_t>(g.Columns), static_cast<int32_t>(g.Lines));
    if (!input && g.Lines * g.Columns > 0)
        return NoMemory(g);
    CopyCells(g, bands.Samples, request.NoDataValue, input.Bytes().Data());
    const std::optional<int32_t> noData = ResultNoData(bands.Rule, request.NoDataOut);
    const auto count = static_cast<int64_t>(bands.Bands.size());
    // Band by band, each as the job computes it alone, so that one band's image is held at a time.
    for (int64_t b = 0; b < count; ++b) {
        DensityBands one = bands;
        one.Bands = {bands.Bands[static_cast<size_t>(b)]};
        DensityOptions options;
        options.Threads = request.Threads;
        options.Cancel = &cancel;
        options.Progress = [&events, b, count](int64_t done, int64_t all) {
            events.Total.store(count * all);
            events.Done.store(b * all + done);
        };
        std::vector<Raster> results;
        std::string why;
        if (!ComputeDensityBands(input, one, results, options, &why))
            return cancel.load() ? StoppedWork() : EngineRefusal(why);
        CopyBand(g, results[0], request.Values, noData, out, b * g.Lines * g.Columns);
    }
    return std::nullopt;
}

// Where an R raster lies: `place` as the R side gives it (its transform, CRS
// and unit of length), or none for a matrix.
GeoReference PlaceOf(const Rcpp::List& args)
{
    GeoReference place;
    if (!Given(args, "place"))
        return place;
    const Rcpp::List given(args["place"]);
    const auto t = Rcpp::as<std::vector<double>>(given["transform"]);
    place.Transform = GeoTransform{t[0], t[1], t[2], t[3], t[4], t[5]};
    place.ReferenceSystem = Rcpp::as<std::string>(given["wkt"]);
    place.Unit.Name = Rcpp::as<std::string>(given["unit"]);
    place.Unit.Metres = Rcpp::as<double>(given["metres"]);
    place.Unit.Geographic = Rcpp::as<bool>(given["geographic"]);
    return place;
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
    request.Input = g.Name;
    if (auto refusal = CheckDensityParameters(request))
        return Outcome(R_NilValue, nullptr, refusal);
    Events events;
    const GeoReference place = PlaceOf(args);
    std::vector<DensityWindow> windows;
    if (auto refusal = WindowsInPixels(
            request, place, [&events](const std::string& t) { events.Note(t); }, windows))
        return Outcome(R_NilValue, &events, refusal);
    const std::vector<DensityBand> bands = BandsOf(request, windows);
    const auto cells = static_cast<R_xlen_t>(g.Lines * g.Columns * static_cast<int64_t>(bands.size()));
    const Rcpp::RObject out = request.Values == ValueType::Byte ? Rcpp::RObject(Rcpp::IntegerVector(cells))
                                                                : Rcpp::RObject(Rcpp::NumericVector(cells));
    std::optional<Refusal> refusal;
    RunInterruptible(
        [&](const std::atomic<bool>& cancel) {
            refusal = ComputeCells(g, request, place, windows, events, cancel, out);
        },
        events, progress);
    if (refusal)
        return Outcome(R_NilValue, &events, refusal);
    const std::vector<std::string> names = BandNamesOf(request, bands, windows.size());
    return Outcome(Rcpp::List::create(Rcpp::Named("cells") = out, Rcpp::Named("names") = Rcpp::wrap(names)), &events);
}

namespace {

// The cells as 8-bit gray values, NA cells as 0, with what they hold; the
// colours and the counts take no other samples.
std::optional<Refusal> GrayCells(const Grid& g, Raster& raster, Scan& scan)
{
    if (auto refusal = SizeRefusal(g, 1))
        return refusal;
    raster = AllocateRaster(static_cast<int32_t>(g.Columns), static_cast<int32_t>(g.Lines));
    if (!raster)
        return NoMemory(g);
    scan = ScanCells(g, 0, 255);
    if (scan.BadLine >= 0)
        return NotSample(g, scan, kGrayValues);
    CopyCells(g, SampleType::UInt8, 0, raster.Data());
    return std::nullopt;
}

}  // namespace

// [[Rcpp::export(.colour_values)]]
Rcpp::List ColourValues(SEXP values, double lines, double columns, bool byLine, int palette, bool smooth, int scale)
{
    const Grid g = GridOf(values, lines, columns, byLine, "x");
    std::optional<Refusal> refusal = CheckGrid(g);
    if (refusal)
        return Outcome(R_NilValue, nullptr, refusal);
    if (palette < 1 || palette > kPaletteCount)
        return Outcome(R_NilValue, nullptr,
                       UsageError("palette must be from 1 to " + std::to_string(kPaletteCount) + ", not " +
                                  std::to_string(palette)));
    Scan scan;
    Events events;
    RunInterruptible(
        [&](const std::atomic<bool>&) {
            scan = ScanCells(g, 0, 255);
            if (scan.BadLine >= 0)
                refusal = NotSample(g, scan, kGrayValues);
        },
        events, R_NilValue);
    if (refusal)
        return Outcome(R_NilValue, nullptr, refusal);
    // As the batch tool colours its output.
    std::array<bool, 256> seen{};
    for (int v = 0; v < 256; ++v)
        seen[static_cast<size_t>(v)] = scan.Saw(v);
    ColorTable classes;
    Palette colours;
    if (std::string why; !PaletteColours(palette, scale == 255 ? ShareScale::Byte : ShareScale::Percent, smooth, seen,
                                         classes, colours, &why))
        return Outcome(R_NilValue, nullptr, FileError(why));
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
            Scan scan;
            if ((refusal = GrayCells(g, raster, scan)))
                return;
            // NA cells have no gray value: counted as 0, then taken off.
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

// The instruction-set path the engine runs (DENSIMAP_ISA caps it), for the benchmarks.
// [[Rcpp::export(.isa_path)]]
std::string IsaPathName() { return ActiveIsaPath(); }

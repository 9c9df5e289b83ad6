#include "density/NoData.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "density/Disk.h"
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
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Whether any sample of `image` is `value`.
bool Holds(const Raster& image, uint8_t value, int threads)
{
    const int64_t lines = image.Lines();
    const auto columns = static_cast<size_t>(image.Columns());
    std::vector<char> found(static_cast<size_t>(std::max(threads, 1)), 0);
    const int64_t parts = std::clamp<int64_t>(lines * static_cast<int64_t>(columns) / (int64_t{1} << 20), 1, threads);
    RunInParts(lines, parts, [&](int64_t k, int64_t from, int64_t to) {
        for (int64_t i = from; i < to && !found[static_cast<size_t>(k)]; ++i)
            found[static_cast<size_t>(k)] = std::memchr(image[static_cast<int32_t>(i)], value, columns) != nullptr;
    });
    return std::find(found.begin(), found.end(), 1) != found.end();
}

// The lines [Top, Top + Rows) of the image as counts: per line, the valid
// cells and the item cells before each column (Columns + 1 each), and per
// column the NoData cells in the lines above each line of the band (Rows + 1
// lines of Columns).
struct Band {
    int64_t Top = 0, Rows = 0, Columns = 0;
    std::vector<uint32_t> Valid, Items, NoDataAbove;

    const uint32_t* ValidRow(int64_t line) const { return Valid.data() + (line - Top) * (Columns + 1); }
    const uint32_t* ItemRow(int64_t line) const { return Items.data() + (line - Top) * (Columns + 1); }
    // NoData cells of column j in the band's lines above `line` (Top <= line <= Top + Rows).
    const uint32_t* Above(int64_t line) const { return NoDataAbove.data() + (line - Top) * Columns; }
};

}  // namespace

bool ComputeNoDataDensity(const Raster& original, Raster& result, const DensityParameters& params,
                          const NoDataRule& rule, const DensityOptions& options, std::string* why)
{
    if (rule.MinValidPercent < 0 || rule.MinValidPercent > 100)
        return Fail(why, "The share of valid cells a window needs must be from 0 to 100 percent.");
    const bool square = params.WindowShape == 1, circle = params.WindowShape == 2;
    const int threads = Threads(options);
    const int64_t lines = original.Lines(), columns = original.Columns();
    // Without NoData in any window and without partial edges, the rule gives
    // exactly what the engines give.
    if (!rule.Aware() || (!square && !circle) || lines * columns == 0 ||
        (!rule.PartialEdges && !Holds(original, *rule.NoData, threads)))
        return ComputeDensity(original, result, params, options, why);
    // Progress in lines of the image: the engines' share first, then this pass's bands.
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
    if (square)
        disk.Runs.clear();
    const int64_t cells = square ? (2 * h + 1) * (2 * h + 1) : DiskPixelCount(disk);
    const int32_t scale = ScaleMaximum(params.DynamicScale);
    const bool centered = params.TreatmentType == 1;
    const auto isItem = [&params](uint8_t v) { return v >= params.MinThreshold && v <= params.MaxThreshold; };
    const bool hasNoData = rule.NoData.has_value();
    const uint8_t noData = rule.NoData.value_or(0);
    const auto isNoData = [hasNoData, noData](uint8_t v) { return hasNoData && v == noData; };

    // Bands of lines, each with the counts of the lines its windows reach:
    // the counts cost 12 bytes a sample, so a band is not much taller than a window.
    const int64_t bandLines = std::max<int64_t>(64, h);
    Band band;
    band.Columns = columns;
    const int64_t mostRows = std::min(lines, bandLines + 2 * h);
    try {
        band.Valid.resize(static_cast<size_t>(mostRows * (columns + 1)));
        band.Items.resize(static_cast<size_t>(mostRows * (columns + 1)));
        band.NoDataAbove.resize(static_cast<size_t>((mostRows + 1) * columns));
    } catch (const std::bad_alloc&) {
        return Fail(why, "Not enough memory for the density computation.");
    }
    // Parts of at least 64K samples: waking every core costs more than a small band's work.
    const auto parts = [threads, columns](int64_t rows) {
        return std::clamp<int64_t>(rows * std::max<int64_t>(columns, 1) / 65536, 1, threads);
    };
    for (int64_t first = 0; first < lines; first += bandLines) {
        if (options.Cancel && options.Cancel->load())
            return Fail(why, "The treatment was cancelled.");
        if (options.Progress)
            options.Progress(lines / 2 + first / 2, lines);
        const int64_t last = std::min(lines, first + bandLines);
        band.Top = std::max<int64_t>(0, first - h);
        band.Rows = std::min(lines, last + h) - band.Top;
        RunInParts(band.Rows, parts(band.Rows), [&](int64_t, int64_t from, int64_t to) {
            for (int64_t k = from; k < to; ++k) {
                const uint8_t* in = original[static_cast<int32_t>(band.Top + k)];
                uint32_t* valid = band.Valid.data() + k * (columns + 1);
                uint32_t* items = band.Items.data() + k * (columns + 1);
                uint32_t v = 0, n = 0;
                valid[0] = items[0] = 0;
                for (int64_t j = 0; j < columns; ++j) {
                    const bool ok = !isNoData(in[j]);
                    v += ok;
                    n += ok && isItem(in[j]);
                    valid[j + 1] = v;
                    items[j + 1] = n;
                }
            }
        });
        RunInParts(columns, std::min(parts(band.Rows), columns), [&](int64_t, int64_t from, int64_t to) {
            uint32_t* above = band.NoDataAbove.data();
            std::fill(above + from, above + to, 0u);
            for (int64_t k = 0; k < band.Rows; ++k) {
                const uint8_t* in = original[static_cast<int32_t>(band.Top + k)];
                const uint32_t* row = above + k * columns;
                uint32_t* next = above + (k + 1) * columns;
                for (int64_t j = from; j < to; ++j)
                    next[j] = row[j] + isNoData(in[j]);
            }
        });

        RunInParts(last - first, std::min(parts(band.Rows * 4), last - first), [&](int64_t, int64_t from, int64_t to) {
            std::vector<uint32_t> holes(static_cast<size_t>(columns + 1));
            for (int64_t i = first + from; i < first + to; ++i) {
                const bool linesInside = i - h >= 0 && i + h < lines;
                if (!linesInside && !rule.PartialEdges)
                    continue;  // the border stays 0
                // NoData cells in the window's lines, per column, then summed along the line.
                const int64_t top = std::max<int64_t>(0, i - h), bottom = std::min(lines, i + h + 1);
                const uint32_t *upper = band.Above(top), *lower = band.Above(bottom);
                holes[0] = 0;
                for (int64_t j = 0; j < columns; ++j)
                    holes[static_cast<size_t>(j + 1)] = holes[static_cast<size_t>(j)] + (lower[j] - upper[j]);
                const uint8_t* in = original[static_cast<int32_t>(i)];
                uint8_t* out = result[static_cast<int32_t>(i)];
                for (int64_t j = 0; j < columns; ++j) {
                    const bool inside = linesInside && j - h >= 0 && j + h < columns;
                    if (!inside && !rule.PartialEdges)
                        continue;
                    const int64_t left = std::max<int64_t>(0, j - h), right = std::min(columns, j + h + 1);
                    if (inside && holes[static_cast<size_t>(right)] == holes[static_cast<size_t>(left)])
                        continue;  // the engines' value: the square around the window holds no NoData
                    if (isNoData(in[j])) {
                        out[j] = rule.OutputNoData;
                        continue;
                    }
                    int64_t n = 0, t = 0;
                    const auto count = [&](int64_t line, int64_t from, int64_t to) {
                        if (line < 0 || line >= lines)
                            return;
                        from = std::max<int64_t>(from, 0);
                        to = std::min(to, columns);
                        if (from >= to)
                            return;
                        const uint32_t *valid = band.ValidRow(line), *items = band.ItemRow(line);
                        t += valid[to] - valid[from];
                        n += items[to] - items[from];
                    };
                    if (square)
                        for (int64_t line = i - h; line <= i + h; ++line)
                            count(line, j - h, j + h + 1);
                    else
                        for (const DiskRun& run : disk.Runs)
                            count(i + run.Line, j + run.Left, j + run.Right + 1);
                    if (100 * t < int64_t{rule.MinValidPercent} * cells || t == 0)
                        out[j] = rule.OutputNoData;
                    else if (centered && !isItem(in[j]))
                        out[j] = 0;
                    else
                        out[j] = ScaledShare(n, t, scale);
                }
            }
        });
    }
    if (options.Progress)
        options.Progress(lines, lines);
    return true;
}

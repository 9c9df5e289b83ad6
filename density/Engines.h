#pragma once
// Between the entry point (Density.cpp) and the engines, one per way of
// counting: the plan of one treatment, and what every engine shares. An engine
// writes every cell of the result: 0 outside the interior (the border), the
// scaled share of its window's count inside.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "density/Density.h"
#include "density/Disk.h"
#include "density/ScaledShare.h"
#include "density/Workers.h"
#include "raster/Raster.h"

// The item test on a gray value, reduced to one unsigned byte comparison:
// MinThreshold <= v <= MaxThreshold (signed 32-bit) holds exactly when
// uint8(v - lo) <= span, with lo and hi the thresholds clamped to 0..255.
struct ItemTest {
    bool Any = false;  // false: no gray value meets the thresholds
    uint8_t Lo = 0;
    uint8_t Span = 0;
};

inline ItemTest MakeItemTest(int32_t minThreshold, int32_t maxThreshold)
{
    ItemTest t;
    if (minThreshold > maxThreshold || maxThreshold < 0 || minThreshold > 255)
        return t;
    const int32_t lo = std::max(minThreshold, 0);
    const int32_t hi = std::min(maxThreshold, 255);
    t.Any = true;
    t.Lo = static_cast<uint8_t>(lo);
    t.Span = static_cast<uint8_t>(hi - lo);
    return t;
}

// Where the window counts go instead of shares: counts of the interior line
// `line`, columns [column, column + n), from worker `worker` (below the
// options' Threads when they are set; never the same pixels twice). A worker
// gives the lines of a tile of at most kMostLinesAtOnce consecutive lines,
// each line's columns from left to right and all from that worker, before it
// takes other lines.
using CountSink = std::function<void(int worker, int64_t line, int64_t column, const uint32_t* counts, int64_t n)>;

struct DensityPlan {
    const Raster& Original;
    Raster& Result;
    int32_t Half;                       // range of the square, radius of the disk: the border's width
    bool Centered;                      // count only where the centre pixel is an item pixel
    uint8_t Lo, Span;                   // item pixel: uint8(gray - Lo) <= Span
    const std::vector<uint8_t>& Table;  // the share of every count 0..total
    ShareRule Rule;                     // usable: shares computed in lanes, not read from Table
    const Disk* Circle;                 // the disk, for the disk engines
    const DensityOptions& Options;
    std::string* Why;
    const CountSink* Counts = nullptr;  // when set, counts go there and Result is not written

    // Threads for `items` pieces of work on this image (WorkerCount).
    int Workers(int64_t items) const
    {
        return WorkerCount(Options, items, int64_t{Original.Lines()} * Original.Columns());
    }

    bool OutOfMemory() const
    {
        if (Why)
            *Why = "Not enough memory for the density computation.";
        return false;
    }
};

// The window counts of the item pixels (`lo`, `span` as for ComputeDensity) of
// every interior pixel of `original`, through `sink`. The window is that of
// `params`, which must be one ComputeDensity serves, within the image.
bool ComputeWindowCounts(const Raster& original, const DensitySettings& params, uint8_t lo, uint8_t span,
                         const DensityOptions& options, const CountSink& sink, std::string* why);

// Square windows: running column sums (SquareEngine.cpp).
bool SquareDensity(const DensityPlan& plan);
// Disks below kBitDiskRadius: prefix sums of item rows (SmallDiskEngine.cpp).
bool SmallDiskDensity(const DensityPlan& plan);
// Larger disks: item cells as bits, run ends and missing cells (BitDiskEngine.cpp).
bool BitDiskDensity(const DensityPlan& plan);

// From this radius on, disks are counted from bit rows.
inline constexpr int32_t kBitDiskRadius = 4;
// From this radius on, the run ends of the bit rows are counted by bands of
// the disk's lines for several lines at once. Measured: 15-20 % faster from
// radius 150 on, the same from 48 to 100.
inline constexpr int32_t kBandedRunEndsRadius = 128;

// Clears the lines outside the interior, part `part` of `parts` of them, so
// that workers can clear them side by side.
inline void ClearBorderLines(Raster& result, int64_t h, int64_t part = 0, int64_t parts = 1)
{
    const int64_t columns = result.Columns();
    const int64_t lines = result.Lines();
    for (int64_t k = 2 * h * part / parts; k < 2 * h * (part + 1) / parts; ++k)
        std::memset(result[static_cast<int32_t>(k < h ? k : lines - 2 * h + k)], 0, static_cast<size_t>(columns));
}

// Clears the border columns of an interior line.
inline void ClearBorderColumns(uint8_t* out, int64_t columns, int64_t h)
{
    std::memset(out, 0, static_cast<size_t>(h));
    std::memset(out + columns - h, 0, static_cast<size_t>(h));
}

// Calls perLine(m) for every line m of the original image, by chunks of 64
// lines on up to `workers` threads.
template <class PerLine>
void ForEachImageLine(WorkControl& control, const DensityPlan& plan, int workers, const PerLine& perLine)
{
    const int64_t lines = plan.Original.Lines();
    const int64_t chunks = (lines + 63) / 64;
    control.RunParallel(std::min(workers, plan.Workers(chunks)), chunks, [&](int, int64_t c) {
        for (int64_t m = c * 64; m < std::min<int64_t>(lines, (c + 1) * 64); ++m)
            perLine(m);
    });
}

// Lines reported to Progress at a time.
inline constexpr int64_t kProgressLines = 32;

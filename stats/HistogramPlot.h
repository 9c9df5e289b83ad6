#pragma once
// What the histogram window draws on its paint box, as pen strokes: a line
// per gray value up from the baseline, the axis along it, and a tick every 20
// values below it. A stroke goes from its start point to its end point, which
// is not painted itself.

#include <cstdint>
#include <vector>

#include "stats/GrayCounts.h"

// Horizontal or vertical.
struct Stroke {
    int32_t X0, Y0, X1, Y1;
    bool operator==(const Stroke&) const = default;
};

// The pixels a stroke paints: Width x Height from (Left, Top); empty when the
// stroke starts where it ends.
struct PixelRect {
    int32_t Left, Top, Width, Height;
    bool operator==(const PixelRect&) const = default;
};
PixelRect PaintedPixels(const Stroke& stroke);

struct HistogramPlot {
    int32_t Baseline = 0;  // paint box height - 5; rows grow downward
    // In drawing order: the 256 value lines (none when every counter is 0), the
    // axis, the 13 ticks.
    std::vector<Stroke> Strokes;
};

// The line of value x ends at y = trunc((1 - counts[x] / M) x Baseline), M the
// largest counter, each of the three operations in extended precision.
HistogramPlot PlotHistogram(const GrayCounts& counts, int32_t paintBoxHeight);

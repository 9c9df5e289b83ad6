#pragma once
// Gaussian weights over the item and valid cells, in exact 64-bit integer
// sums: the weights w(dx, dy) = g(dx) g(dy) are separable, so each line's
// horizontal sums are taken once, and each pixel's sum is a vertical sum of
// them. Cells beyond the image's edges are neither items nor valid.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "density/Density.h"
#include "raster/Raster.h"

// Takes the sums of output line `line` of the source, Columns() each: the
// weighted item cells, and the weighted valid cells (null unless asked for).
// Called from any worker thread, never twice for a line.
using GaussianSink = std::function<void(int64_t line, const uint64_t* items, const uint64_t* valid)>;

struct GaussianPlan {
    const Raster& Source;
    uint8_t Lo = 0, Span = 0;  // item cell: uint8(v - Lo) <= Span, and valid
    bool AnyItem = true;       // false: no cell is an item
    bool HasNoData = false;    // a cell of gray value NoData is neither valid nor an item
    uint8_t NoData = 0;
    const std::vector<uint32_t>& Weights;  // g(0) .. g(reach)
    int64_t First = 0, Last = 0;           // the output lines [First, Last)
    bool Valid = false;                    // also the sums of valid cells
    const DensityOptions& Options;
    std::string* Why = nullptr;
    GaussianSink Sink;
};

// Lines of horizontal sums held at once: about 32 MB of them, and at least
// the support's lines and a few more.
int64_t GaussianBandLines(int64_t columns, int64_t reach);

// The sums of every output line; false with the reason on a cancel or when
// memory cannot be had.
bool GaussianSums(const GaussianPlan& plan);

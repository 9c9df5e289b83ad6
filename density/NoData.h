#pragma once
// The density of an item on a map with holes: NoData cells (the sea, the land
// beyond the mapped country, cloud gaps) and, with partial edges, the cells
// beyond the image's edges are left out of the windows. Such a cell is neither
// an item cell nor part of the window's total: the density of a pixel is the
// scaled share (ScaledShare) of its window's item count n in its count t of
// valid cells, so a window without NoData gives exactly the value of
// ComputeDensity.

#include <cstdint>
#include <optional>
#include <string>

#include "density/Density.h"
#include "raster/Raster.h"

struct NoDataRule {
    // The gray value of the input's NoData cells; none: every cell in the image is valid.
    std::optional<uint8_t> NoData;
    // Cells beyond the image's edges count as NoData, so that pixels near an
    // edge get the share of the part of their window inside the image; else
    // every pixel whose window leaves the image is 0, as without the rule.
    bool PartialEdges = false;
    // A pixel whose window holds fewer valid cells than this percent of its
    // cells (0..100) gets OutputNoData.
    int32_t MinValidPercent = 50;
    // The value of NoData pixels, and of pixels with too few valid cells.
    uint8_t OutputNoData = 255;

    // Whether the rule changes anything ComputeDensity gives.
    bool Aware() const { return NoData.has_value() || PartialEdges; }
};

// What is said of a MinValidPercent outside 0..100.
inline constexpr const char* kMinValidRefusal =
    "The share of valid cells a window needs must be from 0 to 100 percent.";

// Computes the density of `original` into `result` (the same size) by `rule`.
// A pixel gets, in this order: 0 when its window leaves the image and edges
// are not partial; OutputNoData when it is NoData itself, or its window holds
// fewer valid cells t than MinValidPercent of its cells; 0 when Centered and
// it is not an item pixel; else ScaledShare(n, t, S). It is
// ComputeDensity itself when !rule.Aware() or when no window holds a NoData
// cell, else ComputeDensity's values wherever a window lies in the image and
// holds no NoData, and the counts of the valid cells only where one does. The
// same failures as ComputeDensity, and a MinValidPercent outside 0..100.
// Where the counts are needed, options.Progress counts in lines of the whole
// image: the engines' work as its first half, the counts as the second, or
// the counts alone where every band of lines holds NoData (the engines' values
// would all be replaced, and are not computed).
bool ComputeNoDataDensity(const Raster& original, Raster& result, const DensitySettings& params, const NoDataRule& rule,
                          const DensityOptions& options = {}, std::string* why = nullptr);

// The lines of a band ComputeNoDataDensity counts at once in an image of
// `columns`, for a window of range or radius `half`: it holds a mask of the
// band and its halo twice side by side (2 x half more lines and columns, a
// byte a cell, each time), beside what the engines take for the mask and the
// item counts of kMostLinesAtOnce lines a thread.
int64_t NoDataBandLines(int64_t columns, int64_t half);

// How ComputeNoDataDensity goes through an image of `lines` x `columns` on
// `threads`: bands of Lines lines in parts of Columns columns, Apart bands
// counted side by side, each with a mask of its own and on Threads threads.
struct NoDataBands {
    int64_t Lines = 0;
    int64_t Columns = 0;
    int Apart = 1;
    int Threads = 1;
};
NoDataBands NoDataBandsOf(int64_t lines, int64_t columns, int64_t half, int threads);

// The bytes of the mask of a band of `bandLines`.
int64_t NoDataMaskBytes(int64_t bandLines, int64_t columns, int64_t half);

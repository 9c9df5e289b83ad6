#pragma once
// How often each gray value occurs in an image, the histogram of the chosen
// image, and its number of gray tones. Counters are 64-bit: an image may hold
// 2^31 samples of one value.

#include <array>
#include <cstdint>
#include <string>

#include "raster/Document.h"
#include "raster/Raster.h"

// Index = gray value 0..255.
using GrayCounts = std::array<int64_t, 256>;

// The count of every gray value of `raster` (all zero for no raster), 0
// included. Large images are counted in parts on up to `threads` threads
// (0: all cores); the counts do not depend on the number.
GrayCounts CountGrayValues(const Raster& raster, int threads = 0);

// ImageChoice: 1 selects the opened image; any other value (2, or 0 before a
// choice was made) the density image.
const Raster& ChosenRaster(const Document& doc, int32_t imageChoice);

// The counts of a density image's histogram: every value but 0, whose count
// is 0 (the border and the places without any item pixel are not part of it).
GrayCounts DensityHistogram(GrayCounts counts);

// The histogram the window shows and saves: every value of the opened image;
// for the density image its DensityHistogram.
GrayCounts HistogramOf(const Document& doc, int32_t imageChoice);

// The number of values that occur at least once.
int32_t GrayToneCount(const GrayCounts& counts);

// " %d gray tones in the Original Image " or " ... Density Image ".
std::string GrayToneMessage(int32_t tones, int32_t imageChoice);

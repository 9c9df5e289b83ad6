#pragma once
// Between DensityBands.cpp and the streaming: one band of an image whose
// samples are held as bytes, what it takes of memory, and its halo.

#include <cstdint>
#include <string>

#include "density/DensityBands.h"
#include "density/NoData.h"
#include "raster/Raster.h"

// Band `band` of the image in `samples` (lines of `columns` samples of
// `type`) into `result`, which gets the image's lines of Columns() values of
// the band's type. The band and rule must be ones DensityBandsServed serves.
bool ComputeBandOn(const Raster& samples, SampleType type, int32_t columns, const DensityBand& band,
                   const BandNoData& rule, Raster& result, const DensityOptions& options, std::string* why);

// The halo a strip needs for the band on an image of this size: 0 when
// nothing is counted (every value 0), else the window's reach.
int64_t BandHalf(int64_t lines, int64_t columns, const DensityBand& band, const BandNoData& rule);

// An upper bound of what ComputeBandOn allocates for an input of `t` lines of
// `columns` samples on `threads` threads, beside the input and the result.
int64_t BandEngineBytes(int64_t t, int64_t columns, SampleType type, const DensityBand& band, const BandNoData& rule,
                        int threads);

// The settings of a square or disk band.
DensitySettings ParametersOfBand(const DensityBand& band);

// The band and the rule as its 8-bit cells are counted: the gray values
// themselves, or the codes 16-bit samples are classified into (item, other,
// NoData).
DensityBand CellBandOf(SampleType type, const DensityBand& band);
NoDataRule CellRuleOf(SampleType type, const BandNoData& rule);

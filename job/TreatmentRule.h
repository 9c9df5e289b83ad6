#pragma once
// Which NoData rule the application's treatment follows, and where the two
// windows hold NoData pixels: plain C++, so that the windows only show it. An
// opened image that declares a gray value as NoData has those cells and the
// cells beyond its edges left out of the windows, as the batch tool does by
// default; raw images, bitmaps and rasters without a declared NoData are
// treated as they always were.

#include <cstdint>
#include <optional>
#include <string>

#include "density/Density.h"
#include "density/NoData.h"
#include "raster/Document.h"
#include "raster/GeoReference.h"
#include "raster/SampleType.h"

// The NoData `place` declares when it is a sample of `samples` (a whole
// number in their range): the one the density leaves out by default.
std::optional<int32_t> DeclaredNoData(const GeoReference& place, SampleType samples);
// The NoData `place` declares when it is a gray value (a whole number 0..255).
std::optional<uint8_t> GrayNoData(const GeoReference& place);

// The rule of a treatment of an image on `place` with `params`: on the 0..100
// scale the declared gray NoData left out, with partial edges, half of a
// window valid and 255 for NoData pixels. None (ComputeDensity's result) when
// nothing gray is declared, and on the 0..255 scale: there every byte is a
// possible share, so no value could mark the NoData pixels, and the declared
// value is counted as a gray value, as in an image that declares none.
NoDataRule TreatmentRule(const GeoReference& place, const DensitySettings& params);

// What the user is told after such a treatment on the 0..255 scale: that the
// declared NoData was counted as a gray value, and how to leave it out. Empty
// when the treatment followed TreatmentRule's NoData or nothing was declared.
std::string NoDataCountedNote(const GeoReference& place, const DensitySettings& params);

// Whether pixel (line, column) of the opened image is its declared gray NoData.
bool OriginalNoDataAt(const Document& doc, int64_t line, int64_t column);
// Whether pixel (line, column) of the result is its NoData (only when the
// result was computed leaving NoData out).
bool ResultNoDataAt(const Document& doc, int64_t line, int64_t column);

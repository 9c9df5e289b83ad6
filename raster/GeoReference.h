#pragma once
// Where a raster lies on the ground: what a file of another program says of
// its grid, and what a result written on the input's grid carries over.

#include <array>
#include <optional>
#include <string>

// GDAL's affine transform from the pixel grid to map coordinates: the top-left
// corner of column j, line i lies at x = T[0] + j T[1] + i T[2],
// y = T[3] + j T[4] + i T[5].
using GeoTransform = std::array<double, 6>;

// Where a raster lies on the ground, and the value it marks as missing: what a
// result written on the input's grid carries over.
struct GeoReference {
    std::optional<GeoTransform> Transform;  // none when the file is not georeferenced
    std::string ReferenceSystem;            // WKT; empty when the file names none
    std::optional<double> NoData;           // of the band read; written only when set
};

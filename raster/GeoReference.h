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

// The unit of length of a reference system, read from it when the file is
// opened, so that the core can take lengths in map units without GDAL.
struct LengthUnit {
    std::string Name;         // "metre", "US survey foot" ...; empty when the system has none
    double Metres = 0;        // the unit's length in metres; 0 when there is none
    bool Geographic = false;  // a system of angles (degrees): no unit of length
};

// Where a raster lies on the ground, and the value it marks as missing: what a
// result written on the input's grid carries over.
struct GeoReference {
    std::optional<GeoTransform> Transform;  // none when the file is not georeferenced
    std::string ReferenceSystem;            // WKT; empty when the file names none
    std::optional<double> NoData;           // of the band read; written only when set
    LengthUnit Unit;                        // of ReferenceSystem
};

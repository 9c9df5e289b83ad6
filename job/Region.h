#pragma once
// --region: one part of the whole image's result, computed from that part and
// the halo its windows reach, so that tiles run apart (a job array, xargs -P)
// join into exactly the whole result.

#include <cstdint>
#include <optional>
#include <string>

#include "density/Streaming.h"
#include "job/DensityRequest.h"
#include "raster/GeoReference.h"
#include "raster/StripReader.h"

// "LINE,COLUMN,LINES,COLUMNS", whole numbers, the sizes at least 1; none otherwise.
std::optional<Region> ParseRegion(const std::string& text);

// Whether `region` lies in an image of `lines` x `columns`; false with why not.
// No sum of its numbers is taken that could pass the largest int64.
bool RegionInImage(const Region& region, int64_t lines, int64_t columns, std::string* why);

// The lines and columns the region's windows reach: the region grown by `halo`
// on every side, within the image; and where the region lies in it. A pixel of
// the region gets the same value in this crop as in the whole image, since
// the crop's edges are the image's wherever its windows would leave the crop.
struct RegionCrop {
    Region Crop;
    int64_t Top = 0, Left = 0;  // the region's first line and column in the crop
};
// `region` must lie in the image (RegionInImage).
RegionCrop CropFor(const Region& region, int64_t halo, int64_t lines, int64_t columns);

// Reads lines of the crop from `reader` (the whole image, its samples as it
// gives them), a few MB of whole lines at a time.
StripRead CropRead(StripReader& reader, const Region& crop);

// Passes to `write` only the region's part of the crop's result lines (values
// of `bytes`), given in order from the crop's top.
StripWrite RegionWrite(const RegionCrop& crop, const Region& region, StripWrite write, int64_t bytes = 1);

// The place of the region on the grid of `place`: its transform moved to the
// region's first line and column.
GeoReference RegionPlace(GeoReference place, const Region& region);

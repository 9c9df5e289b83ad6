#pragma once
// The GDAL module's side of the foreign rasters' calls (raster/ForeignRaster.h,
// raster/GdalEntries.h), which the core forwards here once it loaded the module.

#include <memory>
#include <string>

#include "raster/ForeignRaster.h"
#include "raster/GdalEntries.h"
#include "raster/StripWriter.h"

namespace gdal_side {

#define DENSIMAP_GDAL_SIDE_DECLARATION(Result, Name, Parameters, Arguments, Why) Result Name Parameters;
DENSIMAP_GDAL_ENTRIES(DENSIMAP_GDAL_SIDE_DECLARATION)
#undef DENSIMAP_GDAL_SIDE_DECLARATION

}  // namespace gdal_side

#pragma once
// The GDAL module's side of the foreign rasters' calls (raster/ForeignRaster.h,
// raster/GdalEntries.h), which the core forwards here once it loaded the module.

#include <memory>
#include <string>

#include "raster/ForeignRaster.h"
#include "raster/StripWriter.h"

namespace gdal_side {

bool ReadForeignHeader(const std::string& path, ForeignHeader& header, std::string* why, bool allowMosaic);
Raster ReadForeignRaster(const std::string& path, int32_t band, GeoReference& place, std::string* why,
                         bool allowMosaic);
std::unique_ptr<ForeignLines> OpenForeignLines(const std::string& path, std::string* why, bool allowMosaic);
void LimitBlockCache(int64_t bytes);
bool WriteGeoTiff(const std::string& path, const Raster& raster, const GeoReference& place, const Palette* palette,
                  std::string* why);
bool WritePng(const std::string& path, const Raster& raster, const Palette* palette, std::string* why);
std::string ReferenceSystemName(const std::string& wkt);
std::unique_ptr<StripWriter> OpenTiffWriter(const StripOutput& output, const std::string& compression,
                                            std::string* why);

}  // namespace gdal_side

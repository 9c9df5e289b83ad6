// The one symbol the GDAL module shows: its table of entry points.

#include "raster/GdalEntries.h"
#include "raster/gdal/GdalModule.h"
#include "raster/gdal/GdalSide.h"

extern "C" __attribute__((visibility("default"))) const GdalEntries* densimap_gdal_entries()
{
    // GDAL is loaded to be used: its drivers are registered at once, so that
    // a process short of memory finds out as it loads the module.
    RegisterDrivers();
    static const GdalEntries entries = {
        kGdalEntriesVersion,          sizeof(GdalEntries),         gdal_side::ReadForeignHeader,
        gdal_side::ReadForeignRaster, gdal_side::OpenForeignLines, gdal_side::LimitBlockCache,
        gdal_side::WriteGeoTiff,      gdal_side::WritePng,         gdal_side::ReferenceSystemName,
        gdal_side::OpenTiffWriter,
    };
    return &entries;
}

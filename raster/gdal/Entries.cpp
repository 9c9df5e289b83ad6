// The one symbol the GDAL module shows: its table of entry points.

#include "raster/GdalEntries.h"
#include "raster/gdal/GdalModule.h"
#include "raster/gdal/GdalSide.h"

extern "C" __attribute__((visibility("default"))) const GdalEntries* densimap_gdal_entries()
{
    // GDAL is loaded to be used: its drivers are registered at once, so that
    // a process short of memory finds out as it loads the module.
    RegisterDrivers();
#define DENSIMAP_GDAL_ENTRY(Result, Name, Parameters, Arguments, Why) gdal_side::Name,
    static const GdalEntries entries = {kGdalEntriesVersion, sizeof(GdalEntries),
                                        DENSIMAP_GDAL_ENTRIES(DENSIMAP_GDAL_ENTRY)};
#undef DENSIMAP_GDAL_ENTRY
    return &entries;
}

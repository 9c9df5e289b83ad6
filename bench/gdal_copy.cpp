// gdal_copy IN OUT: reads band 1 of IN through the foreign-raster module and
// writes it as OUT, a GeoTIFF on the same grid: what bench/gdal_compare times
// beside gdal_translate.

#include <cstdio>
#include <string>

#include "raster/ForeignRaster.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gdal_copy IN OUT\n");
        return 2;
    }
    GeoReference place;
    std::string why;
    const Raster r = ReadForeignRaster(argv[1], 0, place, &why);
    if (!r || !WriteGeoTiff(argv[2], r, place, nullptr, &why)) {
        std::fprintf(stderr, "gdal_copy: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

#pragma once
// What the tests ask GDAL itself of a reference system or a file, beside what
// the foreign-raster module makes of it.

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cstdint>
#include <string>
#include <vector>

// The WKT GDAL gives for an EPSG code.
inline std::string EpsgWkt(int code)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(code);
    char* wkt = nullptr;
    srs.exportToWkt(&wkt);
    std::string text = wkt ? wkt : "";
    CPLFree(wkt);
    return text;
}

// The colours of band 1's palette as R, G, B triples, as GDAL reads them.
inline std::vector<uint8_t> GdalPalette(const std::string& path)
{
    GDALAllRegister();
    std::vector<uint8_t> rgb;
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds)
        return rgb;
    const GDALColorTable* table = ds->GetRasterBand(1)->GetColorTable();
    for (int e = 0; table && e < table->GetColorEntryCount(); ++e) {
        const GDALColorEntry* c = table->GetColorEntry(e);
        rgb.insert(rgb.end(), {static_cast<uint8_t>(c->c1), static_cast<uint8_t>(c->c2), static_cast<uint8_t>(c->c3)});
    }
    return rgb;
}

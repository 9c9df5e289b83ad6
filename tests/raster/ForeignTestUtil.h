#pragma once
// Helpers for the foreign-raster tests: a read with all it gives back, a
// hand-made PGM, and fixtures made with GDAL's own API (sample types and band
// counts that our writers never produce).

#include <gdal_priv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "raster/ForeignRaster.h"
#include "tests/raster/FileTestUtil.h"
#include "tests/raster/GdalTestUtil.h"

struct ReadBack {
    Raster raster;
    GeoReference place;
    std::string why;
};

inline ReadBack ReadForeign(const std::string& path, int32_t band = 0)
{
    ReadBack r;
    r.raster = ReadForeignRaster(path, band, r.place, &r.why);
    return r;
}

// A binary PGM: "P5", the size, the largest value, then the samples as given.
inline Bytes Pgm(int columns, int lines, const Bytes& samples, int maxValue = 255)
{
    const std::string head =
        "P5\n" + std::to_string(columns) + " " + std::to_string(lines) + "\n" + std::to_string(maxValue) + "\n";
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

struct GdalFixture {
    GDALDataType type = GDT_Byte;
    int bands = 1;
    int columns = 5;
    int lines = 3;
    std::vector<std::string> options{};  // creation options, "SPARSE_OK=TRUE", "PIXELTYPE=SIGNEDBYTE", ...
    bool fill = true;                    // band b, line i, column j holds 40 b + 7 i + j
};

// Writes `f` as a GeoTIFF; false when GDAL cannot.
inline bool MakeGdalTiff(const std::string& path, const GdalFixture& f)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    std::vector<const char*> options;
    for (const std::string& o : f.options)
        options.push_back(o.c_str());
    options.push_back(nullptr);
    GDALDatasetUniquePtr ds(
        driver->Create(path.c_str(), f.columns, f.lines, f.bands, f.type, const_cast<char**>(options.data())));
    if (!ds)
        return false;
    if (!f.fill)
        return true;
    std::vector<double> values(static_cast<size_t>(f.columns) * static_cast<size_t>(f.lines));
    for (int b = 1; b <= f.bands; ++b) {
        for (int i = 0; i < f.lines; ++i)
            for (int j = 0; j < f.columns; ++j)
                values[static_cast<size_t>(i * f.columns + j)] = 40 * b + 7 * i + j;
        if (ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, f.columns, f.lines, values.data(), f.columns, f.lines,
                                           GDT_Float64, 0, 0, nullptr) != CE_None)
            return false;
    }
    return true;
}

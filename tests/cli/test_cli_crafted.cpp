// Crafted GDAL inputs that the batch tool must answer for itself: a GeoTIFF
// whose keys make PROJ complain, which must not reach standard error, and a
// GeoTIFF of one strip per line, whose strip tables count into the memory
// budget.

#include "tests/cli/CliTestSupport.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cstring>
#include <regex>

#include "tests/raster/HostileTestUtil.h"

namespace {

uint16_t Get16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | uint32_t{Get16(b, at + 2)} << 16; }

// A little-endian GeoTIFF's key `key` in its GeoKeyDirectory set to `value`;
// false when the file has no such key.
bool SetGeoKey(std::string& tiff, uint16_t key, uint16_t value)
{
    const size_t ifd = Get32(tiff, 4);
    for (size_t e = 0, n = Get16(tiff, ifd); e < n; ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        if (Get16(tiff, entry) != 34735)
            continue;
        const size_t keys = Get32(tiff, entry + 8);
        for (size_t k = 1, count = Get16(tiff, keys + 6); k <= count; ++k)
            if (Get16(tiff, keys + 8 * k) == key) {
                tiff[keys + 8 * k + 6] = static_cast<char>(value & 255);
                tiff[keys + 8 * k + 7] = static_cast<char>(value >> 8);
                return true;
            }
    }
    return false;
}

TEST_F(Cli, WhatProjSaysOfACraftedGeoTiffStaysOffStandardError)
{
    const std::string path = (dir_ / "utm.tif").string();
    {
        GDALAllRegister();
        GDALDatasetUniquePtr ds(
            GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), 8, 8, 1, GDT_Byte, nullptr));
        ASSERT_TRUE(ds);
        double transform[6] = {500000, 10, 0, 5000000, 0, -10};
        ds->SetGeoTransform(transform);
        OGRSpatialReference srs;
        srs.importFromEPSG(32633);
        ds->SetSpatialRef(&srs);
    }
    std::string tiff = ReadAll(path);
    // Units of measure PROJ's database does not have: linear and angular.
    ASSERT_TRUE(SetGeoKey(tiff, 3076, 9999));
    ASSERT_TRUE(SetGeoKey(tiff, 2054, 9999));
    ASSERT_TRUE(SetGeoKey(tiff, 3072, 32767));
    WriteAll(dir_ / "crafted.tif", tiff);

    const Outcome info = Exec("info crafted.tif");
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("Lines: 8\n"), std::string::npos) << info.out;
    EXPECT_EQ(info.err, "");
    const Outcome density = Exec("density crafted.tif out.tif --min 0 --max 10 --square 1");
    EXPECT_EQ(density.status, 0) << density.err;
    EXPECT_EQ(density.err, "");
}

TEST_F(Cli, AGeoTiffOfOneStripPerLineCountsItsStripTablesIntoTheBudget)
{
    // 400,000 strips of one line: 6.4 MB of strip tables, more than the budget.
    const int lines = 400000;
    {
        GDALAllRegister();
        const char* const options[] = {"BLOCKYSIZE=1", "SPARSE_OK=TRUE", nullptr};
        GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            (dir_ / "lines.tif").c_str(), 4, lines, 1, GDT_Byte, const_cast<char**>(options)));
        ASSERT_TRUE(ds);
    }
    const Outcome refused = Exec("density lines.tif out.raw --min 0 --max 10 --square 1 --memory 4M");
    EXPECT_EQ(refused.status, 1);
    std::smatch given;
    ASSERT_TRUE(std::regex_search(refused.err, given,
                                  std::regex("the memory budget of 4M cannot hold the buffers of the reader and of "
                                             "out.raw's writer \\([0-9.]+M, 6.1M of them the index of the input's "
                                             "blocks\\); give --memory ([0-9.]+M) or more\n$")))
        << refused.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"lines.tif"}));

    const Outcome done = Exec("density lines.tif out.raw --min 0 --max 10 --square 1 --memory " + given[1].str());
    EXPECT_EQ(done.status, 0) << done.err;
    // The same samples (none written: zeros) through the raw reader.
    WriteAll(dir_ / "zeros.raw", std::string(size_t{4} * lines, '\0'));
    ASSERT_EQ(Exec("density zeros.raw ref.raw --size 400000x4 --min 0 --max 10 --square 1").status, 0);
    EXPECT_EQ(ReadAll(dir_ / "out.raw"), ReadAll(dir_ / "ref.raw"));
}

}  // namespace

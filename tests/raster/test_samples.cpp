// Samples other than bytes at the edges of the streaming: 16-bit bands read
// by strips as GDAL reads them, float bands written as a GeoTIFF GDAL reads
// back, and the unit of length the reference system gives.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raster/ForeignRaster.h"
#include "raster/OpenRaster.h"
#include "raster/StripReader.h"
#include "raster/StripWriter.h"
#include "tests/raster/ForeignTestUtil.h"

namespace {

// A GeoTIFF of random samples of `type` (UInt16 or Int16) on a UTM grid; its samples as GDAL holds them.
std::vector<int16_t> MakeSixteenBit(const std::string& path, GDALDataType type, int lines, int columns)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    const char* const options[] = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE", nullptr};
    // Create takes a non-const option list, hence the cast. The dataset closes when the function
    // returns, so the file is complete before a caller opens it.
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), columns, lines, 1, type, const_cast<char**>(options)));
    std::mt19937 random(3);
    std::vector<int16_t> samples(static_cast<size_t>(lines) * columns);
    for (int16_t& s : samples)
        s = static_cast<int16_t>(random());
    // The int16_t buffer is passed as `type`, so GDAL stores the bits without converting them: -1
    // goes into a UInt16 band as 65535.
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, columns, lines, samples.data(), columns, lines, type, 0, 0,
                                             nullptr),
              CE_None);
    return samples;
}

TEST(Samples, SixteenBitBandsAreReadByStripsWhereAsked)
{
    TempDir dir;
    // Both types use the same path, the second file replacing the first. The readers of one round
    // are gone before the next begins.
    for (GDALDataType type : {GDT_UInt16, GDT_Int16}) {
        const std::string path = dir / "deep.tif";
        const int lines = 70, columns = 45;
        const std::vector<int16_t> samples = MakeSixteenBit(path, type, lines, columns);
        OpenRequest request;
        request.Path = path;
        // Without the request's word the band is refused, as before.
        OpenedStrips refused = OpenStrips(request);
        EXPECT_EQ(refused.Status, OpenStatus::Refused);
        EXPECT_NE(refused.Reason.find("only bands of 8-bit unsigned samples can be analysed"), std::string::npos);
        request.SixteenBit = true;
        OpenedStrips opened = OpenStrips(request);
        // Stops here on a refusal, as the lines below dereference the reader.
        ASSERT_EQ(opened.Status, OpenStatus::Opened) << opened.Reason;
        EXPECT_EQ(opened.Reader->Samples(), type == GDT_UInt16 ? SampleType::UInt16 : SampleType::Int16);
        std::vector<int16_t> read(samples.size());
        // Strips of 23 lines do not line up with the blocks of 16, so most draw on more than one
        // row of blocks. They start at 0, 23, 46 and 69, the last with a single line.
        for (int first = 0; first < lines; first += 23) {
            const int count = std::min(23, lines - first);
            std::string why;
            ASSERT_TRUE(
                opened.Reader->Read(first, count, reinterpret_cast<uint8_t*>(read.data() + first * columns), &why))
                << why;
        }
        // Comparing as int16_t compares bit patterns, which serves the unsigned band as well.
        EXPECT_EQ(read, samples);
    }
}

TEST(Samples, FloatBandsAreWrittenAsGeoTiffOnly)
{
    TempDir dir;
    const int lines = 300, columns = 270, bands = 2;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values(static_cast<size_t>(lines) * columns * bands);
    std::mt19937 random(5);
    // About one value in eleven is NaN, the others lie between 0 and 1.
    for (float& v : values)
        v = random() % 11 == 0 ? nan : static_cast<float>(random() % 1000) / 999.0f;
    StripOutput out;
    out.Path = dir / "fractions.tif";
    out.Lines = lines;
    out.Columns = columns;
    out.Bands = bands;
    out.Values = ValueType::Float32;
    out.Place.Transform = GeoTransform{440720, 30, 0, 3751320, 0, -30};
    out.Place.NoData = static_cast<double>(nan);
    // The comma, spaces and colon are part of the check: the names must come back from the file
    // unchanged as band descriptions.
    out.BandNames = {"60-100, circle 33", "60-100, ring 10:33"};
    std::string why;
    auto writer = OpenStripWriter(out, &why);
    ASSERT_TRUE(writer) << why;
    // 300 lines by 77 leave a last strip of 69.
    for (int first = 0; first < lines; first += 77) {
        const int count = std::min(77, lines - first);
        const uint8_t* strips[bands];
        // The values lie band after band, each with all its lines. For b = 1 and first = 77 the
        // strip starts at value (300 + 77) * 270 = 101790.
        for (int b = 0; b < bands; ++b)
            strips[b] =
                reinterpret_cast<const uint8_t*>(values.data() + (static_cast<size_t>(b) * lines + first) * columns);
        ASSERT_TRUE(writer->WriteBands(strips, count, &why)) << why;
    }
    // The file is opened through GDAL only after Commit has succeeded.
    ASSERT_TRUE(writer->Commit(&why)) << why;
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(out.Path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    // GDAL counts bands from 1, the vectors here from 0.
    for (int b = 0; b < bands; ++b) {
        GDALRasterBand* band = ds->GetRasterBand(b + 1);
        EXPECT_EQ(band->GetRasterDataType(), GDT_Float32);
        EXPECT_EQ(std::string(band->GetDescription()), out.BandNames[static_cast<size_t>(b)]);
        // The value alone would not tell whether the file sets a NoData at all; GDAL reports that
        // through `has`.
        int has = 0;
        EXPECT_TRUE(std::isnan(band->GetNoDataValue(&has)));
        EXPECT_TRUE(has);
        std::vector<float> back(static_cast<size_t>(lines) * columns);
        ASSERT_EQ(
            band->RasterIO(GF_Read, 0, 0, columns, lines, back.data(), columns, lines, GDT_Float32, 0, 0, nullptr),
            CE_None);
        // Compared as bytes because NaN values are never equal as floats, which would fail every
        // hole.
        EXPECT_EQ(std::memcmp(back.data(), values.data() + static_cast<size_t>(b) * lines * columns,
                              back.size() * sizeof(float)),
                  0);
    }
    // The same output is tried under names of formats for bytes, with one band, and must be
    // refused for its value type. The single entry in the folder is the GeoTIFF written above, so
    // a refused writer leaves nothing on disk.
    for (const char* name : {"fractions.raw", "fractions.bmp", "fractions.png"}) {
        out.Path = dir / name;
        out.Bands = 1;
        EXPECT_FALSE(OpenStripWriter(out, &why)) << name;
        EXPECT_NE(why.find("holds bytes, not 32-bit float fractions: write a .tif output"), std::string::npos) << why;
        EXPECT_EQ(dir.Entries().size(), 1u) << "a file was left behind";
    }
}

TEST(Samples, TheReferenceSystemGivesItsUnitOfLength)
{
    TempDir dir;
    // What a reference system should give. A geographic one measures in degrees, so its unit of
    // length has no name and 0 metres.
    struct Case {
        int epsg;
        bool geographic;
        const char* unit;
        double metres;
    };
    // The US survey foot is 1200/3937 m, about 0.3048006 m. The international foot of 0.3048 m
    // differs by about 6e-7, far more than the tolerance of 1e-12 below.
    const Case cases[] = {
        {32633, false, "metre", 1},
        {2227, false, "US survey foot", 1200.0 / 3937},
        {2272, false, "US survey foot", 1200.0 / 3937},
        {27700, false, "metre", 1},
        {4326, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epsg);
        const std::string path = dir / ("map-" + std::to_string(c.epsg) + ".tif");
        Raster r = AllocateRaster(4, 3);
        ASSERT_TRUE(WriteGeoTiff(path, r, {GeoTransform{1000, 30, 0, 5000, 0, -30}, EpsgWkt(c.epsg), {}, {}}, nullptr));
        ForeignHeader header;
        // The unit is checked on three ways into the file: its header, the whole image and the
        // strip reader.
        ASSERT_TRUE(ReadForeignHeader(path, header));
        EXPECT_EQ(header.Unit.Geographic, c.geographic);
        EXPECT_EQ(header.Unit.Name, c.unit);
        EXPECT_NEAR(header.Unit.Metres, c.metres, 1e-12);
        GeoReference place;
        ASSERT_TRUE(ReadForeignRaster(path, 0, place));
        EXPECT_EQ(place.Unit.Name, c.unit);
        OpenRequest request;
        request.Path = path;
        OpenedStrips opened = OpenStrips(request);
        ASSERT_EQ(opened.Status, OpenStatus::Opened);
        EXPECT_EQ(opened.Reader->Place().Unit.Metres, header.Unit.Metres);
    }
    // No reference system: no unit.
    const std::string bare = dir / "bare.tif";
    ASSERT_TRUE(WriteGeoTiff(bare, AllocateRaster(4, 3), {}, nullptr));
    ForeignHeader header;
    ASSERT_TRUE(ReadForeignHeader(bare, header));
    // 0 metres also stands for a geographic system, so the flag is what tells the two cases apart.
    EXPECT_EQ(header.Unit.Metres, 0);
    EXPECT_FALSE(header.Unit.Geographic);
}

}  // namespace

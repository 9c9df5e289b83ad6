// densimap-cli density with the windows and values of DensityBands.h: several
// windows in one run, rings, Gaussian weights, sizes in map units, 16-bit
// inputs and float fractions, each band the run of its window alone.

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/CliTestSupport.h"

namespace {

// The patches are 7 by 7 pixels, so the largest patch index is (59 / 7) * 10 + 69 / 7 = 89, inside
// the 100 codes drawn in SetUp. A larger map needs more codes or larger patches.
constexpr int kLines = 60, kColumns = 70;

// The fixture writes the same map three ways before each test: headerless bytes with a size file,
// an 8-bit GeoTIFF and a 16-bit GeoTIFF. Tests run the program on these files and read the results
// back with Band; bytes_ stays in memory for a check by hand.
class CliWindows : public Cli {
protected:
    void SetUp() override
    {
        Cli::SetUp();
        GDALAllRegister();
        // The fixed seed makes the map the same on each run. The engine's numbers are reduced with
        // % and not through a distribution, whose results may differ between standard libraries.
        std::mt19937 random(3);
        // Patches of land cover: 8-bit and the same as 16-bit, codes times 250.
        std::vector<uint8_t> base(100);
        // The codes are 20, 40, ... 240, so 30 is left free to mark NoData. The largest code times
        // 250 is 60000, which still fits a 16-bit sample.
        for (uint8_t& b : base)
            b = static_cast<uint8_t>(20 + 20 * (random() % 12));
        for (int i = 0; i < kLines; ++i)
            for (int j = 0; j < kColumns; ++j) {
                // About one pixel in twenty becomes 30, which scatters NoData through the patches.
                // The samples are appended line by line, the order that the raw file, RasterIO and
                // the index i * kColumns + j rely on.
                const uint8_t v = random() % 20 == 0 ? 30 : base[static_cast<size_t>((i / 7) * 10 + j / 7)];
                bytes_.push_back(v);
                wide_.push_back(static_cast<uint16_t>(v * 250));
            }
        WriteAll(dir_ / "map.raw", std::string(bytes_.begin(), bytes_.end()));
        // The size file shares the raw file's base name and gives the lines before the columns.
        WriteAll(dir_ / "map.txt", std::to_string(kLines) + "\n" + std::to_string(kColumns) + "\n");
        Tiff("map.tif", GDT_Byte, bytes_.data());
        Tiff("deep.tif", GDT_UInt16, wide_.data());
    }

    // A GeoTIFF of the map on a 30 m UTM grid.
    void Tiff(const std::string& name, GDALDataType type, const void* samples)
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        // The dataset is closed when ds goes out of scope at the end of this method, which flushes
        // the file to disk before the program is run on it.
        GDALDatasetUniquePtr ds(driver->Create((dir_ / name).c_str(), kColumns, kLines, 1, type, nullptr));
        // The top left corner, then the pixel width in metres; the height is negative because
        // lines run from north to south. The 30 m pixel is what the lengths in
        // LengthsOnTheMapBecomePixels are divided by.
        double t[6] = {440720, 30, 0, 3751320, 0, -30};
        ds->SetGeoTransform(t);
        OGRSpatialReference srs;
        srs.importFromEPSG(32633);
        ds->SetSpatialRef(&srs);
        // RasterIO takes a non-const buffer for both directions; with GF_Write it only reads from
        // it, so the cast does not expose the samples to change.
        ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, kColumns, kLines, const_cast<void*>(samples), kColumns,
                                                 kLines, type, 0, 0, nullptr),
                  CE_None);
    }

    // Band `band` of the GeoTIFF `name` as bytes of its samples, and its description.
    std::string Band(const std::string& name, int band, std::string* description = nullptr)
    {
        GDALDatasetUniquePtr ds(GDALDataset::Open((dir_ / name).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        // A file that does not open or has too few bands gives a readable text in place of
        // samples, so a comparison with real data fails with the reason in its output.
        if (!ds || band > ds->GetRasterCount())
            return "(no band " + std::to_string(band) + ")";
        GDALRasterBand* b = ds->GetRasterBand(band);
        const GDALDataType type = b->GetRasterDataType();
        // The samples are read in the band's own type, without conversion: 4200 bytes for Byte,
        // 16800 for Float32. Equal strings therefore mean bit-equal samples, and a band of a wider
        // type differs by its length.
        std::string data(static_cast<size_t>(kLines) * kColumns * static_cast<size_t>(GDALGetDataTypeSizeBytes(type)),
                         '\0');
        EXPECT_EQ(b->RasterIO(GF_Read, 0, 0, kColumns, kLines, data.data(), kColumns, kLines, type, 0, 0, nullptr),
                  CE_None);
        if (description)
            *description = b->GetDescription();
        return data;
    }

    std::vector<uint8_t> bytes_;
    std::vector<uint16_t> wide_;
};

TEST_F(CliWindows, SeveralWindowsInOneRunAreEachTheRunOfItsWindowAlone)
{
    // These are the windows of the combined run, one by one and in its order, with "--circle 3,5"
    // split in two. The order matters because the band number is counted along this list.
    const char* const alone[] = {"--circle 3", "--circle 5", "--ring 2:5", "--square 2", "--gaussian 1.5"};
    const std::string common = " --class 60:100 --class 120:200 --scale 255 --nodata 30 --nodata-out 254";
    Outcome r = Exec("density map.tif all.tif --circle 3,5 --ring 2:5 --square 2 --gaussian 1.5" + common);
    ASSERT_EQ(r.status, 0) << r.err;
    const char* const classes[] = {"60-100", "120-200"};
    int band = 1;
    // The classes are the outer loop and the windows the inner one: bands 1 to 5 hold class
    // 60-100, and band 6 is class 120-200 with circle 3.
    for (const char* item : classes)
        for (const char* window : alone) {
            SCOPED_TRACE(std::string(item) + " " + window);
            // Takes the window's name out of its option: in "--circle 3" the space is at 8, so the
            // 6 characters from position 2 give "circle". Band 1 of the combined run is then
            // expected to be called "60-100, circle 3".
            const std::string single = std::string(window).substr(2, std::string(window).find(' ') - 2);
            // The class under test is put in front of the two in `common`, so it is band 1 of
            // one.tif whichever class it is. Its label becomes an option value by changing the
            // dash: "60-100" to "60:100".
            r = Exec(std::string("density map.tif one.tif ") + window + " --class " +
                     std::string(item).replace(std::string(item).find('-'), 1, ":") + common);
            ASSERT_EQ(r.status, 0) << r.err;
            std::string description;
            EXPECT_EQ(Band("all.tif", band, &description), Band("one.tif", 1));
            EXPECT_EQ(description, std::string(item) + ", " + single + " " +
                                       std::string(window).substr(std::string(window).find(' ') + 1));
            ++band;
        }
    // Outputs of one band each: NAME-1.raw ... in the same order.
    r = Exec("density map.raw out.raw --min 60 --max 100 --circle 3 --ring 2:5");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Exec("density map.raw c.raw --min 60 --max 100 --circle 3").status, 0);
    ASSERT_EQ(Exec("density map.raw r.raw --min 60 --max 100 --ring 2:5").status, 0);
    EXPECT_EQ(ReadAll(dir_ / "out-1.raw"), ReadAll(dir_ / "c.raw"));
    EXPECT_EQ(ReadAll(dir_ / "out-2.raw"), ReadAll(dir_ / "r.raw"));
    // With two windows the plain name must not appear beside the numbered files.
    EXPECT_FALSE(fs::exists(dir_ / "out.raw"));
}

TEST_F(CliWindows, LengthsOnTheMapBecomePixels)
{
    // 100 m on 30 m pixels: 3.33, radius 3; 75 m: 2.5, range 3; sigma 45 m: 1.5 pixels.
    const struct {
        const char* length;
        const char* pixels;
        // The note states the size used after rounding. Radii and ranges become whole pixels, as
        // 0.03 km / 30 m = 1 and 150 m / 30 m = 5, while sigma keeps its fraction.
        const char* note;
    } cases[] = {
        {"--circle 100m", "--circle 3", "--circle 100m: radius 3 pixels of 30 m"},
        {"--square 75m", "--square 3", "--square 75m: range 3 pixels of 30 m"},
        {"--ring 0.03km:150m", "--ring 1:5", "--ring 0.03km:150m: radii 1 and 5 pixels of 30 m"},
        {"--gaussian 45m", "--gaussian 1.5", "--gaussian 45m: sigma 1.5 pixels of 30 m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Outcome r = Exec(std::string("density map.tif a.tif --min 60 --max 100 ") + c.length);
        ASSERT_EQ(r.status, 0) << r.err;
        // The newline closes the searched text, so the note must end there. A note goes to the
        // error stream although the run succeeds with status 0.
        EXPECT_NE(r.err.find(std::string("densimap-cli: note: ") + c.note + "\n"), std::string::npos) << r.err;
        ASSERT_EQ(Exec(std::string("density map.tif b.tif --min 60 --max 100 ") + c.pixels).status, 0);
        EXPECT_EQ(Band("a.tif", 1), Band("b.tif", 1));
    }
    // Lengths that cannot become pixels: no map units at all, 20 / 30 of a pixel, and a foot on a
    // grid in metres. The texts are searched anywhere in the error output, so a row may leave out
    // the leading program name.
    const struct {
        const char* args;
        const char* says;
    } refused[] = {
        {"map.raw out.raw --circle 100m", "densimap-cli: map.raw: --circle 100m: the input is not georeferenced"},
        {"map.tif out.tif --circle 20m", "densimap-cli: map.tif: --circle 20m: 20m is under one pixel of 30 m"},
        {"map.tif out.tif --circle 100ft", "--circle 100ft: ft is the reference system's own foot"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args);
        const Outcome r = Exec(std::string("density ") + c.args + " --min 60 --max 100");
        // These sizes are well formed and fail only against the input file, which gives status 1;
        // the option errors tested further down give 2.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.tif"));
    }
}

TEST_F(CliWindows, SixteenBitMapsAreTheirClassesAsBytes)
{
    // The same map as 16-bit samples (codes times 250), thresholds and NoData scaled alike.
    for (const char* window : {"--circle 4", "--ring 1:4", "--gaussian 2"}) {
        SCOPED_TRACE(window);
        // The scaled values are 60 * 250 = 15000, 100 * 250 = 25000 and 30 * 250 = 7500, so each
        // pixel falls on the same side of each threshold as in the 8-bit run.
        Outcome r = Exec(std::string("density deep.tif a.tif --min 15000 --max 25000 --nodata 7500 ") + window);
        ASSERT_EQ(r.status, 0) << r.err;
        r = Exec(std::string("density map.tif b.tif --min 60 --max 100 --nodata 30 ") + window);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Band("a.tif", 1), Band("b.tif", 1));
    }
    Outcome r = Exec("density deep.tif a.tif --min 1 --max 9 --circle 2 --nodata -5");
    // The permitted range follows the input's sample type: -5 is refused for 16 bits here and 300
    // for 8 bits below, each with its own wording.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--nodata must be a sample of the input's UInt16 type, from 0 to 65535, not -5"),
              std::string::npos)
        << r.err;
    r = Exec("density map.tif a.tif --min 1 --max 9 --circle 2 --nodata 300");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--nodata must be a gray value from 0 to 255, not 300"), std::string::npos) << r.err;
}

TEST_F(CliWindows, FractionsAreFloatsWithNaNForNoData)
{
    // "--square 1" is a window of 3 by 3, nine cells, and at least 60 percent of them must be
    // valid: 5.4, so six cells.
    Outcome r = Exec("density map.tif f.tif --min 60 --max 100 --square 1 --type float32 --nodata 30 --min-valid 60");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string floats = Band("f.tif", 1);
    // This must stop the test on a mismatch, since the loop below copies four bytes per pixel out
    // of the string without a further check.
    ASSERT_EQ(floats.size(), bytes_.size() * 4);
    GDALDatasetUniquePtr ds(GDALDataset::Open((dir_ / "f.tif").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    int has = 0;
    // NaN has to be declared as the band's NoData value as well as stored in it. The call sets
    // `has` before the right side of && reads it.
    EXPECT_TRUE(std::isnan(ds->GetRasterBand(1)->GetNoDataValue(&has)) && has);
    // Each pixel: its window's items among its valid cells, by hand.
    for (int i = 0; i < kLines; ++i)
        for (int j = 0; j < kColumns; ++j) {
            int n = 0, t = 0;
            // The window is clipped at the map's edge: t counts its valid cells, n those of them
            // from 60 to 100.
            for (int a = std::max(0, i - 1); a <= std::min(kLines - 1, i + 1); ++a)
                for (int b = std::max(0, j - 1); b <= std::min(kColumns - 1, j + 1); ++b) {
                    const uint8_t v = bytes_[static_cast<size_t>(a * kColumns + b)];
                    t += v != 30;
                    n += v != 30 && v >= 60 && v <= 100;
                }
            float got;
            // The string holds plain characters, so the four bytes are copied into a float instead
            // of being read through a cast pointer.
            std::memcpy(&got, floats.data() + 4 * (static_cast<size_t>(i) * kColumns + j), 4);
            // A NoData centre gives NaN whatever surrounds it. The share is taken of the full nine
            // cells even at the edge: a corner has at most 4 cells, 400 < 540, and is NaN, while
            // an edge pixel needs all 6 of its cells valid. Past this test t is at least 6, so the
            // division is never by zero.
            if (bytes_[static_cast<size_t>(i * kColumns + j)] == 30 || 100 * t < 60 * 9)
                ASSERT_TRUE(std::isnan(got)) << i << " " << j;
            else
                ASSERT_EQ(got, static_cast<float>(static_cast<double>(n) / t)) << i << " " << j;
        }
    r = Exec("density map.tif f.png --min 60 --max 100 --square 1 --type float32");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--type float32 needs a .tif output: a PNG holds bytes, not 32-bit float fractions"),
              std::string::npos)
        << r.err;
    r = Exec("density map.tif f.tif --min 60 --max 100 --square 1 --type float32 --palette 1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--palette colours byte shares"), std::string::npos) << r.err;
}

}  // namespace

// densimap-cli density with several classes: the input read once, each class's
// result byte for byte that of a run with it alone.

#include "tests/cli/CliTestSupport.h"

#include <gdal_priv.h>

namespace {

// The samples of band `band` of the GeoTIFF at `path`, and its description.
std::pair<std::string, std::string> Band(const fs::path& path, int band)
{
    // The test reads the file with GDAL in its own process, which needs the drivers registered
    // before the first open. Further calls do no harm.
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    // A file that cannot be opened, or a band too many, gives two empty strings, which match no
    // expected samples: the caller's comparison fails and nothing crashes.
    if (!ds || band > ds->GetRasterCount())
        return {};
    GDALRasterBand* b = ds->GetRasterBand(band);
    std::string samples(static_cast<size_t>(ds->GetRasterXSize()) * ds->GetRasterYSize(), '\0');
    // The two zeros for spacing pack the samples without gaps, row after row, the layout of a raw
    // file, so the result can be compared with one directly.
    if (b->RasterIO(GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), samples.data(), ds->GetRasterXSize(),
                    ds->GetRasterYSize(), GDT_Byte, 0, 0, nullptr) != CE_None)
        return {};
    return {samples, b->GetDescription()};
}

// Gives each test an image of 210 lines and 330 columns, the same in every run because the
// generator's seed is fixed.
class CliClasses : public Cli {
protected:
    void SetUp() override
    {
        Cli::SetUp();
        // Classes in patches of 7 x 5 cells, with a NoData value (9) among them.
        std::mt19937 random(5);
        std::string samples(size_t{210} * 330, '\0');
        std::vector<uint8_t> patch(size_t{30} * 66);
        // About one patch in five is NoData. The others get 20 to 249, so 9 lies in none of the
        // classes used for the comparison.
        for (uint8_t& v : patch)
            v = static_cast<uint8_t>(random() % 5 == 0 ? 9 : 20 + random() % 230);
        for (size_t i = 0; i < 210; ++i)
            for (size_t j = 0; j < 330; ++j)
                samples[i * 330 + j] = static_cast<char>(patch[(i / 7) * 66 + j / 5]);
        WriteAll(dir_ / "in.raw", samples);
        WriteAll(dir_ / "in.txt", "210\n330\n");
    }
};

TEST_F(CliClasses, EachClassIsTheRunWithItAlone)
{
    // The last two classes share 150 to 180, so a cell may have to count in both.
    const std::vector<std::pair<int, int>> classes = {{20, 90}, {91, 180}, {150, 255}};
    // A GeoTIFF's writer alone takes a few MB: the smallest budget (strips of
    // a few lines) is tried on raw files only.
    const struct {
        const char* options;
        bool tiff;
    } runs[] = {{"--circle 7", true},
                {"--square 3 --centered", true},
                {"--circle 4 --nodata 9 --memory 1M", false},
                {"--square 10 --nodata 9 --edges zero --min-valid 80 --threads 1", true}};
    for (const auto& [run, tiff] : runs) {
        SCOPED_TRACE(run);
        std::string many;
        std::vector<std::string> alone;
        // Builds the --class options for the joint run and, along the way, the reference result of
        // each range through --min and --max.
        for (size_t c = 0; c < classes.size(); ++c) {
            const auto [low, high] = classes[c];
            many += " --class " + std::to_string(low) + ":" + std::to_string(high);
            const std::string name = "alone" + std::to_string(c) + ".raw";
            const Outcome r = Exec("density in.raw " + name + " --min " + std::to_string(low) + " --max " +
                                   std::to_string(high) + " " + run);
            ASSERT_EQ(r.status, 0) << r.err;
            alone.push_back(ReadAll(dir_ / name));
        }
        // One band per class in a GeoTIFF, named by its range.
        Outcome r = tiff ? Exec("density in.raw classes.tif" + many + " " + run) : Outcome{0, "", ""};
        ASSERT_EQ(r.status, 0) << r.err;
        // GDAL counts bands from 1, hence c + 1. In the run without a GeoTIFF the condition on
        // tiff skips the loop.
        for (size_t c = 0; tiff && c < classes.size(); ++c) {
            const auto [samples, description] = Band(dir_ / "classes.tif", static_cast<int>(c) + 1);
            EXPECT_EQ(samples, alone[c]) << "band " << c + 1;
            EXPECT_EQ(description, std::to_string(classes[c].first) + "-" + std::to_string(classes[c].second));
        }
        // One file per class for the other kinds.
        r = Exec("density in.raw classes.raw" + many + " " + run);
        ASSERT_EQ(r.status, 0) << r.err;
        for (size_t c = 0; c < classes.size(); ++c) {
            // The number of the class, from 1, goes between the stem and the extension:
            // classes.raw becomes classes-1.raw, classes-2.raw and classes-3.raw, each with its
            // descriptor.
            EXPECT_EQ(ReadAll(dir_ / ("classes-" + std::to_string(c + 1) + ".raw")), alone[c]) << "class " << c + 1;
            EXPECT_EQ(ReadAll(dir_ / ("classes-" + std::to_string(c + 1) + ".txt")), "210\n330\n1\n0\n255\n");
        }
        // The name as the user gave it serves as a pattern and is not written itself.
        EXPECT_FALSE(fs::exists(dir_ / "classes.raw"));
    }
}

TEST_F(CliClasses, UsageErrors)
{
    // Seventeen well-formed ranges, 0:10 to 16:26, one more than the limit, so their number is the
    // one thing wrong.
    std::string seventeen;
    for (int k = 0; k < 17; ++k)
        seventeen += " --class " + std::to_string(k) + ":" + std::to_string(k + 10);
    const struct {
        std::string args, says;
    } cases[] = {
        {"--class 20:90 --min 20 --max 90 --circle 3", "--class replaces --min and --max"},
        {"--class 20 --circle 3", "give a class as MIN:MAX"},
        {"--class a:b --circle 3", "give a class as MIN:MAX"},
        {seventeen + " --circle 3", "at most 16 classes"},
        {"--class 20:90 --class 1:5 --circle 3 --palette 1", "--palette colours one class"},
        {"--max 90 --circle 3", "--min is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // A bitmap output allows --palette, so that row fails because of its two classes and not
        // because of the file type.
        const Outcome r = Exec("density in.raw out.bmp " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'densimap-cli --help'"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "in.txt"}));
}

}  // namespace

// densimap-cli density leaving NoData out of the windows: every result
// against a literal count of each pixel's window, the NoData a GeoTIFF
// declares and the one the output declares, --nodata none as the plain run,
// strips of a small budget, and the refused combinations.

#include "tests/cli/CliTestSupport.h"

#include <optional>

#include "density/Disk.h"
#include "density/NoData.h"
#include "density/ScaledShare.h"
#include "tests/raster/ForeignTestUtil.h"

namespace {

// What a pixel's window is and which cells the rule leaves out.
struct Window {
    // With disk set, h is the radius handed to BuildDisk; otherwise the window is the whole square
    // of 2h + 1 cells a side, so h = 4 gives 81 cells.
    bool disk = true;
    int h = 0;  // radius, or range of the square
    int min = 0, max = 0;
    bool centered = false;
    int scale = 100;
};

// The defaults describe a run without any NoData option: no cell is left out, and a pixel whose
// window crosses the image's edge becomes 0. Every pixel that is counted then has all its cells
// valid, so minValid has no effect.
struct Rule {
    std::optional<uint8_t> noData;
    bool partial = false;
    // In percent of the whole window's cells, those outside the image included. A square of h = 4
    // at the image's corner keeps 25 of 81 cells, about 31 percent, and fails the default of 50.
    int minValid = 50;
    uint8_t out = 255;
};

// The density counted cell by cell: the offsets of the window, then per pixel
// its valid cells t and item cells n.
std::string Reference(const std::string& image, int lines, int columns, const Window& w, const Rule& r)
{
    std::vector<std::pair<int, int>> offsets;
    if (w.disk) {
        Disk d;
        EXPECT_TRUE(BuildDisk(w.h, d));
        for (int dy = -w.h; dy <= w.h; ++dy)
            for (int dx = -w.h; dx <= w.h; ++dx)
                if (d.Contains(dy, dx))
                    offsets.emplace_back(dy, dx);
    } else {
        for (int dy = -w.h; dy <= w.h; ++dy)
            for (int dx = -w.h; dx <= w.h; ++dx)
                offsets.emplace_back(dy, dx);
    }
    const int64_t cells = static_cast<int64_t>(offsets.size());
    // The cast is needed because plain char may be signed: class 150 would read as -106 and fall
    // below the minimum of 60.
    const auto at = [&](int i, int j) { return static_cast<uint8_t>(image[static_cast<size_t>(i) * columns + j]); };
    const auto isItem = [&](uint8_t v) { return v >= w.min && v <= w.max; };
    const auto isNoData = [&](uint8_t v) { return r.noData && v == *r.noData; };
    std::string result(image.size(), '\0');
    for (int i = 0; i < lines; ++i)
        for (int j = 0; j < columns; ++j) {
            uint8_t& o = reinterpret_cast<uint8_t&>(result[static_cast<size_t>(i) * columns + j]);
            const bool inside = i - w.h >= 0 && i + w.h < lines && j - w.h >= 0 && j + w.h < columns;
            // The order matters: without partial edges a NoData pixel in the border becomes 0, not
            // r.out.
            if (!inside && !r.partial) {
                o = 0;
                continue;
            }
            // A NoData pixel gets no share even when all its neighbours are valid. Past this point
            // t ends up at least 1, because the pixel itself is a valid cell of its window.
            if (isNoData(at(i, j))) {
                o = r.out;
                continue;
            }
            int64_t t = 0, n = 0;
            for (const auto& [dy, dx] : offsets) {
                const int y = i + dy, x = j + dx;
                // The bounds must be tested before at() is called, which would otherwise index
                // outside the string or land in a neighbouring line. Cells outside the image and
                // NoData cells are skipped alike, so both lower t.
                if (y < 0 || y >= lines || x < 0 || x >= columns || isNoData(at(y, x)))
                    continue;
                ++t;
                n += isItem(at(y, x));
            }
            // Comparing products keeps the test exact in integers. With 81 cells and 50 percent
            // the limit is 4050: t = 40 gives 4000 and the pixel gets r.out, t = 41 gives 4100 and
            // it gets a share. With minValid 0 the condition is false for every t.
            if (100 * t < r.minValid * cells)
                o = r.out;
            else if (w.centered && !isItem(at(i, j)))
                o = 0;
            else
                o = ScaledShare(n, t, w.scale);
        }
    return result;
}

// Land cover: classes 20, 60, 80, 100, 150 in patches of a dozen cells or
// so, with wavy borders; `hole` marks the cells that get `noData`.
template <typename Hole>
std::string LandCover(int lines, int columns, uint8_t noData, Hole hole)
{
    // Neither 0 nor 3 is a class, so where one of them is the NoData value it occurs only in the
    // holes.
    static constexpr uint8_t kClasses[] = {20, 60, 80, 100, 150};
    std::string image(static_cast<size_t>(lines) * columns, '\0');
    for (int i = 0; i < lines; ++i)
        for (int j = 0; j < columns; ++j) {
            const auto a = static_cast<uint32_t>(std::floor((i + 5 * std::sin(j / 7.0)) / 13));
            const auto b = static_cast<uint32_t>(std::floor((j + 5 * std::sin(i / 5.0)) / 11));
            // One pair a, b gives one class, which keeps a patch uniform. Patch 0, 0 mixes to 0
            // and takes class 20; a = 0, b = 1 mixes to 19349663, shifted 151169, which is 4
            // modulo 5 and takes class 150.
            const uint32_t mix = (a * 73856093u) ^ (b * 19349663u) ^ (a * b * 83492791u);
            image[static_cast<size_t>(i) * columns + j] =
                static_cast<char>(hole(i, j) ? noData : kClasses[(mix >> 7) % 5]);
        }
    return image;
}

// The coast: the sea (0) fills the top left corner up to a wavy shore.
constexpr int kCoastLines = 300, kCoastColumns = 400;
bool Sea(int i, int j) { return i + j + 10 * std::sin(i / 6.0) < 150; }

// NoData 3 in round blobs, a band along the right edge and single cells.
bool Blobs(int i, int j)
{
    const auto near = [&](int y, int x, int r) { return (i - y) * (i - y) + (j - x) * (j - x) <= r * r; };
    return near(12, 20, 6) || near(30, 45, 4) || near(40, 10, 9) || j >= 60 || (i * 7 + j * 3) % 97 == 0;
}

const GeoTransform kGrid = {440720.0, 30.0, 0.0, 3751320.0, 0.0, -30.0};

// `image` as a georeferenced GeoTIFF, written by GDAL itself, declaring `noData` when given.
bool MakeTiff(const std::string& path, const std::string& image, int lines, int columns, std::optional<double> noData)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    // The dataset is closed when ds goes out of scope, which completes the file on disk, so the
    // program may read it only after this function has returned.
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), columns, lines, 1, GDT_Byte, nullptr));
    if (!ds)
        return false;
    double transform[6];
    std::copy(kGrid.begin(), kGrid.end(), transform);
    ds->SetGeoTransform(transform);
    ds->SetProjection(EpsgWkt(32633).c_str());
    GDALRasterBand* band = ds->GetRasterBand(1);
    if (noData && band->SetNoDataValue(*noData) != CE_None)
        return false;
    return band->RasterIO(GF_Write, 0, 0, columns, lines, const_cast<char*>(image.data()), columns, lines, GDT_Byte, 0,
                          0, nullptr) == CE_None;
}

// Empty samples stand for a file that could not be opened or read; a comparison with the expected
// bytes then fails instead of looking at half a result.
struct TiffBack {
    std::string samples;
    std::optional<double> noData;
    bool georeferenced = false;
};

// Registers no driver itself: MakeTiff, called earlier in the same test, has done that for this
// process.
TiffBack ReadTiff(const std::string& path)
{
    TiffBack back;
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds)
        return back;
    const int columns = ds->GetRasterXSize(), lines = ds->GetRasterYSize();
    GDALRasterBand* band = ds->GetRasterBand(1);
    // GetNoDataValue returns a number even when the band declares none, so only this flag tells
    // the two cases apart.
    int has = 0;
    const double value = band->GetNoDataValue(&has);
    if (has)
        back.noData = value;
    double transform[6];
    back.georeferenced = ds->GetGeoTransform(transform) == CE_None && transform[0] == kGrid[0];
    back.samples.resize(static_cast<size_t>(columns) * lines);
    if (band->RasterIO(GF_Read, 0, 0, columns, lines, back.samples.data(), columns, lines, GDT_Byte, 0, 0, nullptr) !=
        CE_None)
        back.samples.clear();
    return back;
}

class CliNoData : public Cli {
protected:
    std::string File(const std::string& name) const { return (dir_ / name).string(); }

    void WriteRaw(const std::string& name, const std::string& image, int lines, int columns)
    {
        WriteAll(dir_ / (name + ".raw"), image);
        WriteAll(dir_ / (name + ".txt"), std::to_string(lines) + "\n" + std::to_string(columns) + "\n");
    }

    // An 8-bit bitmap of `image`, lines stored bottom up; columns must be a multiple of 4.
    void WriteBmp(const std::string& name, const std::string& image, int lines, int columns)
    {
        Bytes pixels;
        for (int i = lines - 1; i >= 0; --i)
            pixels.insert(pixels.end(), image.begin() + static_cast<ptrdiff_t>(i) * columns,
                          image.begin() + static_cast<ptrdiff_t>(i + 1) * columns);
        const Bytes file = MakeBmp({.width = columns, .height = lines}, pixels);
        WriteAll(dir_ / name, std::string(file.begin(), file.end()));
    }

    // Runs `args`, which must succeed.
    Outcome Run(const std::string& args)
    {
        Outcome r = Exec(args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        return r;
    }
};

// Has to agree with the options --min 60 --max 100 --circle 7 written out in the test below.
const Window kCoastWindow = {.disk = true, .h = 7, .min = 60, .max = 100};

TEST_F(CliNoData, AGeoTiffsDeclaredNoDataIsLeftOutAndTheOutputDeclaresItsOwn)
{
    const std::string coast = LandCover(kCoastLines, kCoastColumns, 0, Sea);
    ASSERT_TRUE(MakeTiff(File("coast.tif"), coast, kCoastLines, kCoastColumns, 0.0));

    // No --nodata is given, so the value comes from the file. That alone also turns partial edges
    // on, hence partial = true in the expected rule.
    const Outcome r = Run("density coast.tif out.tif --min 60 --max 100 --circle 7");
    EXPECT_NE(r.err.find("coast.tif declares 0 as NoData"), std::string::npos) << r.err;
    const TiffBack back = ReadTiff(File("out.tif"));
    const std::string expected =
        Reference(coast, kCoastLines, kCoastColumns, kCoastWindow, {.noData = 0, .partial = true});
    ASSERT_EQ(back.samples.size(), expected.size());
    EXPECT_TRUE(back.samples == expected);
    EXPECT_EQ(back.noData, 255.0);
    EXPECT_TRUE(back.georeferenced);
    // gdalinfo reads the tag from outside this process and may not be installed; `command -v` then
    // fails and the check is skipped.
    if (std::system("command -v gdalinfo >/dev/null") == 0) {
        const std::string command = "gdalinfo '" + File("out.tif") + "' >'" + File("info.txt") + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const std::string info = ReadAll(dir_ / "info.txt");
        EXPECT_NE(info.find("NoData Value=255"), std::string::npos) << info;
        fs::remove(dir_ / "info.txt");
    }

    // Counting the sea as a gray value: the shore's pixels get other shares.
    const Outcome counted = Run("density coast.tif counted.tif --min 60 --max 100 --circle 7 --nodata none");
    EXPECT_EQ(counted.err.find("declares"), std::string::npos) << counted.err;
    const TiffBack plain = ReadTiff(File("counted.tif"));
    EXPECT_TRUE(plain.samples == Reference(coast, kCoastLines, kCoastColumns, kCoastWindow, {}));
    EXPECT_EQ(plain.noData, std::nullopt);
    int64_t shore = 0, changed = 0;
    // Stays 7 pixels away from each edge, where both runs have whole windows, so a difference can
    // come only from how the sea is counted.
    for (int i = 7; i + 7 < kCoastLines; ++i)
        for (int j = 7; j + 7 < kCoastColumns; ++j) {
            const bool land = !Sea(i, j), seaNear = Sea(i - 7, j) || Sea(i, j - 7) || Sea(i - 5, j - 5);
            if (!land || !seaNear)
                continue;
            ++shore;
            const size_t k = static_cast<size_t>(i) * kCoastColumns + j;
            changed += back.samples.size() == plain.samples.size() && back.samples[k] != plain.samples[k];
        }
    EXPECT_GT(shore, 100);
    // Leaving the sea out raises a share: 30 items in 100 cells are 30 percent, but 40 once 25 of
    // those cells are sea. A window without items stays 0 in both runs, so not every pixel
    // changes.
    EXPECT_GT(changed, shore / 2) << "of " << shore << " shore pixels";
}

// The two files differ only in the declared 0, so --nodata none has to make the first run equal to
// the second byte for byte, descriptor included.
TEST_F(CliNoData, NoDataNoneGivesTheBytesOfAnImageWithoutNoData)
{
    const std::string coast = LandCover(kCoastLines, kCoastColumns, 0, Sea);
    ASSERT_TRUE(MakeTiff(File("coast.tif"), coast, kCoastLines, kCoastColumns, 0.0));
    ASSERT_TRUE(MakeTiff(File("plain.tif"), coast, kCoastLines, kCoastColumns, std::nullopt));
    for (const char* window : {"--circle 7", "--square 5 --centered --scale 255"}) {
        SCOPED_TRACE(window);
        const std::string common = std::string(" --min 60 --max 100 ") + window;
        const Outcome declared = Run("density coast.tif a.raw --nodata none" + common);
        const Outcome plain = Run("density plain.tif b.raw" + common);
        const std::string a = ReadAll(dir_ / "a.raw");
        // Without this, two empty results would count as equal.
        EXPECT_EQ(a.size(), coast.size());
        EXPECT_TRUE(a == ReadAll(dir_ / "b.raw"));
        EXPECT_EQ(ReadAll(dir_ / "a.txt"), ReadAll(dir_ / "b.txt"));
        EXPECT_EQ(declared.err.find("NoData"), std::string::npos) << declared.err;
    }
}

TEST_F(CliNoData, EveryOptionGivesTheCountOfItsWindows)
{
    // 64 columns satisfy WriteBmp, whose rows must be a multiple of 4 bytes.
    constexpr int lines = 50, columns = 64;
    const std::string blobs = LandCover(lines, columns, 3, Blobs);
    WriteRaw("blobs", blobs, lines, columns);
    WriteBmp("blobs.bmp", blobs, lines, columns);
    ASSERT_TRUE(MakeTiff(File("blobs.tif"), blobs, lines, columns, 3.0));
    const std::string land = LandCover(lines, columns, 3, [](int, int) { return false; });
    WriteRaw("land", land, lines, columns);

    const Window square = {.disk = false, .h = 4, .min = 60, .max = 100};
    const Window disk = {.disk = true, .h = 5, .min = 60, .max = 100};
    Window centered = disk;
    centered.centered = true;
    Window full = square;
    full.scale = 255;
    // Each row pairs options with the rule they must amount to. A NoData value in use switches
    // partial edges on, --edges zero switches them off again, and --edges partial works without
    // any NoData value. The image is held by reference, so blobs and land must outlive the table.
    const struct {
        std::string args;
        const std::string& image;
        Window window;
        Rule rule;
    } cases[] = {
        {"blobs.raw --square 4 --nodata 3", blobs, square, {.noData = 3, .partial = true}},
        {"blobs.bmp --circle 5 --nodata 3", blobs, disk, {.noData = 3, .partial = true}},
        {"blobs.tif --circle 5", blobs, disk, {.noData = 3, .partial = true}},
        // Another value than the declared one: the 3s are counted as gray values.
        {"blobs.tif --circle 5 --nodata 20", blobs, disk, {.noData = 20, .partial = true}},
        {"blobs.raw --circle 5", blobs, disk, {}},
        {"blobs.raw --circle 5 --nodata 3 --edges zero", blobs, disk, {.noData = 3}},
        {"land.raw --square 4 --edges partial", land, square, {.noData = std::nullopt, .partial = true}},
        {"land.raw --circle 5 --edges partial --min-valid 30",
         land,
         disk,
         {.noData = std::nullopt, .partial = true, .minValid = 30}},
        {"blobs.raw --circle 5 --nodata 3 --min-valid 0", blobs, disk, {.noData = 3, .partial = true, .minValid = 0}},
        {"blobs.raw --circle 5 --nodata 3 --min-valid 50", blobs, disk, {.noData = 3, .partial = true}},
        {"blobs.raw --circle 5 --nodata 3 --min-valid 100",
         blobs,
         disk,
         {.noData = 3, .partial = true, .minValid = 100}},
        {"blobs.raw --circle 5 --nodata 3 --centered", blobs, centered, {.noData = 3, .partial = true}},
        {"blobs.raw --square 4 --nodata 3 --scale 255 --nodata-out 254",
         blobs,
         full,
         {.noData = 3, .partial = true, .out = 254}},
        {"blobs.raw --square 4 --nodata 3 --nodata-out 0", blobs, square, {.noData = 3, .partial = true, .out = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string expected = Reference(c.image, lines, columns, c.window, c.rule);
        Run("density " + c.args + " out.raw --min 60 --max 100");
        const std::string got = ReadAll(dir_ / "out.raw");
        ASSERT_EQ(got.size(), expected.size());
        int64_t wrong = 0, first = -1;
        // The old value of wrong is 0 only at the first mismatch, so only that position is kept.
        for (size_t k = 0; k < got.size(); ++k)
            if (got[k] != expected[k] && wrong++ == 0)
                first = static_cast<int64_t>(k);
        // The text after << is evaluated only when the check fails, so first is a real index
        // whenever it is used here, not the -1 it starts with.
        EXPECT_EQ(wrong, 0) << "first at line " << first / columns << " column " << first % columns << ": "
                            << int{static_cast<uint8_t>(got[static_cast<size_t>(first)])} << ", not "
                            << int{static_cast<uint8_t>(expected[static_cast<size_t>(first)])};
    }
}

TEST_F(CliNoData, ManyStripsOfASmallBudgetGiveTheWholeImagesResult)
{
    // 2.6 MB of input: more than the whole budget, so it comes in strips.
    constexpr int lines = 1000, columns = 2600;
    const std::string image = LandCover(lines, columns, 3, [](int i, int j) {
        return (i / 20 + j / 30) % 7 == 0 || j < 40 - i / 4 || (i * 31 + j * 17) % 211 == 0;
    });
    WriteRaw("wide", image, lines, columns);
    ASSERT_TRUE(MakeTiff(File("wide.tif"), image, lines, columns, 3.0));
    Raster input = AllocateRaster(columns, lines);
    std::copy(image.begin(), image.end(), input.Data());
    // Shape 1 is the square and 2 the disk, as the choice between WindowRange and WindowRadius
    // below shows. Treatment 1 goes with --centered, 2 with a run without it.
    const struct {
        std::string args;
        int32_t shape, size, treatment;
        NoDataRule rule;
    } cases[] = {
        {"wide.raw --nodata 3 --circle 6", 2, 6, 2, {.NoData = 3, .PartialEdges = true}},
        {"wide.tif --square 6 --centered --min-valid 70",
         1,
         6,
         1,
         {.NoData = 3, .PartialEdges = true, .MinValidPercent = 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The whole image at once, in this process.
        DensityParameters p;
        p.MinThreshold = 60;
        p.MaxThreshold = 100;
        p.TreatmentType = c.treatment;
        p.WindowShape = c.shape;
        (c.shape == 1 ? p.WindowRange : p.WindowRadius) = c.size;
        p.DynamicScale = 1;
        Raster result = AllocateRaster(columns, lines);
        // The expected bytes come from one call over the whole image, so the runs are checked for
        // agreement across strip borders; the counting itself is compared with Reference in the
        // test above.
        ASSERT_TRUE(ComputeNoDataDensity(input, result, SettingsOf(p), c.rule));
        const std::string whole(result.Data(), result.Data() + result.Size());
        for (const char* memory : {"", " --memory 2M"}) {
            SCOPED_TRACE(memory);
            Run("density " + c.args + " --min 60 --max 100 out.raw" + memory);
            EXPECT_TRUE(ReadAll(dir_ / "out.raw") == whole);
        }
    }
}

TEST_F(CliNoData, RefusedCombinationsAreUsageErrorsAndWriteNothing)
{
    const std::string coast = LandCover(40, 48, 0, [](int i, int j) { return Sea(4 * i, 4 * j); });
    ASSERT_TRUE(MakeTiff(File("coast.tif"), coast, 40, 48, 0.0));
    WriteRaw("in", coast, 40, 48);
    // The message is only the name of the option to blame. In the coast.tif row the declared 0 is
    // in use, and at scale 255 a full share would equal the default output NoData of 255, so
    // --nodata-out has to be given.
    const struct {
        std::string args, message;
    } cases[] = {
        {"in.raw out.raw --circle 3 --nodata 256", "--nodata"},
        {"in.raw out.raw --circle 3 --nodata abc", "--nodata"},
        {"in.raw out.raw --circle 3 --nodata 3 --min-valid 101", "--min-valid"},
        {"in.raw out.raw --circle 3 --edges bogus", "--edges"},
        {"coast.tif out.tif --circle 3 --scale 255", "--nodata-out"},
        {"in.raw out.raw --circle 3 --nodata-out 7", "--nodata-out"},
    };
    const std::vector<std::string> before = Files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Exec("density " + c.args + " --min 60 --max 100");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'densimap-cli --help'"), std::string::npos) << r.err;
        EXPECT_EQ(Files(), before);
    }
}

}  // namespace

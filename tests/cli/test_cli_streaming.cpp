// densimap-cli density streamed in strips within a budget small enough for
// many of them, against the density of the whole image: every kind of input
// and output, the windows and treatments, the palettes the application would
// save; the counts of an image of several strips; a budget refused before any
// file is touched; and a stop in the middle of a streamed GeoTIFF.

#include "tests/cli/CliTestSupport.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <array>
#include <map>
#include <optional>

#include "color/ColorTable.h"
#include "color/Coloring.h"
#include "color/Palettes.h"
#include "density/Density.h"
#include "raster/BmpFiles.h"
#include "raster/Palette.h"
#include "tests/raster/GdalTestUtil.h"

namespace {

const std::array<double, 6> kGrid = {440720.5, 30.0, 0.0, 3751320.0, 0.0, -30.0};

// Land-cover-like patches: each pixel takes the class of its nearest centre,
// with a pixel in eight of noise, so that the windows meet every share.
Raster Patches(int32_t lines, int32_t columns, uint32_t seed)
{
    std::mt19937 rng(seed);
    struct Centre {
        int32_t i, j;
        uint8_t value;
    };
    const uint8_t classes[] = {20, 70, 110, 140, 170, 200, 240};
    std::vector<Centre> centres(48);
    for (Centre& c : centres)
        c = {static_cast<int32_t>(rng() % static_cast<uint32_t>(lines)),
             static_cast<int32_t>(rng() % static_cast<uint32_t>(columns)), classes[rng() % std::size(classes)]};
    Raster r = AllocateRaster(columns, lines);
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            int64_t best = INT64_MAX;
            for (const Centre& c : centres) {
                const int64_t d = int64_t{i - c.i} * (i - c.i) + int64_t{j - c.j} * (j - c.j);
                if (d < best) {
                    best = d;
                    r[i][j] = c.value;
                }
            }
            if (rng() % 8 == 0)
                r[i][j] = static_cast<uint8_t>(rng());
        }
    return r;
}

std::string Samples(const Raster& r) { return std::string(r.Data(), r.Data() + r.Size()); }

DensityParameters Params(char shape, int32_t size, bool centered, int32_t scale)
{
    DensityParameters p;
    p.MinThreshold = 100;
    p.MaxThreshold = 200;
    p.TreatmentType = centered ? 1 : 2;
    p.WindowShape = shape == 's' ? 1 : 2;
    p.WindowRange = shape == 's' ? size : 0;
    p.WindowRadius = shape == 'c' ? size : 0;
    p.DynamicScale = scale == 100 ? 1 : 2;
    return p;
}

std::string Options(char shape, int32_t size, bool centered, int32_t scale)
{
    return std::string("--min 100 --max 200 ") + (shape == 's' ? "--square " : "--circle ") + std::to_string(size) +
           (centered ? " --centered" : "") + " --scale " + std::to_string(scale);
}

Raster Whole(const Raster& image, const DensityParameters& p)
{
    Raster result = AllocateRaster(image.Columns(), image.Lines());
    std::string why;
    EXPECT_TRUE(ComputeDensity(image, result, SettingsOf(p), {}, &why)) << why;
    return result;
}

// Written through GDAL's own API, not our writers: a tiled GeoTIFF whose
// blocks are 48 lines high (strips cut through them) on a UTM grid, or a PNG.
bool WriteWithGdal(const fs::path& path, const Raster& image, bool png)
{
    GDALAllRegister();
    const int columns = image.Columns(), lines = image.Lines();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDriver* pngDriver = GetGDALDriverManager()->GetDriverByName("PNG");
    if (!mem || !tiff || !pngDriver)
        return false;
    const char* tiled[] = {"TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=48", "COMPRESS=DEFLATE", nullptr};
    GDALDatasetUniquePtr ds(png ? mem->Create("", columns, lines, 1, GDT_Byte, nullptr)
                                : tiff->Create(path.c_str(), columns, lines, 1, GDT_Byte, const_cast<char**>(tiled)));
    if (!ds || ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, columns, lines, const_cast<uint8_t*>(image.Data()),
                                              columns, lines, GDT_Byte, 0, 0, nullptr) != CE_None)
        return false;
    if (png) {
        GDALDatasetUniquePtr copy(pngDriver->CreateCopy(path.c_str(), ds.get(), FALSE, nullptr, nullptr, nullptr));
        return copy != nullptr;
    }
    std::array<double, 6> grid = kGrid;
    return ds->SetGeoTransform(grid.data()) == CE_None && ds->SetProjection(EpsgWkt(32633).c_str()) == CE_None;
}

// What GDAL reads of a one-band 8-bit file: its samples, grid and reference system.
struct GdalRead {
    bool ok = false;
    int lines = 0, columns = 0;
    std::string samples;
    std::optional<std::array<double, 6>> grid;
    std::string wkt;
};

GdalRead ReadWithGdal(const fs::path& path)
{
    GDALAllRegister();
    GdalRead r;
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds || ds->GetRasterCount() != 1 || ds->GetRasterBand(1)->GetRasterDataType() != GDT_Byte)
        return r;
    r.columns = ds->GetRasterXSize();
    r.lines = ds->GetRasterYSize();
    r.samples.assign(static_cast<size_t>(r.columns) * static_cast<size_t>(r.lines), '\0');
    if (ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, r.columns, r.lines, r.samples.data(), r.columns, r.lines,
                                       GDT_Byte, 0, 0, nullptr) != CE_None)
        return r;
    if (std::array<double, 6> grid{}; ds->GetGeoTransform(grid.data()) == CE_None)
        r.grid = grid;
    if (const OGRSpatialReference* srs = ds->GetSpatialRef()) {
        char* wkt = nullptr;
        srs->exportToWkt(&wkt);
        r.wkt = wkt ? wkt : "";
        CPLFree(wkt);
    }
    r.ok = true;
    return r;
}

bool SameSystem(const std::string& a, const std::string& b)
{
    OGRSpatialReference x, y;
    return x.importFromWkt(a.c_str()) == OGRERR_NONE && y.importFromWkt(b.c_str()) == OGRERR_NONE && x.IsSame(&y);
}

// The images: a wide one, where a small budget holds a few lines; one where
// windows of 100 are computed; two smaller than such a window one way; and a
// tall one for GeoTIFF outputs, whose writer alone takes about 5M.
struct ImageSpec {
    int32_t lines, columns;
};
const ImageSpec kImages[] = {{300, 6000}, {450, 4000}, {160, 6000}, {420, 150}, {1200, 3000}};

int64_t BudgetBytes(const std::string& text)
{
    const int64_t value = std::stoll(text);
    switch (text.back()) {
    case 'K':
        return value << 10;
    case 'M':
        return value << 20;
    case 'G':
        return value << 30;
    default:
        return value;
    }
}

class CliStreaming : public Cli {
protected:
    const Raster& Image(int k)
    {
        Raster& image = images_[k];
        if (!image)
            image = Patches(kImages[k].lines, kImages[k].columns, 1000 + static_cast<uint32_t>(k));
        return image;
    }

    // Image `k` as an input of `kind` (raw, bmp, tif, png), written once.
    std::string Input(int k, const std::string& kind)
    {
        const std::string name = "in" + std::to_string(k) + "." + kind;
        if (fs::exists(dir_ / name))
            return name;
        const Raster& image = Image(k);
        if (kind == "raw") {
            WriteAll(dir_ / name, Samples(image));
            WriteAll(dir_ / ("in" + std::to_string(k) + ".txt"),
                     std::to_string(image.Lines()) + "\n" + std::to_string(image.Columns()) + "\n");
        } else if (kind == "bmp") {
            EXPECT_EQ(WriteBmp((dir_ / name).string(), image, image.Columns(), image.Lines(), 0, GrayPalette()), 0);
        } else {
            EXPECT_TRUE(WriteWithGdal(dir_ / name, image, kind == "png"));
        }
        return name;
    }

    // The output's samples equal `expected`, and it is the file the
    // whole-image writer makes (a bitmap byte for byte) or carries `colours`.
    void ExpectOutput(const std::string& output, const Raster& expected, const Palette* colours, bool placed = false)
    {
        const fs::path path = dir_ / output;
        const std::string kind = output.substr(output.rfind('.') + 1);
        if (kind == "raw") {
            EXPECT_TRUE(ReadAll(path) == Samples(expected));
            EXPECT_EQ(ReadAll(fs::path(path).replace_extension(".txt")),
                      std::to_string(expected.Lines()) + "\n" + std::to_string(expected.Columns()) + "\n1\n0\n255\n");
            return;
        }
        if (kind == "bmp") {
            const fs::path whole = dir_ / "whole.bmp";
            ASSERT_EQ(WriteBmp(whole.string(), expected, expected.Columns(), expected.Lines(), 0,
                               colours ? *colours : GrayPalette()),
                      0);
            EXPECT_TRUE(ReadAll(path) == ReadAll(whole)) << "not the whole-image writer's bitmap";
            fs::remove(whole);
            return;
        }
        const GdalRead back = ReadWithGdal(path);
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.lines, expected.Lines());
        ASSERT_EQ(back.columns, expected.Columns());
        EXPECT_TRUE(back.samples == Samples(expected));
        const std::vector<uint8_t> rgb = GdalPalette(path.string());
        if (!colours) {
            EXPECT_TRUE(rgb.empty());
        } else {
            ASSERT_EQ(rgb.size(), 768u);
            for (size_t e = 0; e < 256; ++e) {
                const PaletteEntry& c = colours->Entries[e];
                ASSERT_EQ((std::array{rgb[3 * e], rgb[3 * e + 1], rgb[3 * e + 2]}),
                          (std::array{c.Red, c.Green, c.Blue}))
                    << "entry " << e;
            }
        }
        if (kind == "tif") {
            EXPECT_EQ(back.grid.has_value(), placed);
            if (placed && back.grid) {
                EXPECT_EQ(*back.grid, kGrid);
                EXPECT_TRUE(SameSystem(back.wkt, EpsgWkt(32633))) << back.wkt;
            }
        }
    }

    // The budget leaves at least `strips` strips, whatever else the tool sets
    // aside from it: a strip's result lines and its input lines, the halo
    // within the image included, are held in it.
    static void ExpectStrips(const Raster& image, const DensityParameters& params, const std::string& memory,
                             int64_t strips)
    {
        const int64_t lines = image.Lines(), columns = image.Columns();
        const int64_t size = params.WindowShape == 1 ? params.WindowRange : params.WindowRadius;
        const int64_t halo = 2 * size + 1 <= std::min(lines, columns) ? size : 0;
        int64_t most = 0;
        while (most < lines && (most + 1 + std::min(lines, most + 1 + 2 * halo)) * columns <= BudgetBytes(memory))
            ++most;
        EXPECT_GE((lines + std::max<int64_t>(most, 1) - 1) / std::max<int64_t>(most, 1), strips)
            << "strips of up to " << most << " lines";
    }

    std::map<int, Raster> images_;
};

struct StreamCase {
    const char* input;   // raw, bmp, tif (written by GDAL) or png (by GDAL)
    const char* output;  // raw, bmp, tif or png
    int image;           // into kImages
    char shape;          // 's' square, 'c' disk
    int32_t size;
    bool centered;
    int32_t scale;
    const char* memory;
    int threads;     // 0: the default, every core
    int64_t strips;  // at least, from the budget alone
};

// A covering set rather than the whole product: every input with every
// output, each window, treatment, scale and thread count, with budgets that
// leave a few lines per strip, and 1G where one thread takes the image as one
// strip.
const StreamCase kCases[] = {
    {"raw", "raw", 0, 's', 1, false, 100, "1M", 1, 3},
    {"raw", "bmp", 0, 'c', 7, true, 255, "1M", 0, 3},
    {"raw", "tif", 4, 's', 7, false, 255, "6M", 1, 2},
    {"raw", "png", 0, 'c', 1, true, 100, "1G", 1, 1},
    {"bmp", "raw", 0, 'c', 7, false, 100, "1M", 0, 3},
    {"bmp", "bmp", 0, 's', 1, true, 255, "1G", 1, 1},
    {"bmp", "tif", 4, 'c', 1, true, 100, "1G", 0, 1},
    {"bmp", "png", 0, 's', 7, false, 255, "1M", 1, 3},
    {"tif", "raw", 0, 's', 7, true, 100, "1M", 1, 3},
    {"tif", "bmp", 0, 'c', 1, false, 255, "1M", 0, 3},
    {"tif", "tif", 4, 'c', 7, false, 100, "6800K", 1, 2},
    {"tif", "png", 0, 's', 1, false, 255, "1300K", 0, 3},
    {"png", "raw", 0, 'c', 1, false, 255, "1M", 1, 3},
    {"png", "bmp", 0, 's', 7, true, 100, "1M", 0, 3},
    {"png", "tif", 4, 's', 1, true, 255, "6800K", 1, 2},
    {"png", "png", 0, 'c', 7, true, 100, "1300K", 1, 3},
    // Windows of 100 computed: a strip holds little more than the window's 201 lines.
    {"raw", "raw", 1, 's', 100, false, 255, "1700K", 1, 3},
    {"bmp", "png", 1, 'c', 100, true, 100, "2600K", 0, 2},
    {"tif", "raw", 1, 'c', 100, false, 100, "2800K", 1, 2},
    {"png", "bmp", 1, 's', 100, true, 255, "2800K", 0, 2},
    // Fewer lines, or fewer columns, than the window: all zeros.
    {"raw", "bmp", 2, 'c', 100, false, 100, "1M", 0, 2},
    {"tif", "raw", 2, 's', 100, true, 255, "1M", 1, 2},
    {"bmp", "tif", 3, 's', 100, false, 255, "6M", 1, 1},
    {"png", "png", 3, 'c', 100, true, 100, "2M", 0, 1},
};

}  // namespace

TEST_F(CliStreaming, EveryInputAndOutputGivesTheWholeImagesDensity)
{
    for (const StreamCase& c : kCases) {
        const std::string options = Options(c.shape, c.size, c.centered, c.scale);
        const std::string output = std::string("out.") + c.output;
        const std::string input = Input(c.image, c.input);
        const std::string args = "density " + input + " " + output + " " + options + " --memory " + c.memory +
                                 (c.threads ? " --threads " + std::to_string(c.threads) : "");
        SCOPED_TRACE(args);
        const Raster& image = Image(c.image);
        const DensityParameters params = Params(c.shape, c.size, c.centered, c.scale);

        ExpectStrips(image, params, c.memory, c.strips);
        const Outcome r = Exec(args + " --quiet");
        ASSERT_EQ(r.status, 0) << r.err;
        const Raster expected = Whole(image, params);
        if (2 * c.size + 1 > std::min(image.Lines(), image.Columns())) {
            EXPECT_EQ(Samples(expected), std::string(static_cast<size_t>(expected.Size()), '\0'));
        }
        ExpectOutput(output, expected, nullptr, std::string(c.input) == "tif");
        fs::remove(dir_ / output);
        fs::remove(dir_ / "out.txt");
    }
}

// The colour table depends on which values occur anywhere in the image, and
// the palette comes before the pixels: the first pass over the strips must
// find what the application's colouring of the whole result records.
TEST_F(CliStreaming, PalettesAreWhatTheApplicationSavesOfTheWholeResult)
{
    const struct {
        const char* input;
        const char* output;
        int image;
        bool smooth, centered;
        int32_t scale;
        const char* memory;
        int threads;
        int64_t strips;
    } cases[] = {
        {"raw", "bmp", 0, false, false, 100, "1M", 0, 3}, {"tif", "bmp", 0, true, true, 255, "1M", 1, 3},
        {"bmp", "tif", 4, false, true, 255, "6M", 1, 2},  {"png", "tif", 4, true, false, 100, "6800K", 1, 2},
        {"raw", "png", 0, true, false, 255, "1M", 0, 3},  {"tif", "png", 0, false, true, 100, "1300K", 0, 3},
    };
    for (const auto& c : cases) {
        const Raster& image = Image(c.image);
        const std::string output = std::string("out.") + c.output;
        const std::string args = "density " + Input(c.image, c.input) + " " + output + " " +
                                 Options('c', 7, c.centered, c.scale) + " --palette 2" + (c.smooth ? " --smooth" : "") +
                                 " --memory " + c.memory +
                                 (c.threads ? " --threads " + std::to_string(c.threads) : "") + " --quiet";
        SCOPED_TRACE(args);
        const DensityParameters params = Params('c', 7, c.centered, c.scale);
        ExpectStrips(image, params, c.memory, c.strips);
        const Outcome r = Exec(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Raster expected = Whole(image, params);
        ColorTable table;
        LoadPalette(table, 1, SettingsOf(params).Scale);
        ASSERT_TRUE(RecordColoring(expected, expected.Lines(), expected.Columns(), c.smooth, table));
        const Palette colours = PaletteOf(table);
        ExpectOutput(output, expected, &colours, std::string(c.input) == "tif");
        fs::remove(dir_ / output);
    }
}

// Counted in strips of 16M: a whole strip, then a short one. No sample is
// 0, so the zeros that pad the last strip must not be counted, and a value
// that occurs only in the last line must be.
TEST_F(CliStreaming, CountsOfAnImageOfSeveralStripsAreThoseOfTheWholeImage)
{
    const int32_t lines = 2100, columns = 8192;
    Raster image = AllocateRaster(columns, lines);
    std::mt19937 rng(7);
    for (int64_t k = 0; k < image.Size(); ++k)
        image.Data()[k] = static_cast<uint8_t>(1 + rng() % 180);
    image[lines - 1][columns - 1] = 250;
    std::array<int64_t, 256> counts{};
    for (int64_t k = 0; k < image.Size(); ++k)
        ++counts[image.Data()[k]];
    std::string histogram;
    for (int64_t n : counts)
        histogram += std::to_string(n) + "\n";

    WriteAll(dir_ / "big.raw", Samples(image));
    ASSERT_EQ(WriteBmp((dir_ / "big.bmp").string(), image, columns, lines, 0, GrayPalette()), 0);
    ASSERT_TRUE(WriteWithGdal(dir_ / "big.tif", image, false));
    for (const char* input : {"big.raw --size 2100x8192", "big.bmp", "big.tif"}) {
        SCOPED_TRACE(input);
        const Outcome h = Exec(std::string("histogram ") + input);
        ASSERT_EQ(h.status, 0) << h.err;
        EXPECT_EQ(h.out, histogram);
        const Outcome t = Exec(std::string("graytones ") + input);
        ASSERT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(t.out, "181\n");
    }
}

// A window the budget cannot serve is refused before the output is opened:
// the old files stay, nothing is left beside them, and the message says what
// is needed and what to change.
TEST_F(CliStreaming, ABudgetTooSmallForTheWindowIsRefusedBeforeAnyOutputIsTouched)
{
    // A window of 201 lines of 20000 columns is 8M on its own.
    WriteAll(dir_ / "wide.raw", std::string(size_t{300} * 20000, '\x96'));
    WriteAll(dir_ / "wide.txt", "300\n20000\n");
    const struct {
        const char* output;
        const char* memory;
        const char* says;  // beside --memory
    } cases[] = {
        {"out.raw", "1M", "bytes are needed"},
        {"out.bmp", "6M", "bytes are needed"},
        {"out.png", "1M", "bytes are needed"},
        {"out.tif", "1M", "give --memory"},  // the writer's own buffers pass the budget first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " --memory " + c.memory);
        WriteAll(dir_ / c.output, "old output");
        WriteAll(dir_ / "out.txt", "old descriptor");
        const std::vector<std::string> before = Files();
        const Outcome r = Exec("density wide.raw " + std::string(c.output) +
                               " --min 100 --max 200 --circle 100 --memory " + c.memory);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--memory"), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(dir_ / c.output), "old output");
        EXPECT_EQ(ReadAll(dir_ / "out.txt"), "old descriptor");
        EXPECT_EQ(Files(), before);
        fs::remove(dir_ / c.output);
    }
}

// Stopped while its strips stream into a GeoTIFF: the program ends with
// 128 + SIGINT, and the old file is as it was with nothing beside it.
TEST_F(CliStreaming, AStopWhileAGeoTiffStreamsLeavesTheOldFile)
{
    // 20000 x 20000 from a file of one byte (the missing samples read as 0),
    // in strips of some 500 lines under windows of 1001: ten seconds of work
    // on 15 cores, stopped half a second in.
    WriteAll(dir_ / "in.raw", "\1");
    WriteAll(dir_ / "out.tif", "old output");
    const int status =
        InterruptAfter({"density", (dir_ / "in.raw").string(), (dir_ / "out.tif").string(), "--size", "20000x20000",
                        "--min", "0", "--max", "127", "--circle", "500", "--memory", "128M"},
                       SIGINT);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    const std::string err = ReadAll(dir_ / "stderr.log");
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    fs::remove(dir_ / "stderr.log");
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "out.tif"}));
    EXPECT_EQ(ReadAll(dir_ / "out.tif"), "old output");
}

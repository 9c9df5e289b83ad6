// The strip reader: every strip of every kind of input holds the same lines
// as OpenRaster's whole image, its outcomes and reasons are OpenRaster's, a
// cut or damaged file fails the strip that reaches the damage, and a size
// beyond the whole-image cap is read only on request.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "raster/ForeignRaster.h"
#include "raster/OpenRaster.h"
#include "raster/Refuse.h"
#include "raster/StripReader.h"
#include "tests/raster/FileTestUtil.h"
#include "tests/raster/ForeignTestUtil.h"

namespace {

// Origin, pixel size and rotation in GDAL's order: the top left corner at 440720, 3751320, pixels
// of 60 units, and a negative line step because lines run downwards.
const GeoTransform kGrid = {440720, 60, 0, 3751320, 0, -60};

Bytes RandomBytes(size_t n, unsigned seed)
{
    // The same seed gives the same bytes on every run; files with different seeds cannot be
    // mistaken for each other.
    std::mt19937 random(seed);
    Bytes b(n);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(random());
    return b;
}

// `top` (lines x width, top line first) as an 8-bit bitmap stored bottom line
// first, or top line first (a negative height) when `topDown`.
Bytes Bitmap(int32_t width, int32_t lines, const Bytes& top, bool topDown)
{
    // Stored lines are padded to a multiple of 4 bytes: a width of 157 takes 160, while 160 needs
    // no padding.
    const size_t stored = (static_cast<size_t>(width) + 3) / 4 * 4;
    Bytes pixels(stored * static_cast<size_t>(lines), 0);
    for (int32_t k = 0; k < lines; ++k) {
        const int32_t i = topDown ? k : lines - 1 - k;
        std::copy_n(top.begin() + static_cast<std::ptrdiff_t>(i) * width, width,
                    pixels.begin() + static_cast<std::ptrdiff_t>(stored) * k);
    }
    return MakeBmp({.width = width, .height = topDown ? -lines : lines}, pixels);
}

// Writes `pixels` (columns x lines) through GDAL's `driver` with `options`.
void WriteWithGdal(const std::string& path, const char* driver, int columns, int lines, Bytes pixels,
                   std::vector<const char*> options = {})
{
    // GDAL expects the option list to end with a null pointer. The list is taken by value, so
    // adding it leaves the caller's untouched.
    GDALAllRegister();
    options.push_back(nullptr);
    // The pixels go through a dataset in memory because GDAL's PNG and JPEG drivers write only by
    // copying an existing one.
    GDALDatasetUniquePtr mem(
        GetGDALDriverManager()->GetDriverByName("MEM")->Create("", columns, lines, 1, GDT_Byte, nullptr));
    // An ASSERT here ends this helper, not the test or set-up that called it.
    ASSERT_EQ(mem->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, columns, lines, pixels.data(), columns, lines, GDT_Byte,
                                              0, 0, nullptr),
              CE_None);
    // The dataset is closed on return, which completes the file.
    GDALDatasetUniquePtr out(GetGDALDriverManager()->GetDriverByName(driver)->CreateCopy(
        path.c_str(), mem.get(), FALSE, const_cast<char**>(options.data()), nullptr, nullptr));
    ASSERT_TRUE(out);
}

// Lines [first, first + count) of `image`.
Bytes LinesOf(const Raster& image, int64_t first, int64_t count)
{
    // One byte a sample with no padding between lines, so a line's start is its number times the
    // columns.
    const auto* begin = image.Data() + first * image.Columns();
    return Bytes(begin, begin + count * image.Columns());
}

// Reads lines [first, first + count); empty, with the reason in `why`, when refused.
std::optional<Bytes> Strip(StripReader& reader, int64_t first, int64_t count, std::string* why = nullptr)
{
    // The filling shows up as a mismatch wherever the reader reports success without writing. A
    // strip of no lines gives an empty value, which is not the same as a refusal's nullopt.
    Bytes out(static_cast<size_t>(count * reader.Columns()), 0xEE);
    if (!reader.Read(first, count, out.data(), why))
        return std::nullopt;
    return out;
}

// Bands count from 1; 0 stands for no band named, where the tests expect the first.
OpenRequest Request(const std::string& path, int32_t band = 0)
{
    OpenRequest request;
    request.Path = path;
    request.Band = band;
    return request;
}

// The input files are made once and shared by all tests of the fixture. A test that needs a cut or
// damaged file writes a copy under a new name, as changing a shared one would upset the others.
class StripReaderTest : public ::testing::Test {
protected:
    static constexpr int kLines = 203;  // a prime: every strip count but 1 and the whole leaves a partial strip
    // Not a multiple of 4, so the bitmaps of this width carry 3 bytes of padding a line.
    static constexpr int kColumns = 157;

    static void SetUpTestSuite()
    {
        // Has to come first: File() goes through this pointer.
        dir_ = new TempDir;
        const Bytes pixels = RandomBytes(size_t{kLines} * kColumns, 11);
        WriteFile(File("scan.raw"), pixels);
        WriteFile(File("scan.txt"), std::to_string(kLines) + " " + std::to_string(kColumns) + "\n");
        // Holds 100 whole lines and 33 samples of the next, while its descriptor speaks of 203
        // lines.
        WriteFile(File("short.raw"), Bytes(pixels.begin(), pixels.begin() + 100 * kColumns + 33));
        WriteFile(File("short.txt"), std::to_string(kLines) + " " + std::to_string(kColumns) + "\n");
        WriteFile(File("bottom.bmp"), Bitmap(kColumns, kLines, pixels, false));
        WriteFile(File("top.bmp"), Bitmap(kColumns, kLines, pixels, true));
        // A width of 160 gives bitmaps whose stored lines have no padding, beside the padded ones
        // above.
        const Bytes four = RandomBytes(size_t{kLines} * 160, 12);
        WriteFile(File("bottom4.bmp"), Bitmap(160, kLines, four, false));
        WriteFile(File("top4.bmp"), Bitmap(160, kLines, four, true));
        // Padded lines of more than the reader's buffer, and more lines than it holds.
        WriteFile(File("wide.bmp"), Bitmap(4194305, 3, RandomBytes(size_t{4194305} * 3, 13), false));
        // Each line of 4097 samples takes 4100 bytes, 8405000 bytes for the 2050 lines.
        WriteFile(File("many.bmp"), Bitmap(4097, 2050, RandomBytes(size_t{4097} * 2050, 14), false));
        WriteFile(File("manytop.bmp"), Bitmap(4097, 2050, RandomBytes(size_t{4097} * 2050, 15), true));
        // Blocks of 64 x 64 make four rows of three: the last row holds only 11 lines, the last
        // column only 29 samples of the image.
        WriteWithGdal(File("tiled.tif"), "GTiff", kColumns, kLines, pixels,
                      {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "COMPRESS=DEFLATE"});
        // Blocks of 10 lines make 21 of them, the last with 3 lines.
        WriteWithGdal(File("stripped.tif"), "GTiff", kColumns, kLines, pixels, {"BLOCKYSIZE=10", "COMPRESS=DEFLATE"});
        WriteWithGdal(File("plain.tif"), "GTiff", kColumns, kLines, pixels);
        WriteWithGdal(File("image.png"), "PNG", kColumns, kLines, pixels);
        // JPEG does not keep the exact samples, so this file is compared with what OpenRaster
        // decodes, not with `pixels`.
        WriteWithGdal(File("image.jpg"), "JPEG", kColumns, kLines, pixels);
        ASSERT_TRUE(MakeGdalTiff(File("rgb.tif"), {.bands = 3, .columns = 31, .lines = 17}));
        Raster noise = AllocateRaster(kColumns, kLines);
        std::copy(pixels.begin(), pixels.end(), noise.Data());
        // The one shared file with a grid, a reference system and a NoData value, which the tests
        // expect to find in the reader's Place().
        ASSERT_TRUE(WriteGeoTiff(File("map.tif"), noise, {kGrid, EpsgWkt(32633), 10.0, {}}, nullptr));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string File(const std::string& name) { return dir_->File(name); }

    static TempDir* dir_;
};

TempDir* StripReaderTest::dir_ = nullptr;

// An input and what its reader should report. A blockLines of 0 means the height is GDAL's choice
// and is compared with the file's header instead.
struct Input {
    const char* file;
    int32_t band;
    RasterKind kind;
    int64_t blockLines;
};

// A way to cut an image into strips. The height is a function of the reader because a block's
// height is known only once the file is open.
struct Strips {
    const char* name;
    std::function<int64_t(const StripReader&)> lines;  // per strip
    bool backwards = false;
};

}  // namespace

TEST_F(StripReaderTest, EveryStripHoldsTheSameLinesAsTheWholeImage)
{
    const Input inputs[] = {
        {"scan.raw", 0, RasterKind::Raw, 1},        {"short.raw", 0, RasterKind::Raw, 1},
        {"bottom.bmp", 0, RasterKind::Bitmap, 1},   {"top.bmp", 0, RasterKind::Bitmap, 1},
        {"bottom4.bmp", 0, RasterKind::Bitmap, 1},  {"top4.bmp", 0, RasterKind::Bitmap, 1},
        {"wide.bmp", 0, RasterKind::Bitmap, 1},     {"many.bmp", 0, RasterKind::Bitmap, 1},
        {"manytop.bmp", 0, RasterKind::Bitmap, 1},  {"tiled.tif", 0, RasterKind::Other, 64},
        {"stripped.tif", 0, RasterKind::Other, 10}, {"plain.tif", 0, RasterKind::Other, 0},
        {"image.png", 0, RasterKind::Other, 1},     {"image.jpg", 0, RasterKind::Other, 1},
        {"rgb.tif", 2, RasterKind::Other, 0},       {"map.tif", 0, RasterKind::Other, kLines},
    };
    // Strips smaller than a block, matching it, spanning several and covering everything. Going
    // from the bottom up makes a reader go back to lines it has already passed, which is the hard
    // case for formats decoded from the top, such as PNG and JPEG.
    const Strips patterns[] = {
        {"1 line", [](const StripReader&) { return int64_t{1}; }},
        {"7 lines", [](const StripReader&) { return int64_t{7}; }},
        {"a block", [](const StripReader& r) { return r.BlockLines(); }},
        {"3 blocks", [](const StripReader& r) { return 3 * r.BlockLines(); }},
        {"the whole image", [](const StripReader& r) { return r.Lines(); }},
        {"5 lines, from the bottom up", [](const StripReader&) { return int64_t{5}; }, true},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.file);
        // The whole image is read once per input and serves as the reference for every pattern.
        const OpenedRaster whole = OpenRaster(Request(File(in.file), in.band));
        ASSERT_EQ(whole.Status, OpenStatus::Opened) << whole.Reason;
        for (const Strips& pattern : patterns) {
            SCOPED_TRACE(pattern.name);
            // Each pattern gets a new reader, so nothing kept from an earlier pattern can help or
            // spoil it.
            OpenedStrips opened = OpenStrips(Request(File(in.file), in.band));
            ASSERT_EQ(opened.Status, OpenStatus::Opened) << opened.Reason;
            ASSERT_TRUE(opened.Reader);
            StripReader& reader = *opened.Reader;
            EXPECT_EQ(opened.Kind, in.kind);
            EXPECT_EQ(opened.Lines, whole.Lines);
            EXPECT_EQ(opened.Columns, whole.Columns);
            // Must stop on a difference: the strips below are cut from the whole image by the
            // reader's size.
            ASSERT_EQ(reader.Lines(), whole.Image.Lines());
            ASSERT_EQ(reader.Columns(), whole.Image.Columns());
            if (in.blockLines > 0) {  // at most the image's lines: map.tif's blocks are 256 high
                EXPECT_EQ(reader.BlockLines(), in.blockLines);
            } else {  // whatever GDAL chose for the file
                // The request's band counts from 1 and the header's list from 0; band 0 looks at
                // the first entry.
                EXPECT_EQ(reader.BlockLines(), opened.Header.Bands[in.band > 0 ? in.band - 1 : 0].BlockLines);
            }
            EXPECT_EQ(reader.Place().Transform, whole.Place.Transform);
            EXPECT_EQ(reader.Place().ReferenceSystem, whole.Place.ReferenceSystem);
            EXPECT_EQ(reader.Place().NoData, whole.Place.NoData);
            const int64_t step = pattern.lines(reader);
            // A step of 0 would keep the loop below from ending.
            ASSERT_GE(step, 1);
            std::vector<int64_t> firsts;
            for (int64_t first = 0; first < reader.Lines(); first += step)
                firsts.push_back(first);
            if (pattern.backwards)
                std::reverse(firsts.begin(), firsts.end());
            for (const int64_t first : firsts) {
                // Cuts the last strip to the image. Three blocks of map.tif would be 609 lines, so
                // its only strip is the whole 203.
                const int64_t count = std::min(step, reader.Lines() - first);
                std::string why;
                const std::optional<Bytes> strip = Strip(reader, first, count, &why);
                ASSERT_TRUE(strip) << "lines from " << first << ": " << why;
                ASSERT_EQ(*strip, LinesOf(whole.Image, first, count)) << "lines from " << first;
            }
        }
    }
}

TEST_F(StripReaderTest, TheGridAndNoDataOfAGeoTiff)
{
    const OpenedStrips opened = OpenStrips(Request(File("map.tif")));
    ASSERT_EQ(opened.Status, OpenStatus::Opened) << opened.Reason;
    EXPECT_EQ(opened.Reader->Place().Transform, kGrid);
    // The name is derived from the stored reference system, so this also shows that the EPSG code
    // survived writing and reading.
    EXPECT_EQ(ReferenceSystemName(opened.Reader->Place().ReferenceSystem), "WGS 84 / UTM zone 33N (EPSG:32633)");
    EXPECT_EQ(opened.Reader->Place().NoData, 10.0);
    // Raw files and bitmaps have no place for a grid or NoData; the values must be absent, not
    // zero.
    for (const char* other : {"scan.raw", "bottom.bmp"}) {
        const OpenedStrips r = OpenStrips(Request(File(other)));
        ASSERT_EQ(r.Status, OpenStatus::Opened) << r.Reason;
        EXPECT_FALSE(r.Reader->Place().Transform.has_value()) << other;
        EXPECT_FALSE(r.Reader->Place().NoData.has_value()) << other;
    }
}

TEST_F(StripReaderTest, LinesOutsideTheImageAreRefused)
{
    for (const char* file : {"scan.raw", "bottom.bmp", "tiled.tif"}) {
        SCOPED_TRACE(file);
        OpenedStrips opened = OpenStrips(Request(File(file)));
        ASSERT_EQ(opened.Status, OpenStatus::Opened) << opened.Reason;
        StripReader& reader = *opened.Reader;
        const int64_t last = reader.Lines() - 1;
        // Room for two lines, filled with a pattern that shows afterwards whether a refused read
        // wrote anything.
        Bytes out(2 * static_cast<size_t>(reader.Columns()), 0xEE);
        // The first pair starts inside and ends one line past the image. In the last, 1 plus the
        // largest int64_t does not fit, so a check that simply added the two would overflow.
        const std::pair<int64_t, int64_t> outside[] = {{last, 2},
                                                       {-1, 1},
                                                       {0, -1},
                                                       {reader.Lines(), 1},
                                                       {std::numeric_limits<int64_t>::min(), 1},
                                                       {1, std::numeric_limits<int64_t>::max()}};
        for (const auto& [first, count] : outside) {
            std::string why;
            EXPECT_FALSE(reader.Read(first, count, out.data(), &why)) << first << " + " << count;
            EXPECT_NE(why.find("are not in the image of 203 x "), std::string::npos) << why;
        }
        EXPECT_EQ(out, Bytes(out.size(), 0xEE));
        // A start just past the last line is valid as long as no line is asked for.
        EXPECT_TRUE(Strip(reader, reader.Lines(), 0));  // no line at the end
        // The refusals must leave the reader usable: the same one still reads the last line.
        EXPECT_TRUE(Strip(reader, last, 1));
    }
}

namespace {

// One request to put to both functions. It holds no expected result, as OpenRaster's answer is the
// one OpenStrips has to match.
struct Outcome {
    const char* file;
    std::optional<RasterSize> size = std::nullopt;
    int32_t band = 0;
    RasterKind kind = RasterKind::ByName;
    const char* refusedSize = nullptr;  // CheckSize refuses every size with this reason
    bool allowMosaic = false;
};

}  // namespace

TEST_F(StripReaderTest, OutcomesAndReasonsAreOpenRastersOnes)
{
    // Starts from a valid bitmap of 6 x 3 samples, 8 bytes a stored line and so 24 in all, and
    // changes one thing. The offsets patched below are those of the BMP header: 10 the start of
    // the pixels, 14 the header's size, 18 the width, 22 the height, 28 the bits per pixel, 30 the
    // compression.
    const auto bmp = [](auto change) {
        Bytes b = MakeBmp({.width = 6, .height = 3}, Bytes(24, 5));
        change(b);
        return b;
    };
    // Has no descriptor beside it, so its size can come only from the request.
    WriteFile(File("bare.raw"), Bytes(6, 1));
    WriteFile(File("bad.raw"), Bytes(6, 1));
    WriteFile(File("bad.txt"), std::string("lines 4\n"));
    WriteFile(File("big.raw"), Bytes(6, 1));
    // 70000 x 70000 is 4.9 x 10^9 samples, beyond the cap of 2147483648.
    WriteFile(File("big.txt"), std::string("70000 70000\n"));
    // Two pixels of 3 bytes pad to 8 bytes a line, 16 for both lines. The pixels start at 54 as
    // there is no palette; the cut twin below stops one byte into its second line.
    WriteFile(File("colour.bmp"), MakeBmp({.width = 2, .height = 2, .bits = 24, .offset = 54}, Bytes(16, 7)));
    WriteFile(File("colourcut.bmp"), MakeBmp({.width = 2, .height = 2, .bits = 24, .offset = 54}, Bytes(9, 7)));
    WriteFile(File("cut.bmp"), bmp([](Bytes& b) { b.resize(b.size() - 1); }));
    // A header size of 12 marks the older OS/2 layout.
    WriteFile(File("os2.bmp"), bmp([](Bytes& b) { Put32(b, 14, 12); }));
    // Compression 1 is run-length coding of 8-bit pixels.
    WriteFile(File("rle.bmp"), bmp([](Bytes& b) { Put32(b, 30, 1); }));
    WriteFile(File("offset.bmp"), bmp([](Bytes& b) { Put32(b, 10, 1000); }));
    WriteFile(File("offset24.bmp"), bmp([](Bytes& b) { Put16(b, 28, 24); }));
    WriteFile(File("bits16.bmp"), bmp([](Bytes& b) { Put16(b, 28, 16); }));
    WriteFile(File("negative.bmp"), bmp([](Bytes& b) { Put32(b, 18, static_cast<uint32_t>(-6)); }));
    // The lowest int32_t. A negative height means top line first, but this one has no positive
    // counterpart in 32 bits, so it cannot simply be negated into a line count.
    WriteFile(File("lowest.bmp"), bmp([](Bytes& b) { Put32(b, 22, 0x80000000u); }));
    WriteFile(File("huge.bmp"), bmp([](Bytes& b) { Put32(b, 18, 70000), Put32(b, 22, 70000); }));
    // Three bytes for each of 2147483647 pixels make a line of over 6.4 x 10^9 bytes, more than 32
    // bits can count.
    WriteFile(File("toowide.bmp"), MakeBmp({.width = 0x7fffffff, .height = 1, .bits = 24, .offset = 54}, {}));
    // 30 bytes end inside the headers, which take 54.
    WriteFile(File("headcut.bmp"), bmp([](Bytes& b) { b.resize(30); }));
    // 600 bytes end inside the palette, which runs from 54 to 1078.
    WriteFile(File("palettecut.bmp"), bmp([](Bytes& b) { b.resize(600); }));
    WriteFile(File("text.bmp"), std::string("hello"));
    WriteFile(File("empty.bmp"), Bytes{});
    WriteFile(File("nowidth.bmp"), MakeBmp({.width = 0, .height = 5}, {}));
    WriteFile(File("text.tif"), std::string("hello"));
    // 16-bit samples, asked for without SixteenBit.
    ASSERT_TRUE(MakeGdalTiff(File("deep.tif"), {.type = GDT_UInt16}));
    ASSERT_TRUE(MakeGdalTiff(File("gray.tif"), {}));
    // A mosaic that takes its pixels from gray.tif beside it. It is requested both with and
    // without AllowMosaic, and the two functions must agree each time.
    WriteFile(File("mosaic.vrt"),
              std::string("<VRTDataset rasterXSize=\"5\" rasterYSize=\"3\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
                          "<SimpleSource><SourceFilename relativeToVRT=\"1\">gray.tif</SourceFilename><SourceBand>1"
                          "</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>\n"));
    // Folders named like images: the name exists but there is no file content to read.
    for (const char* folder : {"folder.raw", "folder.bmp", "folder.tif"})
        std::filesystem::create_directory(File(folder));

    // Besides broken files, the rows force a kind against the file's extension, give sizes that
    // are zero, negative or too large, ask for bands outside the file and let CheckSize refuse.
    const Outcome outcomes[] = {
        {"scan.raw"},
        {"bare.raw"},
        {"bare.raw", RasterSize{2, 3}},
        {"bare.raw", RasterSize{0, 3}},
        {"bare.raw", RasterSize{-1, 3}},
        {"bare.raw", RasterSize{70000, 70000}},
        {"bad.raw"},
        {"big.raw"},
        {"scan.raw", std::nullopt, 0, RasterKind::ByName, "too large for the output"},
        {"folder.raw", RasterSize{1, 1}},
        {"missing.raw", RasterSize{1, 1}},
        {"bottom.bmp", std::nullopt, 0, RasterKind::Raw, nullptr},
        {"bottom.bmp", RasterSize{2, 5}, 0, RasterKind::Raw},
        {"bottom.bmp", std::nullopt, 0, RasterKind::ByName, "no room"},
        {"scan.raw", std::nullopt, 0, RasterKind::Bitmap},
        {"colour.bmp"},
        {"colourcut.bmp"},
        {"cut.bmp"},
        {"os2.bmp"},
        {"rle.bmp"},
        {"offset.bmp"},
        {"offset24.bmp"},
        {"bits16.bmp"},
        {"negative.bmp"},
        {"lowest.bmp"},
        {"huge.bmp"},
        {"toowide.bmp"},
        {"headcut.bmp"},
        {"palettecut.bmp"},
        {"text.bmp"},
        {"empty.bmp"},
        {"nowidth.bmp"},
        {"folder.bmp"},
        {"missing.bmp"},
        {"bottom.bmp", std::nullopt, 0, RasterKind::Other},
        {"rgb.tif"},
        {"rgb.tif", std::nullopt, 3},
        {"rgb.tif", std::nullopt, 4},
        {"rgb.tif", std::nullopt, -1},
        {"deep.tif"},
        {"text.tif"},
        {"folder.tif"},
        {"missing.tif"},
        {"tiled.tif", std::nullopt, 0, RasterKind::ByName, "no room"},
        {"mosaic.vrt"},
        {"mosaic.vrt", std::nullopt, 0, RasterKind::ByName, nullptr, true},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(std::string(o.file) + " as kind " + std::to_string(static_cast<int>(o.kind)) + ", band " +
                     std::to_string(o.band) +
                     (o.size ? ", size " + std::to_string(o.size->Lines) + "x" + std::to_string(o.size->Columns)
                             : std::string()));
        // The sizes handed to CheckSize are recorded for each function, so the calls themselves
        // can be compared as well as the outcomes.
        std::vector<RasterSize> checkedWhole, checkedStrips;
        OpenRequest request = Request(File(o.file), o.band);
        request.Kind = o.kind;
        request.Size = o.size;
        request.AllowMosaic = o.allowMosaic;
        // Builds a CheckSize that records into the given vector. The result holds references to
        // the vector and the row, both of which outlive the two calls below.
        const auto check = [&](std::vector<RasterSize>& checked) {
            return [&checked, &o](int32_t lines, int32_t columns, std::string* why) {
                checked.push_back({lines, columns});
                // Without a refusal text every size is accepted; otherwise the reason is passed on
                // through Refuse.
                return !o.refusedSize || Refuse(why, o.refusedSize);
            };
        };
        request.CheckSize = check(checkedWhole);
        const OpenedRaster whole = OpenRaster(request);
        // The request is the same but for where the sizes are recorded, so any difference in
        // outcome comes from the functions.
        request.CheckSize = check(checkedStrips);
        const OpenedStrips strips = OpenStrips(request);
        EXPECT_EQ(strips.Status, whole.Status);
        EXPECT_EQ(strips.Refusal, whole.Refusal);
        EXPECT_EQ(strips.Reason, whole.Reason);
        EXPECT_EQ(strips.Kind, whole.Kind);
        EXPECT_EQ(strips.Lines, whole.Lines);
        EXPECT_EQ(strips.Columns, whole.Columns);
        EXPECT_EQ(strips.Header.Driver, whole.Header.Driver);
        EXPECT_EQ(strips.Header.Lines, whole.Header.Lines);
        EXPECT_EQ(strips.Header.Columns, whole.Header.Columns);
        EXPECT_EQ(strips.Header.Bands.size(), whole.Header.Bands.size());
        // CheckSize must be called equally often, and below with the same sizes in the same order.
        // A mismatch stops here, before the shorter list could be indexed past its end.
        ASSERT_EQ(checkedStrips.size(), checkedWhole.size());
        for (size_t k = 0; k < checkedWhole.size(); ++k) {
            EXPECT_EQ(checkedStrips[k].Lines, checkedWhole[k].Lines);
            EXPECT_EQ(checkedStrips[k].Columns, checkedWhole[k].Columns);
        }
        // A reader comes with every opened file and with no other status, so callers can go by
        // either.
        ASSERT_EQ(static_cast<bool>(strips.Reader), strips.Status == OpenStatus::Opened);
        if (strips.Reader) {
            // Where both succeed the pixels must agree too, here read as a single strip.
            const std::optional<Bytes> all = Strip(*strips.Reader, 0, strips.Reader->Lines());
            ASSERT_TRUE(all);
            EXPECT_EQ(*all, LinesOf(whole.Image, 0, whole.Image.Lines()));
        }
    }
}

TEST_F(StripReaderTest, ABitmapCutShortIsRefusedAtTheLatestWhenItsMissingLineIsRead)
{
    const std::string path = File("shrinking.bmp");
    // A copy, as the shared bitmap must stay whole for the other tests.
    WriteFile(path, ReadFile(File("top.bmp")));
    OpenedStrips opened = OpenStrips(Request(path));
    ASSERT_EQ(opened.Status, OpenStatus::Opened) << opened.Reason;
    // Cut after it was opened: its last line (stored last, top down) is missing.
    const int64_t length = static_cast<int64_t>(std::filesystem::file_size(path));
    // The one byte lost is padding, since a line of 157 samples is stored in 160 bytes. The line
    // still counts as missing.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(length - 1));
    StripReader& reader = *opened.Reader;
    EXPECT_TRUE(Strip(reader, 0, kLines - 1));
    std::string why;
    EXPECT_FALSE(Strip(reader, kLines - 2, 2, &why));
    EXPECT_EQ(why, "the file ends before its last pixel line");
    // Opened once cut, it is refused as OpenRaster refuses it.
    const OpenedRaster whole = OpenRaster(Request(path));
    const OpenedStrips again = OpenStrips(Request(path));
    // Opening anew meets the shorter file at once, so the strip reader refuses it before any line
    // is asked for.
    EXPECT_EQ(whole.Refusal, OpenRefusal::ReadFailed);
    EXPECT_EQ(again.Refusal, OpenRefusal::ReadFailed);
    EXPECT_EQ(again.Reason, whole.Reason);
    EXPECT_NE(again.Reason.find("the file ends before its last pixel line"), std::string::npos) << again.Reason;

    // A bitmap stored bottom line first misses its top line.
    const std::string bottom = File("shrinking-bottom.bmp");
    WriteFile(bottom, ReadFile(File("bottom.bmp")));
    OpenedStrips up = OpenStrips(Request(bottom));
    ASSERT_EQ(up.Status, OpenStatus::Opened) << up.Reason;
    std::filesystem::resize_file(bottom, std::filesystem::file_size(bottom) - 1);
    EXPECT_TRUE(Strip(*up.Reader, 1, kLines - 1));
    EXPECT_FALSE(Strip(*up.Reader, 0, 1, &why));
    EXPECT_EQ(why, "the file ends before its last pixel line");

    // Lines longer than the reader's buffer, read one at a time: cut in the
    // last one's padding, the file is still cut short.
    const std::string wide = File("shrinking-wide.bmp");
    WriteFile(wide, ReadFile(File("wide.bmp")));
    OpenedStrips wideStrips = OpenStrips(Request(wide));
    ASSERT_EQ(wideStrips.Status, OpenStatus::Opened) << wideStrips.Reason;
    std::filesystem::resize_file(wide, std::filesystem::file_size(wide) - 1);
    EXPECT_TRUE(Strip(*wideStrips.Reader, 1, 2));
    EXPECT_FALSE(Strip(*wideStrips.Reader, 0, 3, &why));
    EXPECT_EQ(why, "the file ends before its last pixel line");
    EXPECT_EQ(OpenStrips(Request(wide)).Reason, OpenRaster(Request(wide)).Reason);
}

TEST_F(StripReaderTest, ACutOrDamagedGeoTiffFailsTheStripsThatReachTheDamage)
{
    const std::string original = File("tiled.tif");
    // The intact image, against which the strips outside the damage are compared.
    const OpenedRaster reference = OpenRaster(Request(original));
    ASSERT_EQ(reference.Status, OpenStatus::Opened);

    // The second row of blocks damaged: lines 64 to 127.
    const std::string damaged = File("damaged.tif");
    uint64_t offset = 0;
    {
        GDALDatasetUniquePtr ds(GDALDataset::Open(original.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(ds);
        const char* at = ds->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_1_1", "TIFF");
        ASSERT_NE(at, nullptr);
        offset = std::stoull(at);
    }
    Bytes bytes = ReadFile(original);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 64, 0);
    WriteFile(damaged, bytes);

    // Cut in its pixels: the header still reads, the last blocks are missing.
    const std::string cut = File("cut.tif");
    {
        Bytes whole = ReadFile(File("stripped.tif"));
        GDALDatasetUniquePtr ds(GDALDataset::Open(File("stripped.tif").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(ds);
        const char* at = ds->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_0_15", "TIFF");
        ASSERT_NE(at, nullptr);
        whole.resize(std::stoull(at) + 10);
        WriteFile(cut, whole);
    }
    const OpenedRaster stripped = OpenRaster(Request(File("stripped.tif")));
    ASSERT_EQ(stripped.Status, OpenStatus::Opened);

    // `intact` only refers to an image, so the opened rasters above have to live as long as this
    // list.
    const struct {
        std::string path;
        const Raster& intact;
        int64_t firstBad, endBad;  // the lines whose strips must fail
    } files[] = {{damaged, reference.Image, 64, 128}, {cut, stripped.Image, 150, kLines}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        // The whole image cannot be had from either file, while the strip reader opens both, as
        // their headers are sound, and fails only where the damage lies.
        const OpenedRaster whole = OpenRaster(Request(f.path));
        EXPECT_EQ(whole.Refusal, OpenRefusal::ReadFailed);
        OpenedStrips opened = OpenStrips(Request(f.path));
        ASSERT_EQ(opened.Status, OpenStatus::Opened) << opened.Reason;
        StripReader& reader = *opened.Reader;
        // One reader goes through the whole file, so lines after the damage must still read once a
        // strip has failed.
        for (int64_t first = 0; first < reader.Lines(); first += 10) {
            const int64_t count = std::min<int64_t>(10, reader.Lines() - first);
            std::string why;
            const std::optional<Bytes> strip = Strip(reader, first, count, &why);
            if (first + count <= f.firstBad || first >= f.endBad) {
                ASSERT_TRUE(strip) << "lines from " << first << ": " << why;
                EXPECT_EQ(*strip, LinesOf(f.intact, first, count)) << "lines from " << first;
            } else {
                EXPECT_FALSE(strip) << "lines from " << first;
                EXPECT_NE(why.find("the pixels cannot be read; the file may be damaged or cut short (GDAL: "),
                          std::string::npos)
                    << why;
            }
        }
    }
}

TEST_F(StripReaderTest, ACutJpegFailsEveryStripFromTheCutOn)
{
    const std::string cut = File("cut.jpg");
    Bytes bytes = ReadFile(File("image.jpg"));
    // Half the file is kept, so this leaves more than 4096 bytes, meant to hold the header and
    // some lines.
    ASSERT_GT(bytes.size(), 8192u);
    bytes.resize(bytes.size() / 2);
    WriteFile(cut, bytes);
    const OpenedRaster intact = OpenRaster(Request(File("image.jpg")));
    ASSERT_EQ(intact.Status, OpenStatus::Opened);
    EXPECT_EQ(OpenRaster(Request(cut)).Refusal, OpenRefusal::ReadFailed);

    OpenedStrips opened = OpenStrips(Request(cut));
    ASSERT_EQ(opened.Status, OpenStatus::Opened) << opened.Reason;
    StripReader& reader = *opened.Reader;
    // The line where the cut shows depends on how the file was compressed, so it is found by
    // reading and not written down here.
    std::optional<int64_t> firstFailed;
    for (int64_t first = 0; first < reader.Lines(); first += 10) {
        const int64_t count = std::min<int64_t>(10, reader.Lines() - first);
        std::string why;
        const std::optional<Bytes> strip = Strip(reader, first, count, &why);
        if (strip) {
            // The decoder that met the cut fills the rest with grey: never given as pixels.
            EXPECT_FALSE(firstFailed) << "lines from " << first << " read after the cut at " << *firstFailed;
            EXPECT_EQ(*strip, LinesOf(intact.Image, first, count)) << "lines from " << first;
        } else {
            // Keeps the earliest failure: later ones leave it as it is.
            firstFailed = firstFailed.value_or(first);
            EXPECT_NE(why.find("the pixels cannot be read; the file may be damaged or cut short (GDAL: "),
                      std::string::npos)
                << why;
        }
    }
    // The cut must show somewhere, but not in the first strip; otherwise the loop would have
    // proved nothing about one side of it.
    ASSERT_TRUE(firstFailed);
    EXPECT_GT(*firstFailed, 0);
    // The lines before the cut still read after it.
    const std::optional<Bytes> again = Strip(reader, 0, 10);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, LinesOf(intact.Image, 0, 10));
}

namespace {

// A file of `size` bytes that holds `tail` at its end and nothing on disk before it.
void Sparse(const std::string& path, int64_t size, const Bytes& tail)
{
    // Emptied on opening, so that everything before the tail is a hole.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Extending a file this way leaves a hole that reads as zeros, so files of 2.5 x 10^9 bytes
    // take hardly any disk space where the file system supports holes.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    // Placed to end exactly at `size`. A short write fails the check as well as an error does.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<int64_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

}  // namespace

TEST(StripReaderSizes, ASizeBeyondTheWholeImageCapIsReadOnlyWithAnySize)
{
    TempDir dir;
    constexpr int32_t kSide = 50000;  // 2.5 x 10^9 samples
    // Guards the premise: should the cap ever be raised past this size, the test would no longer
    // try anything beyond it.
    ASSERT_GT(int64_t{kSide} * kSide, kMaxImageSamples);
    // Three lines of one byte a sample, random so that they stand out from the zeros around them.
    const Bytes tail = RandomBytes(3 * kSide, 21);

    Sparse(dir.File("huge.raw"), int64_t{kSide} * kSide, tail);
    // Ten bytes described as 50000 x 50000. The lines tested lie far past the end of the file and
    // are expected as zeros.
    WriteFile(dir.File("described.raw"), Bytes(10, 1));
    WriteFile(dir.File("described.txt"), std::to_string(kSide) + " " + std::to_string(kSide) + "\n");
    // A bitmap stored bottom line first: its last three lines come first.
    Bytes header = MakeBmp({.width = kSide, .height = kSide}, {});
    // Reversing everything turns round the order of the lines and also the samples within each;
    // the loop below puts the samples back. Lines A, B, C end up as C, B, A, each readable from
    // the left. 50000 is a multiple of 4, so no padding is needed.
    Bytes bottom(tail.rbegin(), tail.rend());
    for (int k = 0; k < 3; ++k)
        std::reverse(bottom.begin() + k * kSide, bottom.begin() + (k + 1) * kSide);
    header.insert(header.end(), bottom.begin(), bottom.end());
    const std::string bitmap = dir.File("huge.bmp");
    // The headers and palette take 1078 bytes. This call only gives the file its full length; its
    // contents go in at the front below.
    Sparse(bitmap, 1078 + int64_t{kSide} * kSide, {0});
    {
        // Opened without O_TRUNC, which would throw away the length just set.
        const int fd = ::open(bitmap.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
        ::close(fd);
    }
    // Blocks that are never written take no space in a sparse GeoTIFF and read as zeros.
    ASSERT_TRUE(
        MakeGdalTiff(dir.File("huge.tif"),
                     {.columns = kSide, .lines = kSide, .options = {"TILED=YES", "SPARSE_OK=TRUE"}, .fill = false}));

    // Each case is refused at its own point, so the refusal differs: the size given, the
    // descriptor, the bitmap's header or the band.
    const struct {
        std::string path;
        std::optional<RasterSize> size;
        OpenRefusal refusal;  // without AnySize
        const char* reason;
        std::optional<Bytes> lastLines;  // the last three; none: zeros
    } cases[] = {
        {dir.File("huge.raw"), RasterSize{kSide, kSide}, OpenRefusal::SizeNotUsable, "at most 2147483648 samples",
         tail},
        {dir.File("described.raw"), std::nullopt, OpenRefusal::InvalidDescriptor,
         "more than the 2147483648 samples an image may have", std::nullopt},
        {bitmap, std::nullopt, OpenRefusal::ReadFailed, "the image is too large: 50000 x 50000 pixels", tail},
        {dir.File("huge.tif"), std::nullopt, OpenRefusal::BandRefused, "the image is too large: 50000 x 50000",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        OpenRequest request = Request(c.path);
        request.Size = c.size;
        const OpenedRaster whole = OpenRaster(request);
        EXPECT_EQ(whole.Refusal, c.refusal);
        // Without AnySize the strip reader keeps the same cap and gives the same reason.
        const OpenedStrips capped = OpenStrips(request);
        EXPECT_EQ(capped.Status, OpenStatus::Refused);
        EXPECT_EQ(capped.Refusal, c.refusal);
        EXPECT_EQ(capped.Reason, whole.Reason);
        EXPECT_NE(capped.Reason.find(c.reason), std::string::npos) << capped.Reason;

        request.AnySize = true;
        EXPECT_EQ(OpenRaster(request).Refusal, c.refusal);  // the whole image keeps its cap
        OpenedStrips opened = OpenStrips(request);
        ASSERT_EQ(opened.Status, OpenStatus::Opened) << opened.Reason;
        StripReader& reader = *opened.Reader;
        EXPECT_EQ(reader.Lines(), kSide);
        EXPECT_EQ(reader.Columns(), kSide);
        std::string why;
        const std::optional<Bytes> last = Strip(reader, kSide - 3, 3, &why);
        ASSERT_TRUE(last) << why;
        EXPECT_EQ(*last, c.lastLines.value_or(Bytes(3 * kSide, 0)));
        const std::optional<Bytes> middle = Strip(reader, kSide / 2, 1, &why);
        ASSERT_TRUE(middle) << why;
        EXPECT_EQ(*middle, Bytes(kSide, 0));
    }
}

TEST(StripReaderSizes, AnySizeOpensEmptyImagesAsOpenRasterDoesAndRefusesNegativeOnes)
{
    TempDir dir;
    WriteFile(dir.File("scan.raw"), Bytes(6, 1));
    WriteFile(dir.File("empty.raw"), Bytes{});
    // The descriptor names lines first: 0 lines of 5 columns.
    WriteFile(dir.File("empty.txt"), std::string("0 5\n"));
    WriteFile(dir.File("nowidth.bmp"), MakeBmp({.width = 0, .height = 5}, {}));
    // A null reason means the image opens with the lines and columns given. AnySize lifts the
    // upper limit only, so a negative size is still refused.
    const struct {
        std::string path;
        std::optional<RasterSize> size;
        int32_t lines, columns;  // of the image opened
        const char* reason;      // of a refusal
    } cases[] = {
        {dir.File("scan.raw"), RasterSize{0, 3}, 0, 3, nullptr},
        {dir.File("scan.raw"), RasterSize{3, 0}, 3, 0, nullptr},
        {dir.File("empty.raw"), std::nullopt, 0, 5, nullptr},
        {dir.File("nowidth.bmp"), std::nullopt, 5, 0, nullptr},
        {dir.File("scan.raw"), RasterSize{-1, 3}, 0, 0,
         "a size of -1 lines and 3 columns: an image has no negative size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        OpenRequest request = Request(c.path);
        request.Size = c.size;
        request.AnySize = true;
        const OpenedStrips r = OpenStrips(request);
        const OpenedRaster whole = OpenRaster(request);
        // The size is refused before there is an image, so there must be no reader and nothing
        // more to compare.
        if (c.reason) {
            EXPECT_EQ(r.Status, OpenStatus::Refused);
            EXPECT_EQ(r.Refusal, OpenRefusal::SizeNotUsable);
            EXPECT_NE(r.Reason.find(c.reason), std::string::npos) << r.Reason;
            EXPECT_FALSE(r.Reader);
            continue;
        }
        ASSERT_EQ(r.Status, OpenStatus::Opened) << r.Reason;
        // OpenRaster gets the same request and must open the empty image too.
        EXPECT_EQ(whole.Status, OpenStatus::Opened) << whole.Reason;
        EXPECT_EQ(r.Reader->Lines(), c.lines);
        EXPECT_EQ(r.Reader->Columns(), c.columns);
    }
}

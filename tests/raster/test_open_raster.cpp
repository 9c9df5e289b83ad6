// The one opener of the input image: raw files with and without their
// descriptor, bitmaps, rasters through GDAL, by name and by explicit kind,
// with what each front end must answer or be told.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "raster/OpenRaster.h"
#include "tests/raster/FileTestUtil.h"
#include "tests/raster/ForeignTestUtil.h"

namespace {

// Opens small raw files, bitmaps and GDAL rasters through OpenRaster and checks the whole answer:
// status, refusal, kind used, reason, size and samples. The fixture writes the inputs once into a
// folder shared by its tests, and a table of cases sends requests against them, each row stating
// just what differs from a plain successful open. Separate tests cover georeferencing and mosaics,
// which need an explicit permission. The last tests check the rules for names, sizes and file
// lengths directly, without the fixture.
const GeoTransform kGrid = {440720, 60, 0, 3751320, 0, -60};

// Band b of a GDAL fixture of `lines` x `columns`: 40 b + 7 i + j.
Bytes FixtureBand(int band, int lines, int columns)
{
    Bytes b;
    for (int i = 0; i < lines; ++i)
        for (int j = 0; j < columns; ++j)
            b.push_back(static_cast<uint8_t>(40 * band + 7 * i + j));
    return b;
}

// An 8-bit bitmap of `lines` x 4 pixels whose samples, top line first, are KnownSamples.
Bytes GrayBitmap(int lines)
{
    const Bytes top = KnownSamples(lines, 4);
    Bytes stored;  // bottom line first; 4 bytes a line need no padding
    // For 2 lines this copies bytes 4 to 7 and then 0 to 3, since a bitmap of positive height
    // stores its bottom line first.
    for (int i = lines - 1; i >= 0; --i)
        stored.insert(stored.end(), top.begin() + 4 * i, top.begin() + 4 * i + 4);
    return MakeBmp({.width = 4, .height = lines}, stored);
}

Raster Noise(int32_t side)
{
    // Fills a square with scattered but repeatable values. The product is formed in 64 bits, and
    // the cast keeps its bits 24 to 31: samples 0, 1 and 2 become 0, 158 and 60.
    Raster r = AllocateRaster(side, side);
    for (int64_t k = 0; k < r.Size(); ++k)
        r.Data()[k] = static_cast<uint8_t>(k * 2654435761u >> 24);
    return r;
}

// Every kind of input the opener meets, made once in a fresh folder.
class OpenRasterTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. A failing ASSERT leaves this function early,
    // and the files after it are then not written.
    static void SetUpTestSuite()
    {
        // The folder must exist first, because File() goes through this pointer.
        dir_ = new TempDir;
        WriteFile(File("scan.raw"), KnownSamples(2, 3));
        // The descriptor of scan.raw gives lines, then columns, on two lines; the one of short.raw
        // separates them with a space, and both forms are read.
        WriteFile(File("scan.txt"), std::string("2\n3\n"));
        WriteFile(File("bare.raw"), KnownSamples(2, 3));
        WriteFile(File("bad.raw"), KnownSamples(2, 3));
        WriteFile(File("bad.txt"), std::string("lines 4\n"));
        // Holds 4 samples while its descriptor announces 2 x 3 = 6.
        WriteFile(File("short.raw"), KnownSamples(1, 4));
        WriteFile(File("short.txt"), std::string("2 3"));
        WriteFile(File("gray.bmp"), GrayBitmap(2));
        // At 24 bits a line of 2 pixels takes 6 bytes, padded to 8, so two lines need 16. The
        // pixels begin at 54, after headers of 14 and 40 bytes, with no palette between.
        WriteFile(File("colour.bmp"), MakeBmp({.width = 2, .height = 2, .bits = 24, .offset = 54}, Bytes(16, 7)));
        // An 8-bit image of 64 x 64 needs 4096 bytes for its pixels alone, so a file cut to 2000
        // must end inside them.
        Bytes cut = MakeBmp({.width = 64, .height = 64}, Bytes(64 * 64, 1));
        cut.resize(2000);
        WriteFile(File("cut.bmp"), cut);
        ASSERT_TRUE(MakeGdalTiff(File("gray.tif"), {}));
        ASSERT_TRUE(MakeGdalTiff(File("rgb.tif"), {.bands = 3}));
        ASSERT_TRUE(MakeGdalTiff(File("deep.tif"), {.type = GDT_UInt16}));
        ASSERT_TRUE(WriteGeoTiff(File("map.tif"), Noise(3), {kGrid, EpsgWkt(32633), 10.0, {}}, nullptr));
        ASSERT_TRUE(WriteGeoTiff(File("whole.tif"), Noise(300), {}, nullptr));
        // Half of the file still lets the size be read, which the table uses to tell a refusal of
        // the size from a failure to read the pixels.
        Bytes tiff = ReadFile(File("whole.tif"));
        tiff.resize(tiff.size() / 2);
        WriteFile(File("cut.tif"), tiff);
        // The four names send a folder to each of the three kinds of reader; the one without an
        // extension goes to GDAL.
        for (const char* folder : {"folder", "folder.raw", "folder.bmp", "folder.tif"})
            std::filesystem::create_directory(File(folder));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // Valid between the suite's set-up and tear-down, as the pointer is null outside them.
    static std::string File(const std::string& name) { return dir_->File(name); }

    // Static because GoogleTest makes a new fixture object for each test, while the files are
    // shared by all of them.
    static TempDir* dir_;
};

TempDir* OpenRasterTest::dir_ = nullptr;

// One request and the answer it must get. The defaults describe a raw file that opens by name.
// Designated initialisers must follow the order of the fields, so moving a field breaks the rows
// that use it.
struct Case {
    const char* file;
    RasterKind kind = RasterKind::ByName;
    // Without a value the size has to come from the file or its descriptor. A given size wins over
    // the descriptor: scan.raw, described as 2 x 3, opens as 3 x 2.
    std::optional<RasterSize> size = std::nullopt;
    // With 0 no band is chosen: the one-band image opens, while the three-band one answers
    // NeedsBand.
    int32_t band = 0;
    const char* refusedSize = nullptr;  // CheckSize refuses every size with this reason
    OpenStatus status = OpenStatus::Opened;
    OpenRefusal refusal = OpenRefusal::None;
    // Matched as a part of the full reason; the empty default matches every text.
    const char* reason = "";  // what the reason holds
    // The kind the opener settled on, which is reported for refused files as well.
    RasterKind readAs = RasterKind::Raw;
    // Not compared for NeedsSize and ReadFailed, so the values in those rows only inform the
    // reader.
    int32_t lines = 0;  // the size known
    int32_t columns = 0;
    Bytes samples = {};  // when opened
};

}  // namespace

TEST_F(OpenRasterTest, EveryKindOfInputOpensOrSaysWhatItNeeds)
{
    const Bytes scan = KnownSamples(2, 3);
    const Bytes gray = KnownSamples(2, 4);
    Bytes shortScan = KnownSamples(1, 4);
    // The file gives samples 0 to 3 of the 6; the last two are expected as zeros, and the open
    // still counts as a success.
    shortScan.resize(6, 0);  // what the file lacks stays 0
    const Bytes bitmapHead = ReadFile(File("gray.bmp"));
    // Among the sizes given for bare.raw, 0 x 3 opens as an image without samples, -1 x 3 is
    // refused, and 70000 x 70000 is refused because 4900000000 samples exceed the limit of
    // 2147483648.
    const Case cases[] = {
        // Raw files: the size from the descriptor, or given, or asked for.
        {.file = "scan.raw", .lines = 2, .columns = 3, .samples = scan},
        {.file = "scan.raw", .kind = RasterKind::Raw, .lines = 2, .columns = 3, .samples = scan},
        {.file = "scan.raw", .size = RasterSize{3, 2}, .lines = 3, .columns = 2, .samples = scan},
        {.file = "bare.raw", .status = OpenStatus::NeedsSize, .reason = "bare.txt"},
        {.file = "bare.raw", .size = RasterSize{2, 3}, .lines = 2, .columns = 3, .samples = scan},
        {.file = "bare.raw", .size = RasterSize{0, 3}, .lines = 0, .columns = 3},
        {.file = "bare.raw",
         .size = RasterSize{-1, 3},
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::SizeNotUsable,
         .reason = "no negative size",
         .lines = -1,
         .columns = 3},
        {.file = "bare.raw",
         .size = RasterSize{70000, 70000},
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::SizeNotUsable,
         .reason = "at most 2147483648 samples",
         .lines = 70000,
         .columns = 70000},
        {.file = "bad.raw",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::InvalidDescriptor,
         .reason = "does not begin with two whole numbers"},
        {.file = "short.raw", .lines = 2, .columns = 3, .samples = shortScan},
        {.file = "scan.raw",
         .refusedSize = "too large for the output",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::SizeChecked,
         .reason = "too large for the output",
         .lines = 2,
         .columns = 3},
        {.file = "folder.raw",
         .size = RasterSize{1, 1},
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::ReadFailed,
         .reason = "not a regular file",
         .lines = 1,
         .columns = 1},
        // The kind chosen, not the name, decides: a bitmap's first bytes read as raw samples.
        {.file = "gray.bmp",
         .kind = RasterKind::Raw,
         .size = RasterSize{1, 2},
         .lines = 1,
         .columns = 2,
         .samples = {bitmapHead[0], bitmapHead[1]}},
        // Bitmaps.
        {.file = "gray.bmp", .readAs = RasterKind::Bitmap, .lines = 2, .columns = 4, .samples = gray},
        {.file = "gray.bmp",
         .kind = RasterKind::Bitmap,
         .readAs = RasterKind::Bitmap,
         .lines = 2,
         .columns = 4,
         .samples = gray},
        {.file = "colour.bmp",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::NotEightBit,
         .reason = "not an 8-bit bitmap (it has 24 bits per pixel)",
         .readAs = RasterKind::Bitmap,
         .lines = 2,
         .columns = 2},
        {.file = "cut.bmp",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::ReadFailed,
         .reason = "the file ends",
         .readAs = RasterKind::Bitmap},
        {.file = "gray.bmp",
         .refusedSize = "no room",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::SizeChecked,
         .reason = "no room",
         .readAs = RasterKind::Bitmap,
         .lines = 2,
         .columns = 4},
        {.file = "folder.bmp",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::ReadFailed,
         .reason = "not a regular file",
         .readAs = RasterKind::Bitmap},
        // Rasters through GDAL.
        {.file = "gray.tif", .readAs = RasterKind::Other, .lines = 3, .columns = 5, .samples = FixtureBand(1, 3, 5)},
        {.file = "gray.tif",
         .kind = RasterKind::Other,
         .readAs = RasterKind::Other,
         .lines = 3,
         .columns = 5,
         .samples = FixtureBand(1, 3, 5)},
        {.file = "rgb.tif",
         .status = OpenStatus::NeedsBand,
         .reason = "the image has 3 bands: choose the one to analyse",
         .readAs = RasterKind::Other,
         .lines = 3,
         .columns = 5},
        {.file = "rgb.tif",
         .band = 2,
         .readAs = RasterKind::Other,
         .lines = 3,
         .columns = 5,
         .samples = FixtureBand(2, 3, 5)},
        {.file = "rgb.tif",
         .band = 4,
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::BandRefused,
         .reason = "there is no band 4",
         .readAs = RasterKind::Other,
         .lines = 3,
         .columns = 5},
        {.file = "deep.tif",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::BandRefused,
         .reason = "its band holds UInt16 samples (16-bit unsigned integers)",
         .readAs = RasterKind::Other,
         .lines = 3,
         .columns = 5},
        {.file = "cut.tif",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::ReadFailed,
         .reason = "the pixels cannot be read; the file may be damaged or cut short",
         .readAs = RasterKind::Other,
         .lines = 300,
         .columns = 300},
        // The size is checked before any pixel is read: the cut file is not reached.
        {.file = "cut.tif",
         .refusedSize = "no room",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::SizeChecked,
         .reason = "no room",
         .readAs = RasterKind::Other,
         .lines = 300,
         .columns = 300},
        {.file = "folder",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::ReadFailed,
         .readAs = RasterKind::Other},
        {.file = "folder.tif",
         .kind = RasterKind::Other,
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::ReadFailed,
         .readAs = RasterKind::Other},
        {.file = "missing.tif",
         .status = OpenStatus::Refused,
         .refusal = OpenRefusal::ReadFailed,
         .readAs = RasterKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as kind " + std::to_string(static_cast<int>(c.kind)) + ", band " +
                     std::to_string(c.band) +
                     (c.size ? ", size " + std::to_string(c.size->Lines) + "x" + std::to_string(c.size->Columns)
                             : std::string()));
        OpenRequest request;
        request.Path = File(c.file);
        request.Kind = c.kind;
        request.Size = c.size;
        request.Band = c.band;
        // Stays empty unless the opener calls the check, so it shows both that the call was made
        // and which size it was given.
        std::optional<RasterSize> checked;
        // Rows without a refusal text leave CheckSize unset, which the opener must accept.
        if (c.refusedSize)
            request.CheckSize = [&](int32_t lines, int32_t columns, std::string* why) {
                checked = RasterSize{lines, columns};
                *why = c.refusedSize;
                return false;
            };
        const OpenedRaster r = OpenRaster(request);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_EQ(r.Refusal, c.refusal);
        EXPECT_EQ(r.Kind, c.readAs);
        EXPECT_NE(r.Reason.find(c.reason), std::string::npos) << r.Reason;
        // The reason is empty exactly when the image opened; this also catches a missing reason in
        // the rows that expect no particular text.
        EXPECT_EQ(r.Reason.empty(), c.status == OpenStatus::Opened) << r.Reason;
        // With NeedsSize no size is known yet, and a failed read may come before or after the size
        // was found.
        if (c.status != OpenStatus::NeedsSize && c.refusal != OpenRefusal::ReadFailed) {
            EXPECT_EQ(r.Lines, c.lines);
            EXPECT_EQ(r.Columns, c.columns);
        }
        // The check must have seen the real size before refusing. For cut.tif that is 300 x 300,
        // and the refusal shows that it came before the damaged pixels were read.
        if (c.refusedSize) {
            ASSERT_TRUE(checked.has_value());
            EXPECT_EQ(checked->Lines, c.lines);
            EXPECT_EQ(checked->Columns, c.columns);
        }
        // An image comes with Opened and with no other status. The raw file of 0 x 3 counts too,
        // so an image without samples must still test as true.
        EXPECT_EQ(static_cast<bool>(r.Image), c.status == OpenStatus::Opened);
        if (r.Image) {
            EXPECT_EQ(r.Image.Lines(), c.lines);
            EXPECT_EQ(r.Image.Columns(), c.columns);
            EXPECT_EQ(RasterBytes(r.Image), c.samples);
        }
        // The header lists the three bands, so that a caller can offer them for choice.
        if (c.status == OpenStatus::NeedsBand) {
            EXPECT_EQ(r.Header.Bands.size(), 3u);
        }
        // None of the inputs in the table was written with a position, so one reported here would
        // be invented.
        EXPECT_FALSE(r.Place.Transform.has_value());
    }
}

TEST_F(OpenRasterTest, AGeoTiffComesWithWhereItLies)
{
    OpenRequest request;
    request.Path = File("map.tif");
    const OpenedRaster r = OpenRaster(request);
    ASSERT_EQ(r.Status, OpenStatus::Opened) << r.Reason;
    EXPECT_EQ(RasterBytes(r.Image), RasterBytes(Noise(3)));
    EXPECT_EQ(r.Place.Transform, kGrid);
    EXPECT_EQ(ReferenceSystemName(r.Place.ReferenceSystem), "WGS 84 / UTM zone 33N (EPSG:32633)");
    // The value was written as the file's no-data marker and does not alter the samples compared
    // above.
    EXPECT_EQ(r.Place.NoData, 10.0);
}

TEST_F(OpenRasterTest, AVrtMosaicOpensOnlyOnRequest)
{
    // The mosaic has to lie in the shared folder, because it names gray.tif relative to itself.
    // Its size equals that image's 3 lines of 5, so its pixels are those of band 1.
    const std::string vrt = File("mosaic.vrt");
    WriteFile(vrt,
              "<VRTDataset rasterXSize=\"5\" rasterYSize=\"3\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
              "<SimpleSource><SourceFilename relativeToVRT=\"1\">gray.tif</SourceFilename><SourceBand>1"
              "</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>\n");
    OpenRequest request;
    request.Path = vrt;
    // The first request leaves AllowMosaic at its default, which must refuse with the fixed text
    // and not with an error from GDAL.
    OpenedRaster r = OpenRaster(request);
    EXPECT_EQ(r.Refusal, OpenRefusal::ReadFailed);
    EXPECT_EQ(r.Reason, kMosaicNotAllowed);
    // The same request is sent again with just this flag changed, so the flag alone accounts for
    // the different answer.
    request.AllowMosaic = true;
    r = OpenRaster(request);
    ASSERT_EQ(r.Status, OpenStatus::Opened) << r.Reason;
    EXPECT_EQ(RasterBytes(r.Image), FixtureBand(1, 3, 5));
}

TEST(OpenRasterRules, TheKindByName)
{
    // The last extension decides, in either case: a.raw.tif is not raw. A dot in a folder's name
    // does not count, and neither does a name that consists of the extension alone, such as .raw.
    const struct {
        const char* path;
        RasterKind kind;
    } rows[] = {
        {"a.raw", RasterKind::Raw},       {"A.RAW", RasterKind::Raw},       {"dir.bmp/a.Bmp", RasterKind::Bitmap},
        {"a.tif", RasterKind::Other},     {"a.raw.tif", RasterKind::Other}, {"raw", RasterKind::Other},
        {"dir.raw/a", RasterKind::Other}, {".raw", RasterKind::Other},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KindByName(row.path), row.kind) << row.path;
}

TEST(OpenRasterRules, AWindowTakesAtLeastOnePixelAndAtMostTheLargestImage)
{
    // The limit is inclusive: 65536 x 32768 is exactly 2147483648 and passes, one column more does
    // not. Such products overflow 32 bits. A size of 0 is refused here, although OpenRaster opens
    // a raw file of 0 x 3.
    const struct {
        int32_t lines, columns;
        bool usable;
    } rows[] = {{1, 1, true},         {0, 10, false},        {10, 0, false},       {-4, 10, false},
                {65536, 32768, true}, {65536, 32769, false}, {2147483647, 1, true}};
    for (const auto& row : rows) {
        std::string refusal;
        EXPECT_EQ(SizeServed(row.lines, row.columns, &refusal), row.usable) << row.lines << " x " << row.columns;
        if (!row.usable) {
            EXPECT_EQ(refusal, "an image needs at least 1 line and 1 column, and at most 2147483648 samples");
        }
    }
}

TEST(OpenRasterRules, AnRbvBitmapIsLongerThanTwiceItsPixels)
{
    TempDir dir;
    const std::string path = dir.File("a.bmp");
    // The file is all zeros and has no bitmap signature, so the answers below come from its length
    // and the given size.
    WriteFile(path, Bytes(2102, 0));
    // The length must be strictly greater than twice the pixels: 1050 x 1 gives 2100 and passes,
    // 1051 x 1 gives 2102 and fails, and 32 x 33 gives 2112 and fails.
    const struct {
        int32_t lines, columns;
        bool rbv;
    } rows[] = {{32, 32, true}, {32, 33, false}, {1051, 1, false}, {1050, 1, true}, {0, 0, true}};
    for (const auto& row : rows)
        EXPECT_EQ(RbvBitmap(path, row.lines, row.columns), row.rbv) << row.lines << " x " << row.columns;
    // With 0 x 0 any existing file that is not empty would pass, so the refusal here comes from
    // the file being absent.
    EXPECT_FALSE(RbvBitmap(dir.File("missing.bmp"), 0, 0));
}

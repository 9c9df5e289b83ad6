// densimap-cli density on rasters read through GDAL and into GeoTIFF and PNG
// files: the same density as from the same array given as .raw, the input's
// grid carried over, the palette, the refusals, and the output size check.

#include "tests/cli/CliTestSupport.h"

#include "raster/ForeignRaster.h"
#include "raster/Image_Tools.h"
#include "tests/raster/ForeignTestUtil.h"

namespace {

// Lines and columns differ, so an exchange of the two shows up, and 41 is no multiple of 4, so
// bitmap rows need padding. The tests repeat both numbers as text, in --size 23x41 and in the
// expected descriptor, which must change with them.
constexpr int kLines = 23, kColumns = 41;

Bytes Known() { return KnownSamples(kLines, kColumns); }

// Lines come before columns here, but AllocateRaster takes the columns first. The copy runs for
// the length of samples, which therefore must not exceed lines times columns.
Raster RasterOf(const Bytes& samples, int lines = kLines, int columns = kColumns)
{
    Raster r = AllocateRaster(columns, lines);
    std::copy(samples.begin(), samples.end(), r.Data());
    return r;
}

// The fractions in the origin and the pixel size would reveal a grid rounded to whole numbers on
// its way.
const GeoTransform kUtmGrid = {440720.5, 60.25, 0.0, 3751320.0, 0.0, -60.25};

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Opens `path` with GDAL and copies it as `to` in the format of `driver`.
bool CopyWithGdal(const std::string& path, const std::string& to, const char* driver)
{
    GDALAllRegister();
    GDALDatasetUniquePtr from(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    GDALDriver* d = GetGDALDriverManager()->GetDriverByName(driver);
    if (!from || !d)
        return false;
    // FALSE asks for a copy that need not be strict: the driver may drop what its format cannot
    // hold instead of failing. The new file is complete once copy is closed at the return.
    GDALDatasetUniquePtr copy(d->CreateCopy(to.c_str(), from.get(), FALSE, nullptr, nullptr, nullptr));
    return copy != nullptr;
}

class CliRasters : public Cli {
protected:
    std::string File(const std::string& name) const { return (dir_ / name).string(); }

    // The known array as in.raw with its descriptor, and its density with
    // `options` as the reference every other input must give.
    std::string Reference(const std::string& options)
    {
        // These files stay in the folder, and some tests name in.raw as an input of their own, so
        // they have to call Reference first.
        WriteAll(dir_ / "in.raw", Str(Known()));
        WriteAll(dir_ / "in.txt", std::to_string(kLines) + "\n" + std::to_string(kColumns) + "\n");
        const Outcome r = Exec("density in.raw reference.raw " + options);
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadAll(dir_ / "reference.raw");
    }
};

const char* const kOptions = "--min 60 --max 180 --circle 3";

}  // namespace

TEST_F(CliRasters, EveryReadableInputGivesTheDensityOfItsArray)
{
    const std::string expected = Reference(kOptions);
    // A reference of the wrong size would make every comparison below meaningless, so the test
    // stops here unless it has 943 bytes.
    ASSERT_EQ(expected.size(), size_t{kLines} * kColumns);
    const Raster known = RasterOf(Known());
    // The 3 declared here would be left out of the windows by default; the map.tif row needs
    // --nodata none to match the raw array.
    ASSERT_TRUE(WriteGeoTiff(File("map.tif"), known, {kUtmGrid, EpsgWkt(32633), 3.0, {}}, nullptr));
    ASSERT_TRUE(WritePng(File("gray.png"), known, nullptr));
    // With a different colour for each entry, samples turned into colours could not pass for the
    // indices.
    const Palette colours = PaletteOf(DistinctColours());
    ASSERT_TRUE(WritePng(File("indexed.png"), known, &colours));
    WriteFile(File("scan.pgm"), Pgm(kColumns, kLines, Known()));
    // Band b, line i, column j holds 40 b + 7 i + j: band 2 as the array of its own .raw.
    ASSERT_TRUE(MakeGdalTiff(File("bands.tif"), {.bands = 3, .columns = kColumns, .lines = kLines}));
    Bytes band2;
    for (int i = 0; i < kLines; ++i)
        for (int j = 0; j < kColumns; ++j)
            band2.push_back(static_cast<uint8_t>(80 + 7 * i + j));
    WriteAll(dir_ / "band2.raw", Str(band2));
    // band2.raw has no descriptor beside it, so the size is given on the command line, lines
    // first.
    ASSERT_EQ(Exec(std::string("density band2.raw band2-ref.raw --size 23x41 ") + kOptions).status, 0);

    const struct {
        std::string input;
        std::string more;  // options beyond kOptions
        std::string expected;
    } cases[] = {
        // Its NoData (3) counted as a gray value, as the other inputs count theirs.
        {"map.tif", "--nodata none", expected},
        {"gray.png", "", expected},
        {"indexed.png", "", expected},  // the indices, not their colours
        {"scan.pgm", "", expected},
        {"bands.tif", "--band 2", ReadAll(dir_ / "band2-ref.raw")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Outcome r = Exec("density " + c.input + " out.raw " + kOptions + " " + c.more);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(ReadAll(dir_ / "out.raw"), c.expected);
        EXPECT_EQ(ReadAll(dir_ / "out.txt"), "23\n41\n1\n0\n255\n");
    }
}

TEST_F(CliRasters, AGeoTiffOutputLiesOnTheInputsGrid)
{
    const std::string expected = Reference(kOptions);
    ASSERT_TRUE(WriteGeoTiff(File("map.tif"), RasterOf(Known()), {kUtmGrid, EpsgWkt(32633), 3.0, {}}, nullptr));
    // An empty transform, system or noData means that the output must not carry one, as for
    // in.raw, which has no grid to pass on. The row with out.TIFF shows that the suffix counts in
    // capitals too.
    const struct {
        std::string input, output, more;
        std::optional<GeoTransform> transform;
        std::string system;  // the reference system's name; empty for none
        std::optional<double> noData;
    } cases[] = {
        // The input's NoData counted as a gray value: the result's shares get one only when asked.
        {"map.tif", "out.tif", "--nodata none", kUtmGrid, "WGS 84 / UTM zone 33N (EPSG:32633)", std::nullopt},
        {"map.tif", "out.TIFF", "--nodata none --nodata-out 0", kUtmGrid, "WGS 84 / UTM zone 33N (EPSG:32633)", 0.0},
        {"map.tif", "out.tif", "--nodata none --nodata-out 255", kUtmGrid, "WGS 84 / UTM zone 33N (EPSG:32633)", 255.0},
        {"in.raw", "plain.tif", "", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " to " + c.output + " " + c.more);
        const Outcome r = Exec("density " + c.input + " " + c.output + " " + kOptions + " " + c.more);
        ASSERT_EQ(r.status, 0) << r.err;
        // --nodata none keeps the run silent about the 3 that map.tif declares, and a .tif output
        // loses no grid, so nothing may be printed.
        EXPECT_EQ(r.err, "");
        const ReadBack back = ReadForeign(File(c.output));
        ASSERT_TRUE(back.raster) << back.why;
        // The same bytes are expected in every row, so --nodata-out only adds a declaration here:
        // shares of 0 stay as they are even when 0 is declared as NoData.
        EXPECT_EQ(Str(RasterBytes(back.raster)), expected);
        EXPECT_EQ(back.place.Transform, c.transform);
        EXPECT_EQ(ReferenceSystemName(back.place.ReferenceSystem), c.system);
        EXPECT_EQ(back.place.NoData, c.noData);

        ForeignHeader header;
        ASSERT_TRUE(ReadForeignHeader(File(c.output), header));
        EXPECT_EQ(header.Driver, "GTiff");
        GDALDatasetUniquePtr ds(GDALDataset::Open(File(c.output).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(ds);
        // The string belongs to ds and is compared while the dataset is still open. EXPECT_STREQ
        // accepts a null pointer, so a file without compression fails the check instead of
        // crashing it.
        const char* compression = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
        EXPECT_STREQ(compression, "DEFLATE");
        int blockColumns = 0, blockLines = 0;
        ds->GetRasterBand(1)->GetBlockSize(&blockColumns, &blockLines);
        EXPECT_EQ(blockColumns, 256);  // tiled: square blocks, not strips of lines
        EXPECT_EQ(blockLines, 256);
    }
}

TEST_F(CliRasters, PngAndGeoTiffOutputsGrayOrWithThePaletteOfTheBitmap)
{
    // One reference serves all the options below, because a palette may change the colours shown
    // but not the samples stored.
    const std::string expected = Reference(kOptions);
    for (const char* more : {"", "--palette 2", "--palette 4 --smooth"}) {
        SCOPED_TRACE(more);
        ASSERT_EQ(Exec(std::string("density in.raw out.bmp ") + kOptions + " " + more).status, 0);
        const std::string bmp = ReadAll(dir_ / "out.bmp");
        // 1078 bytes are 14 and 40 of headers plus 256 palette entries of 4. The check also covers
        // the indexing below, which reaches at most 54 + 4 * 255 + 2 = 1076.
        ASSERT_GE(bmp.size(), 1078u);
        for (const char* output : {"out.png", "out.tif"}) {
            SCOPED_TRACE(output);
            const Outcome r = Exec(std::string("density in.raw ") + output + " " + kOptions + " " + more);
            ASSERT_EQ(r.status, 0) << r.err;
            const ReadBack back = ReadForeign(File(output));
            ASSERT_TRUE(back.raster) << back.why;
            EXPECT_EQ(Str(RasterBytes(back.raster)), expected);
            const std::vector<uint8_t> palette = GdalPalette(File(output));
            if (*more == '\0') {
                EXPECT_TRUE(palette.empty());  // gray
                continue;
            }
            // Entry e of the bitmap's palette is blue, green, red, 0.
            ASSERT_EQ(palette.size(), 768u);
            // The file keeps red, green, blue, so 2 - k turns the order round. For entry 1, red is
            // palette[3] against bmp[60] and blue is palette[5] against bmp[58]. The cast makes up
            // for char possibly being signed.
            for (size_t e = 0; e < 256; ++e)
                for (size_t k = 0; k < 3; ++k)
                    ASSERT_EQ(palette[3 * e + k], static_cast<uint8_t>(bmp[54 + 4 * e + 2 - k])) << e;
        }
    }
}

TEST_F(CliRasters, RefusedInputsExitWithOneAndTouchNoFile)
{
    // Used only by the histogram and graytones runs at the end, not by the table of density cases.
    ASSERT_TRUE(MakeGdalTiff(File("deep.tif"), {.type = GDT_UInt16}));
    ASSERT_TRUE(MakeGdalTiff(File("float.tif"), {.type = GDT_Float32}));
    ASSERT_TRUE(MakeGdalTiff(File("rgb.tif"), {.bands = 3}));
    ASSERT_TRUE(CopyWithGdal(File("rgb.tif"), File("rgb.png"), "PNG"));
    fs::remove(dir_ / "rgb.tif");
    {
        // Random samples: the compressed tiles fill the file, so half of it misses pixels.
        Raster noise = AllocateRaster(300, 300);
        // The seed is fixed and the generator's sequence is laid down by the standard, so the
        // samples are the same in every run.
        std::mt19937 random(7);
        for (int64_t k = 0; k < noise.Size(); ++k)
            noise.Data()[k] = static_cast<uint8_t>(random());
        ASSERT_TRUE(WriteGeoTiff(File("whole.tif"), noise, {}, nullptr));
        std::string bytes = ReadAll(dir_ / "whole.tif");
        // The first half still has to hold enough for the file to be opened as a GeoTIFF: the
        // message expected for it is about unreadable pixels, not about an unknown format.
        bytes.resize(bytes.size() / 2);
        WriteAll(dir_ / "cut.tif", bytes);
        fs::remove(dir_ / "whole.tif");
    }
    WriteAll(dir_ / "notes.txt", "words, not pixels\n");
    // The length is passed because the text has a zero byte in it: built from the pointer alone,
    // the string would end after \"II*\" and the file would not begin with the four bytes of a
    // TIFF.
    WriteAll(dir_ / "words.tif", std::string("II*\0 is how a TIFF begins, but this is text\n", 45));
    // Nobody writes to this pipe, so a run that opened it in the ordinary way for reading would
    // hang instead of refusing it.
    ASSERT_EQ(mkfifo((dir_ / "pipe.tif").c_str(), 0600), 0);
    ASSERT_TRUE(WritePng(File("gray.png"), RasterOf(Known()), nullptr));
    // Both outputs exist beforehand, so a refused run that had already opened its output for
    // writing would be noticed by the lost content.
    WriteAll(dir_ / "out.tif", "old");
    WriteAll(dir_ / "out.png", "old");

    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"float.tif out.png", "float.tif: its band holds Float32 samples (32-bit floating point)"},
        {"rgb.png out.tif", "rgb.png: the image has 3 bands: choose the one to analyse with --band N (1 to 3)"},
        {"rgb.png out.tif --band 4", "rgb.png: the image has 3 bands: there is no band 4"},
        {"cut.tif out.tif", "cut.tif: the pixels cannot be read; the file may be damaged or cut short (GDAL: "},
        {"notes.txt out.tif", "notes.txt: the file is not an image in a format that can be read"},
        {"words.tif out.png", "words.tif: the file is not an image in a format that can be read (GDAL: "},
        {"missing.png out.tif", "missing.png: the file cannot be opened (No such file or directory)"},
        {"pipe.tif out.tif", "pipe.tif: the file cannot be read as an image: it is not a regular file"},
        {"gray.png no/such/folder/out.tif", "cannot create no/such/folder/out.tif (No such file or directory)"},
        {"gray.png no/such/folder/out.png", "cannot create no/such/folder/out.png (No such file or directory)"},
    };
    const std::vector<std::string> before = Files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Exec("density " + c.args + " " + kOptions);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        // rfind with position 0 succeeds only at the very start, so this is a test for a prefix.
        // What follows, such as GDAL's own words after \"(GDAL: \", is left open.
        EXPECT_EQ(r.err.rfind("densimap-cli: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(ReadAll(dir_ / "out.tif"), "old");
        EXPECT_EQ(ReadAll(dir_ / "out.png"), "old");
    }
    // The density analyses 16-bit bands; the counts of gray values keep to 8-bit ones.
    for (const char* command : {"histogram deep.tif", "graytones deep.tif"}) {
        SCOPED_TRACE(command);
        const Outcome r = Exec(command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("densimap-cli: deep.tif: its band holds UInt16 samples (16-bit unsigned integers); only "
                              "bands of 8-bit unsigned samples can be analysed",
                              0),
                  0u)
            << r.err;
    }
}

TEST_F(CliRasters, WhatTheOutputCannotHoldIsRefusedBeforeTheWork)
{
    // 2^31 - 1 lines of 0 columns in a tiny bitmap.
    std::string empty = "BM";
    // In order: file size, reserved, offset of the pixels, header size, width and height, each
    // written with the low byte first. 1078 is 0x436 and becomes the bytes 36 04 00 00 in
    // hexadecimal.
    for (uint32_t v : {1078u, 0u, 1078u, 40u, 0u, 2147483647u})
        for (int k = 0; k < 4; ++k)
            empty += static_cast<char>(v >> (8 * k) & 255);
    // One plane and 8 bits per pixel, as \10 is octal; the length 4 keeps the zero bytes. Then
    // come the remaining 24 bytes of the header and 1024 of palette: 2 + 24 + 4 + 24 + 1024 =
    // 1078, the size and offset stated above, with no pixels after them.
    empty += std::string("\1\0\10\0", 4) + std::string(24 + 1024, '\0');
    WriteAll(dir_ / "empty.bmp", empty);
    // A line of a million and one columns, its pixels never stored.
    ASSERT_TRUE(
        MakeGdalTiff(File("long.tif"), {.columns = 1000001, .lines = 1, .options = {"SPARSE_OK=TRUE"}, .fill = false}));
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"empty.bmp e.tif", "e.tif: a GeoTIFF cannot hold an image without pixels (2147483647 lines of 0 columns)"},
        {"empty.bmp e.png", "e.png: a PNG cannot hold an image without pixels"},
        // The raw file is not there: the size alone is refused.
        {"missing.raw tall.png --size 1000001x3",
         "tall.png: a PNG cannot hold 1000001 lines of 3 columns (it may have at most 1000000 lines and as many "
         "columns); write a .tif output instead"},
        {"long.tif long.png", "long.png: a PNG cannot hold 1 line of 1000001 columns"},
    };
    const std::vector<std::string> before = Files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Exec("density " + c.args + " --min 1 --max 255 --square 1");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("densimap-cli: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(Files(), before);
    }
    // A million columns fit.
    ASSERT_TRUE(MakeGdalTiff(File("wide.tif"), {.columns = 1000000, .lines = 2, .fill = false}));
    // Exactly the limit named in the message above, so a check that refused 1000000 along with
    // 1000001 would fail here.
    const Outcome r = Exec("density wide.tif wide.png --min 1 --max 255 --square 1");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CliRasters, AGridLostOnTheWayIsNoted)
{
    // Called for the in.raw it leaves behind, which the last row reads; the returned bytes are not
    // needed.
    Reference(kOptions);
    // No NoData is declared in these files, because a message about it would add to the error
    // output, which is compared whole below. placed.tif has only a transform and named.tif only a
    // reference system: either one alone counts as a grid that can be lost.
    ASSERT_TRUE(
        WriteGeoTiff(File("map.tif"), RasterOf(Known()), {kUtmGrid, EpsgWkt(32633), std::nullopt, {}}, nullptr));
    ASSERT_TRUE(WriteGeoTiff(File("placed.tif"), RasterOf(Known()), {kUtmGrid, "", std::nullopt, {}}, nullptr));
    ASSERT_TRUE(
        WriteGeoTiff(File("named.tif"), RasterOf(Known()), {std::nullopt, EpsgWkt(32633), std::nullopt, {}}, nullptr));
    ASSERT_TRUE(WritePng(File("gray.png"), RasterOf(Known()), nullptr));
    const struct {
        std::string input, output;
        bool noted;
    } cases[] = {
        {"map.tif", "out.raw", true},    {"map.tif", "out.bmp", true},   {"map.tif", "out.png", true},
        {"placed.tif", "out.bmp", true}, {"named.tif", "out.bmp", true}, {"map.tif", "out.tif", false},
        {"gray.png", "out.bmp", false},  {"in.raw", "out.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " to " + c.output);
        const Outcome r = Exec("density " + c.input + " " + c.output + " " + kOptions + " --quiet");
        EXPECT_EQ(r.status, 0) << r.err;
        // The note has to appear although --quiet is given, and the rows without a note demand
        // complete silence.
        EXPECT_EQ(r.err, c.noted ? "densimap-cli: note: " + c.output +
                                       " carries no georeferencing, so the input's map grid is lost; write a .tif "
                                       "output to keep it\n"
                                 : "");
        EXPECT_TRUE(fs::exists(dir_ / c.output));
    }
}

TEST_F(CliRasters, AMosaicOfTilesOnlyWithAllowVrtAndOnlyOfImageFiles)
{
    // The known array cut into a left and a right tile, joined again by a VRT.
    const std::string expected = Reference(kOptions);
    const Bytes known = Known();
    const int left = 20;
    Bytes a, b;
    // Going line by line keeps each tile in the order of a raster: of every line, columns 0 to 19
    // go to a and 20 to 40 to b.
    for (int i = 0; i < kLines; ++i)
        for (int j = 0; j < kColumns; ++j)
            (j < left ? a : b).push_back(known[static_cast<size_t>(i * kColumns + j)]);
    ASSERT_TRUE(WriteGeoTiff(File("a.tif"), RasterOf(a, kLines, left), {}, nullptr));
    ASSERT_TRUE(WriteGeoTiff(File("b.tif"), RasterOf(b, kLines, kColumns - left), {}, nullptr));
    // Takes the whole tile from its own corner and places it x columns to the right. relativeToVRT
    // makes a bare name count from the folder of the VRT, so a.tif is found beside it.
    const auto source = [](const std::string& file, int x, int columns) {
        const std::string size = "xSize=\"" + std::to_string(columns) + "\" ySize=\"" + std::to_string(kLines) + "\"";
        return "<SimpleSource><SourceFilename relativeToVRT=\"1\">" + file +
               "</SourceFilename><SourceBand>1</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" " + size +
               "/><DstRect xOff=\"" + std::to_string(x) + "\" yOff=\"0\" " + size + "/></SimpleSource>";
    };
    const auto mosaic = [&](const std::string& second) {
        return "<VRTDataset rasterXSize=\"" + std::to_string(kColumns) + "\" rasterYSize=\"" + std::to_string(kLines) +
               "\"><VRTRasterBand dataType=\"Byte\" band=\"1\">" + source("a.tif", 0, left) +
               source(second, left, kColumns - left) + "</VRTRasterBand></VRTDataset>\n";
    };
    WriteAll(dir_ / "tiles.vrt", mosaic("b.tif"));
    WriteAll(dir_ / "device.vrt", mosaic("/dev/zero"));

    const Outcome joined = Exec(std::string("density tiles.vrt out.raw --allow-vrt ") + kOptions);
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(ReadAll(dir_ / "out.raw"), expected);
    // The outputs of the successful run go before the listing is taken; otherwise a refused run
    // that wrote the same names would not change the list.
    fs::remove(dir_ / "out.raw");
    fs::remove(dir_ / "out.txt");

    const std::vector<std::string> before = Files();
    // The first four rows show that every command refuses a VRT unless asked. The last two show
    // that --allow-vrt lifts only that refusal: a source that is a device is still turned down,
    // and by name.
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {std::string("density tiles.vrt out.raw ") + kOptions,
         "tiles.vrt: not a raster format this program opens: the file is a VRT mosaic (a dataset XML naming other "
         "files), which is opened only on request; give --allow-vrt to open it"},
        {"histogram tiles.vrt", "tiles.vrt: not a raster format this program opens: the file is a VRT mosaic"},
        {"graytones tiles.vrt", "tiles.vrt: not a raster format this program opens: the file is a VRT mosaic"},
        {"info tiles.vrt", "tiles.vrt: not a raster format this program opens: the file is a VRT mosaic"},
        {std::string("density device.vrt out.raw --allow-vrt ") + kOptions,
         "device.vrt: the mosaic's source '/dev/zero' is not a regular file (a device)"},
        {"histogram device.vrt --allow-vrt", "device.vrt: the mosaic's source '/dev/zero' is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Exec(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.rfind("densimap-cli: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(Files(), before);
    }
    const Outcome counted = Exec("histogram tiles.vrt --allow-vrt");
    EXPECT_EQ(counted.status, 0) << counted.err;
}

TEST_F(CliRasters, ADatasetXmlNamingAPipeNeverWaitsOnIt)
{
    // A named pipe that nobody writes: a read of it would wait for ever.
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // The full path is written into both XML files, since they do not mark the name as relative to
    // their own folder.
    const std::string pipe = (dir_ / "pipe").string();
    // The suffix says TIFF but the content is dataset XML, and the expected message calls it a VRT
    // mosaic, so the content has to decide. With --allow-vrt the raw band itself is refused,
    // before its pipe is read.
    WriteAll(dir_ / "raw.tif",
             "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" "
             "band=\"1\" subClass=\"VRTRawRasterBand\"><SourceFilename>" +
                 pipe + "</SourceFilename></VRTRasterBand></VRTDataset>\n");
    WriteAll(dir_ / "tiles.vrt",
             "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" "
             "band=\"1\"><SimpleSource><SourceFilename>" +
                 pipe + "</SourceFilename></SimpleSource></VRTRasterBand></VRTDataset>\n");
    const std::vector<std::string> before = Files();
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"histogram raw.tif", "raw.tif: not a raster format this program opens: the file is a VRT mosaic"},
        {"histogram raw.tif --allow-vrt", "raw.tif: the mosaic holds a VRTRawRasterBand"},
        {"density tiles.vrt out.raw --allow-vrt --min 1 --max 2 --square 1",
         "tiles.vrt: the mosaic's source '" + pipe + "' is not a regular file (a named pipe)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Exec(c.args);  // a run that waited would end by the helper's time limit, 124
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("densimap-cli: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(Files(), before);
    }
}

// The foreign-raster module: our GeoTIFF and PNG files read back with their
// grid, palette and NoData; hand-made and GDAL-made files read or refused with
// their reason; failed writes that leave an existing file as it was.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <optional>

#include "raster/ForeignRaster.h"
#include "tests/raster/FileTestUtil.h"
#include "tests/raster/ForeignTestUtil.h"

namespace {

// 300 lines of 257 columns: more than one 256 x 256 tile each way, the last ones partial.
Raster Pattern(int32_t columns = 257, int32_t lines = 300)
{
    // The sum is cut to a byte, so r[2][3] is 62 + 21 + 6 = 89. The product term makes lines
    // differ by more than a constant shift, which helps to expose tiles that are swapped or
    // misplaced.
    Raster r = AllocateRaster(columns, lines);
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns; ++j)
            r[i][j] = static_cast<uint8_t>(i * 31 + j * 7 + (i * j) % 13);
    return r;
}

// Gives the palette as R, G, B bytes in entry order, the form in which GdalPalette's result is
// compared. The casts keep the low byte of each component.
Bytes TableBytes(const ColorTable& t)
{
    Bytes rgb;
    for (const ColorCell& c : t.Cells)
        rgb.insert(rgb.end(), {uint8_t(c.Red), uint8_t(c.Green), uint8_t(c.Blue)});
    return rgb;
}

// Changes the working folder while it lives.
class InFolder {
public:
    // The old folder is saved in the initializer, before the body leaves it. Declare an InFolder
    // after the TempDir it enters: it is then destroyed first and has left the folder by the time
    // that one goes.
    explicit InFolder(const std::string& folder) : old_(get_current_dir_name())
    {
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~InFolder()
    {
        EXPECT_EQ(::chdir(old_), 0);
        // get_current_dir_name allocates its result with malloc, so it is released with free, and
        // not before chdir has used it.
        std::free(old_);
    }
    // A copy would hold the same pointer and free it a second time.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    char* old_;
};

}  // namespace

// Sends one raster through writer and reader with different sets of grid, reference system, NoData
// and palette, then checks the header, the samples and the side information separately.
TEST(ForeignRaster, GeoTiffsReadBackWithTheirGridReferenceSystemPaletteAndNoData)
{
    TempDir dir;
    const std::string utm = EpsgWkt(32633);
    const ColorTable table = DistinctColours();
    const Palette colours = PaletteOf(table);
    // The order is GDAL's: x origin, x step per column and per line, y origin, y step per column
    // and per line. The negative last value makes lines run south, so the lower edge of 300 lines
    // lies at 3751320 - 18000 = 3733320.
    const GeoTransform north{440720.0, 60.0, 0.0, 3751320.0, 0.0, -60.0};
    // A rotated grid with coefficients that have no short decimal form.
    const GeoTransform rotated{-1234.5678901234567, 0.1, 1.0 / 3, 98765.4321, -2.0 / 7, -0.3};
    struct Case {
        const char* name;
        std::optional<GeoTransform> transform;
        std::string wkt;
        std::optional<double> noData;
        const ColorTable* palette;
    };
    // An absent NoData and a NoData of 0.0 are different cases, and the third row makes sure that
    // zero is not taken for none. A null palette pointer asks for a gray band.
    const std::vector<Case> table2 = {
        {"plain", std::nullopt, "", std::nullopt, nullptr},
        {"utm", north, utm, std::nullopt, nullptr},
        {"rotated, no reference system", rotated, "", 0.0, nullptr},
        {"nodata and palette", north, utm, 255.0, &table},
    };
    const Raster r = Pattern();
    for (const Case& c : table2) {
        SCOPED_TRACE(c.name);
        // The name is the same in each round, so from the second case on the write also replaces
        // an existing file.
        const std::string path = dir.File("out.tif");
        const GeoReference place{c.transform, c.wkt, c.noData, {}};
        std::string why;
        ASSERT_TRUE(WriteGeoTiff(path, r, place, c.palette ? &colours : nullptr, &why)) << why;

        ForeignHeader h;
        ASSERT_TRUE(ReadForeignHeader(path, h, &why)) << why;
        EXPECT_EQ(h.Driver, "GTiff");
        EXPECT_EQ(h.Lines, 300);
        EXPECT_EQ(h.Columns, 257);
        ASSERT_EQ(h.Bands.size(), 1u);
        EXPECT_EQ(h.Bands[0].TypeName, "Byte");
        EXPECT_TRUE(h.Bands[0].EightBit);
        EXPECT_EQ(h.Bands[0].Colour, c.palette ? "Palette" : "Gray");
        EXPECT_EQ(h.Bands[0].PaletteEntries, c.palette ? 256 : 0);
        EXPECT_EQ(h.Bands[0].NoData, c.noData);
        EXPECT_TRUE(BandAnalysable(h, 0, &why)) << why;

        const ReadBack back = ReadForeign(path);
        ASSERT_TRUE(back.raster) << back.why;
        EXPECT_EQ(RasterBytes(back.raster), RasterBytes(r));
        // The comparison is exact, with no tolerance, so coefficients such as 1.0 / 3 must survive
        // the file without rounding.
        EXPECT_EQ(back.place.Transform, c.transform);
        EXPECT_EQ(back.place.NoData, c.noData);
        // The system is compared by its name and code, so the WKT text itself need not come back
        // letter for letter.
        EXPECT_EQ(ReferenceSystemName(back.place.ReferenceSystem),
                  c.wkt.empty() ? "" : "WGS 84 / UTM zone 33N (EPSG:32633)");
        EXPECT_EQ(GdalPalette(path), c.palette ? TableBytes(*c.palette) : Bytes{});
        // One entry means that neither a temporary file nor a side file with metadata stays next
        // to the image.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.tif"});
    }
}

TEST(ForeignRaster, PngsReadBackGrayOrPaletted)
{
    TempDir dir;
    const ColorTable table = DistinctColours();
    const Palette colours = PaletteOf(table);
    const Raster r = Pattern(13, 11);
    // Both elements of the braced list need the same type for it to be deduced, hence the cast of
    // nullptr.
    for (const ColorTable* palette : {static_cast<const ColorTable*>(nullptr), &table}) {
        SCOPED_TRACE(palette ? "paletted" : "gray");
        const std::string path = dir.File("out.png");
        std::string why;
        ASSERT_TRUE(WritePng(path, r, palette ? &colours : nullptr, &why)) << why;
        ForeignHeader h;
        ASSERT_TRUE(ReadForeignHeader(path, h, &why)) << why;
        EXPECT_EQ(h.Driver, "PNG");
        ASSERT_EQ(h.Bands.size(), 1u);
        EXPECT_EQ(h.Bands[0].Colour, palette ? "Palette" : "Gray");
        // WritePng is given no grid, and the reader must not report one.
        EXPECT_FALSE(h.Transform);
        const ReadBack back = ReadForeign(path);
        ASSERT_TRUE(back.raster) << back.why;
        EXPECT_EQ(back.raster.Lines(), 11);
        EXPECT_EQ(back.raster.Columns(), 13);
        EXPECT_EQ(RasterBytes(back.raster), RasterBytes(r));
        EXPECT_EQ(GdalPalette(path), palette ? TableBytes(*palette) : Bytes{});
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.png"});
    }
}

TEST(ForeignRaster, HandMadePgmAndAChosenBandOfSeveral)
{
    TempDir dir;
    const std::string pgm = dir.File("in.pgm");
    // The samples include both ends of the range, 0 and 255, so a rescaling or a signed reading
    // would show.
    WriteFile(pgm, Pgm(3, 2, {0, 1, 2, 253, 254, 255}));
    ReadBack back = ReadForeign(pgm);
    ASSERT_TRUE(back.raster) << back.why;
    EXPECT_EQ(back.raster.Lines(), 2);
    EXPECT_EQ(back.raster.Columns(), 3);
    EXPECT_EQ(RasterBytes(back.raster), (Bytes{0, 1, 2, 253, 254, 255}));
    EXPECT_FALSE(back.place.Transform);
    EXPECT_EQ(back.place.ReferenceSystem, "");
    EXPECT_FALSE(back.place.NoData);

    const std::string rgb = dir.File("rgb.tif");
    ASSERT_TRUE(MakeGdalTiff(rgb, {.bands = 3, .columns = 4, .lines = 2}));
    for (int32_t band : {1, 2, 3}) {
        back = ReadForeign(rgb, band);
        ASSERT_TRUE(back.raster) << back.why;
        Bytes expected;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j)
                expected.push_back(static_cast<uint8_t>(40 * band + 7 * i + j));
        EXPECT_EQ(RasterBytes(back.raster), expected) << band;
    }
}

TEST(ForeignRaster, RefusalsSayWhy)
{
    TempDir dir;
    // The lambda returns a value, which rules out ASSERT_TRUE here, since that returns nothing. A
    // fixture that cannot be made is reported and the test goes on.
    auto tiff = [&](const std::string& name, GdalFixture f) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(MakeGdalTiff(path, f)) << name;
        return path;
    };
    // Every band is refused for its type, its header read all the same.
    struct Typed {
        std::string path;
        std::string typeName;
        std::string message;
    };
    // For s8.tif the signedness comes from a creation option and not from the fixture's type, and
    // it must still be seen as Int8. Taken as unsigned, a sample of -1 would be read as 255.
    const std::vector<Typed> typed = {
        {tiff("u16.tif", {.type = GDT_UInt16}), "UInt16", "its band holds UInt16 samples (16-bit unsigned integers)"},
        {tiff("i16.tif", {.type = GDT_Int16}), "Int16", "Int16 samples (16-bit signed integers)"},
        {tiff("f32.tif", {.type = GDT_Float32}), "Float32", "Float32 samples (32-bit floating point)"},
        {tiff("f64.tif", {.type = GDT_Float64}), "Float64", "Float64 samples (64-bit floating point)"},
        {tiff("c16.tif", {.type = GDT_CInt16}), "CInt16",
         "CInt16 samples (complex numbers of two 16-bit integer parts)"},
        {tiff("s8.tif", {.options = {"PIXELTYPE=SIGNEDBYTE"}}), "Int8", "Int8 samples (8-bit signed integers)"},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.path);
        ForeignHeader h;
        std::string why;
        // The header must be readable even when the samples are not usable, so that a caller can
        // show what the file holds before the refusal.
        ASSERT_TRUE(ReadForeignHeader(t.path, h, &why)) << why;
        ASSERT_EQ(h.Bands.size(), 1u);
        EXPECT_EQ(h.Bands[0].TypeName, t.typeName);
        EXPECT_FALSE(h.Bands[0].EightBit);
        const ReadBack back = ReadForeign(t.path);
        EXPECT_FALSE(back.raster);
        EXPECT_NE(back.why.find(t.message), std::string::npos) << back.why;
        EXPECT_NE(back.why.find("only bands of 8-bit unsigned samples can be analysed"), std::string::npos);
    }

    const std::string pgm16 = dir.File("deep.pgm");
    // With a maximum above 255 a PGM sample takes two bytes, so these four bytes are two samples.
    WriteFile(pgm16, Pgm(2, 1, {1, 2, 3, 4}, 65535));
    const std::string rgb = tiff("rgb.tif", {.bands = 3});
    const std::string mixed = tiff("mixed.tif", {.type = GDT_UInt16, .bands = 2});
    // 70000 x 70000 samples, more than any raster may hold, in a few bytes.
    const std::string huge =
        tiff("huge.tif", {.columns = 70000, .lines = 70000, .options = {"TILED=YES", "SPARSE_OK=TRUE"}, .fill = false});
    const std::string cut = dir.File("cut.tif");
    {
        const std::string whole = dir.File("whole.tif");
        ASSERT_TRUE(WriteGeoTiff(whole, Pattern(), {}, nullptr));
        // Half the file keeps the start but loses pixel data, which gives a file that opens
        // normally and fails later.
        Bytes bytes = ReadFile(whole);
        bytes.resize(bytes.size() / 2);
        WriteFile(cut, bytes);
    }
    const std::string text = dir.File("notes.txt");
    WriteFile(text, std::string("these are words, not pixels\n"));
    const std::string empty = dir.File("empty.tif");
    WriteFile(empty, Bytes{});
    const std::string fifo = dir.File("pipe.tif");
    // The pipe has no writer, so a plain open for reading would hang the test instead of failing
    // it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        int32_t band;
        std::string message;
    };
    // Band 0 leaves the choice open, which works for an image with a single band and is refused
    // for the one with three. The huge image has 4900000000 samples and must be refused by its
    // header alone.
    const std::vector<Case> table = {
        {pgm16, 0, "UInt16 samples"},
        {rgb, 0, "the image has 3 bands: choose the one to analyse"},
        {rgb, 4, "the image has 3 bands: there is no band 4"},
        {rgb, -1, "there is no band -1"},
        {mixed, 2, "band 2 holds UInt16 samples"},
        {huge, 0, "the image is too large: 70000 x 70000 pixels exceed the maximum of 2147483648 samples"},
        {cut, 0, "the pixels cannot be read; the file may be damaged or cut short (GDAL: "},
        {text, 0, "the file is not an image in a format that can be read (GDAL: "},
        {empty, 0, "the file is not an image in a format that can be read"},
        {dir.File("missing.tif"), 0, "the file cannot be opened (No such file or directory)"},
        {dir.Path().string(), 0, "it is not a regular file"},
        {fifo, 0, "it is not a regular file"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.path + " band " + std::to_string(c.band));
        // Starting from recognisable values shows whether a refused read has altered the caller's
        // reference.
        GeoReference place{GeoTransform{1, 2, 3, 4, 5, 6}, "untouched", 9.0, {}};
        std::string why;
        EXPECT_FALSE(ReadForeignRaster(c.path, c.band, place, &why));
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        EXPECT_EQ(place.ReferenceSystem, "untouched");
    }

    // The header of a file cut short in its pixels still reads: only the pixel read finds the damage.
    ForeignHeader h;
    std::string why;
    ASSERT_TRUE(ReadForeignHeader(cut, h, &why)) << why;
    EXPECT_EQ(h.Lines, 300);
    // Being analysable is judged from the header, so a true result here does not promise that the
    // pixels can be read.
    EXPECT_TRUE(BandAnalysable(h, 0, &why)) << why;
}

TEST(ForeignRaster, ANameThatLooksLikeAConnectionStringIsTheFileItNames)
{
    // GDAL would open the first image of other.tif for this name; the
    // file of that name is a PGM.
    TempDir dir;
    ASSERT_TRUE(MakeGdalTiff(dir.File("other.tif"), {}));
    WriteFile(dir.File("GTIFF_DIR:1:other.tif"), Pgm(2, 1, {17, 71}));
    // The name has to be passed bare, since a folder in front of it would stop it from looking
    // like a connection string. That is why the test changes into the folder.
    InFolder here(dir.Path().string());
    const ReadBack back = ReadForeign("GTIFF_DIR:1:other.tif");
    ASSERT_TRUE(back.raster) << back.why;
    // These are the two samples of the PGM, so the name was taken literally.
    EXPECT_EQ(RasterBytes(back.raster), (Bytes{17, 71}));
}

TEST(ForeignRaster, FailedWritesLeaveTheTargetAsItWas)
{
    TempDir dir;
    const Raster r = Pattern(4, 3);
    const std::string target = dir.File("keep.tif");
    const std::string old = "the old file";
    WriteFile(target, old);
    Raster none;
    // Five lines without samples: a raster that exists but has no pixels, as opposed to the
    // default-constructed one above.
    const Raster empty = AllocateRaster(0, 5);
    // The text has an unclosed quote and bracket, so it cannot be parsed as WKT.
    const GeoReference badWkt{std::nullopt, "PROJCS[\"broken", std::nullopt, {}};
    struct Case {
        const char* name;
        // A reference, so the rasters must outlive the table; they are locals declared before it.
        const Raster& raster;
        GeoReference place;
        std::string path;
        std::string message;
    };
    const std::vector<Case> table = {
        {"no raster", none, {}, target, "an image without pixels cannot be written as GeoTIFF"},
        {"no pixels", empty, {}, target, "an image without pixels cannot be written as GeoTIFF"},
        {"invalid reference system", r, badWkt, target, "the reference system cannot be written"},
        {"missing folder",
         r,
         {},
         dir.File("no/such/folder/out.tif"),
         "cannot create " + dir.File("no/such/folder/out.tif")},
        {"a folder in the way", r, {}, dir.Path().string(), "cannot replace"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(WriteGeoTiff(c.path, c.raster, c.place, nullptr, &why));
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        // This is checked in each round, including those aimed at another path. A writer that
        // opened the target before checking its input would already have emptied it.
        EXPECT_EQ(ReadFile(target), Bytes(old.begin(), old.end()));
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.tif"});
    }
    std::string why;
    // The function decides the format, not the extension, so the name keep.tif is no obstacle here
    // or in the write below.
    EXPECT_FALSE(WritePng(target, none, nullptr, &why));
    EXPECT_NE(why.find("an image without pixels cannot be written as PNG"), std::string::npos) << why;

    // A complete write replaces it.
    ASSERT_TRUE(WritePng(target, r, nullptr, &why)) << why;
    // The PNG is found under a .tif name, because GDAL recognises it by its content.
    EXPECT_EQ(RasterBytes(ReadForeign(target).raster), RasterBytes(r));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.tif"});
}

// The name is followed by the EPSG code when the system carries one. A local system without a code
// gives its bare name, and text that is not WKT gives an empty name.
TEST(ForeignRaster, ReferenceSystemNames)
{
    EXPECT_EQ(ReferenceSystemName(EpsgWkt(4326)), "WGS 84 (EPSG:4326)");
    EXPECT_EQ(ReferenceSystemName(EpsgWkt(2154)), "RGF93 v1 / Lambert-93 (EPSG:2154)");
    EXPECT_EQ(ReferenceSystemName("LOCAL_CS[\"my grid\"]"), "my grid");
    EXPECT_EQ(ReferenceSystemName("not a WKT"), "");
    EXPECT_EQ(ReferenceSystemName(""), "");
}

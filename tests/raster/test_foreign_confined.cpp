// Hostile inputs for the GDAL reader: files that name other files, devices,
// GDAL's special datasets or network services, and files whose pixels are
// damaged. Each must be refused with its reason, and nothing outside the file
// may be opened, contacted or written.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "raster/ForeignRaster.h"
#include "tests/raster/FileTestUtil.h"
#include "tests/raster/ForeignTestUtil.h"
#include "tests/raster/HostileTestUtil.h"

namespace {

// Puts the band text in as it stands, with no XML escaping, so a name holding & or < would break
// the document. The default size of 16 x 4 matches that of SimpleSource; a mosaic of several
// sources must pass its own total size.
std::string Vrt(const std::string& band, int columns = 16, int lines = 4)
{
    return "<VRTDataset rasterXSize=\"" + std::to_string(columns) + "\" rasterYSize=\"" + std::to_string(lines) +
           "\">\n" + band + "</VRTDataset>\n";
}

// The source and destination rectangles share one size, so pixels are copied without scaling, and
// `x` moves only the destination: x = 16 with 16 columns fills columns 16 to 31 of the mosaic.
// `relative` makes GDAL look for the file beside the VRT instead of taking the name as given.
std::string SimpleSource(const std::string& file, bool relative = false, int x = 0, int columns = 16, int lines = 4)
{
    const std::string size = "xSize=\"" + std::to_string(columns) + "\" ySize=\"" + std::to_string(lines) + "\"";
    return "<SimpleSource><SourceFilename relativeToVRT=\"" + std::string(relative ? "1" : "0") + "\">" + file +
           "</SourceFilename><SourceBand>1</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" " + size + "/><DstRect xOff=\"" +
           std::to_string(x) + "\" yOff=\"0\" " + size + "/></SimpleSource>\n";
}

// `attributes` is joined straight onto band="1", so it must begin with a space, as in "
// subClass=...".
std::string Band(const std::string& sources, const std::string& attributes = "")
{
    return "<VRTRasterBand dataType=\"Byte\" band=\"1\"" + attributes + ">\n" + sources + "</VRTRasterBand>\n";
}

// A GeoTIFF of `columns` x `lines` filled with `value`, as written by GDAL.
void Tile(const std::string& path, int columns, int lines, uint8_t value, const std::vector<std::string>& options = {})
{
    ASSERT_TRUE(MakeGdalTiff(path, {GDT_Byte, 1, columns, lines, options, false}));
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
    ASSERT_TRUE(ds);
    // Fill changes GDAL's cached blocks; they reach the disk when `ds` is closed at the end of
    // this scope, so the tile is complete once the helper returns.
    ds->GetRasterBand(1)->Fill(value);
}

Bytes RandomBytes(size_t n, unsigned seed)
{
    // A fixed seed gives the same bytes on each run, and std::mt19937 yields the same sequence
    // with every standard library. Random bytes also barely compress, which
    // DamagedPixelsAreRefused relies on for large files and blocks.
    std::mt19937 random(seed);
    Bytes b(n);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(random());
    return b;
}

// Writes `pixels` (columns x lines) through GDAL's `driver` with `options`.
void WriteWithGdal(const std::string& path, const char* driver, int columns, int lines, Bytes pixels,
                   const std::vector<const char*>& options = {nullptr})
{
    // The pixels go through a MEM dataset because some drivers, JPEG among them, can only write by
    // CreateCopy. `pixels` is taken by value since RasterIO wants a pointer to non-const data, and
    // `options` must end with a null pointer, GDAL's mark for the end of a list.
    GDALAllRegister();
    GDALDatasetUniquePtr mem(
        GetGDALDriverManager()->GetDriverByName("MEM")->Create("", columns, lines, 1, GDT_Byte, nullptr));
    ASSERT_EQ(mem->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, columns, lines, pixels.data(), columns, lines, GDT_Byte,
                                              0, 0, nullptr),
              CE_None);
    GDALDatasetUniquePtr out(GetGDALDriverManager()->GetDriverByName(driver)->CreateCopy(
        path.c_str(), mem.get(), FALSE, const_cast<char**>(options.data()), nullptr, nullptr));
    // An ASSERT leaves only this helper, not the test that called it; the test goes on and meets a
    // missing file. On success `out` is destroyed here before `mem`, which finishes the file while
    // its source still exists.
    ASSERT_TRUE(out);
}

// 222 bytes found by fuzzing: 5 bands of 40 x 24 pixels in tiles of
// 65526 x 8208, which GDAL would allocate (2.7 GB) to decode one.
Bytes HugeBlockTiff()
{
    return {0x49, 0x49, 0x2a, 0x00, 0x08, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
            0x28, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x02, 0x01,
            0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
            0x08, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x15, 0x01,
            0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x1c, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
            0x01, 0x00, 0x00, 0x00, 0x3d, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x42, 0x01,
            0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0xf6, 0xff, 0xff, 0xff, 0x43, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
            0x10, 0x20, 0x00, 0x00, 0x44, 0x01, 0x04, 0x00, 0x06, 0x00, 0x00, 0x00, 0xe6, 0x00, 0x00, 0x00, 0x45, 0x01,
            0x03, 0x00, 0x06, 0x00, 0x00, 0x00, 0xda, 0x00, 0x00, 0x00, 0x53, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
            0x01, 0x00, 0x00, 0x00, 0x0e, 0x83, 0x0c, 0x00, 0x03, 0x00, 0x00, 0x00, 0xfe, 0x00, 0x00, 0x00, 0x82, 0x84,
            0x0c, 0x00, 0x76, 0xcf, 0xf3, 0xd9, 0xd8, 0xdc, 0xda, 0xd9, 0x3b, 0x3c, 0x39, 0x7d, 0x78, 0x7e, 0xfb, 0xfc,
            0xf9, 0xb4, 0xf5, 0x0c, 0x4d, 0xcc, 0x61, 0x7c, 0x4d, 0x1d, 0x7d, 0x23, 0x53, 0x0b, 0x6b, 0x3b, 0x86, 0x41,
            0x02, 0x00, 0x85, 0xe8, 0x0a, 0xc1};
}

// Gives each test a new directory, a new listener on the loopback address and a new secret file,
// so that traces of one test cannot be taken for those of another.
class Confined : public ::testing::Test {
protected:
    TempDir dir;
    Listener listener;
    // Must stay below `dir`: members are initialised in the order of their declaration, and this
    // one calls dir.File.
    std::string secret = dir.File("secret.bin");
    // 64 bytes are exactly one 16 x 4 image of a byte per pixel. The raw source below, with a line
    // offset of 16, would end at byte 3 * 16 + 15 = 63, so it cannot be refused for being too
    // short.
    void SetUp() override { WriteFile(secret, std::string(64, 'S')); }
    std::string Url(const std::string& path) const
    {
        // The URL leads to the test's own listener, so a request made by GDAL would arrive there
        // and show in Contacted().
        return "http://127.0.0.1:" + std::to_string(listener.Port()) + path;
    }
};

struct Hostile {
    const char* name;
    // The file's text; {secret}, {url} and {dir} are filled in.
    std::string text;
    const char* reason;        // part of the reason without mosaics allowed
    const char* mosaicReason;  // part of the reason with them (null: the same)
};

std::string Fill(std::string text, const std::string& key, const std::string& value)
{
    // The search goes on after the inserted value, so a value that contains the key is not
    // expanded again and cannot loop forever. The key must not be empty: it would be found at
    // every position, and the loop would not end.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

TEST_F(Confined, FilesThatNameOtherDataAreRefusedAndReachNothing)
{
    // Without a working port the later check that nobody contacted the listener would pass for the
    // wrong reason.
    ASSERT_NE(listener.Port(), 0);
    // All but the last case are VRT files: without mosaics they share one refusal, and with
    // mosaics each must be refused for its own content. The web map service is no VRT, so allowing
    // mosaics changes nothing for it and its second reason is null.
    const Hostile cases[] = {
        {"raw source naming a secret",
         Vrt("<VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\"><SourceFilename "
             "relativetoVRT=\"0\">{secret}</SourceFilename><ImageOffset>0</ImageOffset><PixelOffset>1</"
             "PixelOffset><LineOffset>16</LineOffset></VRTRasterBand>\n"),
         "which is opened only on request", "VRTRawRasterBand"},
        {"GDAL's memory dataset at an address",
         Vrt(Band(SimpleSource("MEM:::DATAPOINTER=0x41414141,PIXELS=16,LINES=4"))), "opened only on request",
         "is not a file (it is a special name of GDAL's"},
        {"a source over HTTP", Vrt(Band(SimpleSource("/vsicurl/{url}"))), "opened only on request",
         "is not a file (it is a special name of GDAL's"},
        {"a plain URL source", Vrt(Band(SimpleSource("{url}"))), "opened only on request",
         "is not a file (it is a special name of GDAL's"},
        {"a device source", Vrt(Band(SimpleSource("/dev/zero"))), "opened only on request",
         "'/dev/zero' is not a regular file (a device)"},
        {"a pixel function", Vrt(Band(SimpleSource("{secret}"), " subClass=\"VRTDerivedRasterBand\"")),
         "opened only on request", "VRTDerivedRasterBand"},
        {"a warped dataset",
         "<VRTDataset rasterXSize=\"16\" rasterYSize=\"4\" subClass=\"VRTWarpedDataset\"></VRTDataset>",
         "opened only on request", "VRTWarpedDataset"},
        {"an element of another kind",
         Vrt(Band("<KernelFilteredSource><SourceFilename>{secret}</SourceFilename></KernelFilteredSource>")),
         "opened only on request", "<KernelFilteredSource>"},
        {"a web map service",
         "<GDAL_WMS><Service name=\"WMS\"><ServerUrl>{url}/wms</ServerUrl><Layers>x</Layers></Service>"
         "<DataWindow><UpperLeftX>0</UpperLeftX><UpperLeftY>1</UpperLeftY><LowerRightX>1</LowerRightX>"
         "<LowerRightY>0</LowerRightY><SizeX>16</SizeX><SizeY>16</SizeY></DataWindow>"
         "<Cache><Path>{dir}/cache</Path></Cache></GDAL_WMS>",
         "not a raster format this program opens: the file is OGC Web Map Service", nullptr},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is written under the same .tif name, whatever its content, so the extension
        // cannot be what decides the refusal. Overwriting one file also keeps the directory
        // listing below the same for all cases.
        const std::string path = dir.File("map.tif");
        WriteFile(path,
                  Fill(Fill(Fill(c.text, "{secret}", secret), "{url}", Url("/x.tif")), "{dir}", dir.Path().string()));
        // Made anew for each case, after the secret was written by SetUp, so an opening it reports
        // belongs to the case named in the trace.
        OpenWatch watch(secret);
        for (const bool mosaics : {false, true}) {
            const char* reason = mosaics && c.mosaicReason ? c.mosaicReason : c.reason;
            ForeignHeader header;
            std::string why;
            // The header and the pixels are asked for separately, because either call could open
            // what the file names; refusing in one of them would not be enough.
            EXPECT_FALSE(ReadForeignHeader(path, header, &why, mosaics));
            EXPECT_NE(why.find(reason), std::string::npos) << why;
            GeoReference place;
            EXPECT_FALSE(ReadForeignRaster(path, 0, place, &why, mosaics));
            EXPECT_NE(why.find(reason), std::string::npos) << why;
        }
        // These checks come after both readers have run with both settings, so they cover four
        // attempts per case.
        EXPECT_FALSE(watch.Touched());
        EXPECT_FALSE(listener.Contacted());
        std::vector<std::string> entries = dir.Entries();
        // The order of a directory listing is not fixed, hence the sort. Comparing the whole list
        // also catches new entries, such as the cache directory that the web map service asks for.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"map.tif", "secret.bin"}));
    }
}

TEST_F(Confined, GdalSpecialNamesAreNotFiles)
{
    // Here the special name is the path itself, not text inside a file. Mosaics are allowed in the
    // call, so the refusal cannot come from that setting.
    for (const std::string& name : std::vector<std::string>{
             "MEM:::DATAPOINTER=0x41414141,PIXELS=16,LINES=4", "/vsicurl/" + Url("/x.tif"),
             "/vsizip/" + dir.File("a.zip") + "/a.tif", Url("/x.tif"), "DERIVED_SUBDATASET:LOGAMPLITUDE:" + secret}) {
        SCOPED_TRACE(name);
        ForeignHeader header;
        std::string why;
        EXPECT_FALSE(ReadForeignHeader(name, header, &why, true));
        EXPECT_NE(why.find("not a raster format this program opens"), std::string::npos) << why;
    }
    EXPECT_FALSE(listener.Contacted());
}

TEST_F(Confined, AMosaicOfTilesIsReadOnlyWhenAllowed)
{
    Tile(dir.File("a.tif"), 16, 4, 3);
    Tile(dir.File("b.tif"), 16, 4, 7);
    const std::string mosaic = dir.File("tiles.vrt");
    // One source is relative to the VRT and the other absolute, so both ways of naming a tile are
    // read. The second is shifted by 16 columns, which makes the mosaic 32 wide: column 15 must
    // hold 3 and column 16 must hold 7.
    WriteFile(mosaic, Vrt(Band(SimpleSource("a.tif", true) + SimpleSource(dir.File("b.tif"), false, 16)), 32, 4));

    GeoReference place;
    std::string why;
    EXPECT_FALSE(ReadForeignRaster(mosaic, 0, place, &why));
    EXPECT_EQ(why, kMosaicNotAllowed);

    // The same file is read again with mosaics allowed, which proves that the refusal above came
    // from the setting and not from the file.
    const Raster r = ReadForeignRaster(mosaic, 0, place, &why, true);
    ASSERT_TRUE(r) << why;
    ASSERT_EQ(r.Columns(), 32);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 32; ++j)
            ASSERT_EQ(r[i][j], j < 16 ? 3 : 7) << i << "," << j;
}

TEST_F(Confined, AMosaicSourceMustBeARegularFileOfAnAllowedFormat)
{
    Tile(dir.File("a.tif"), 16, 4, 3);
    // Opening a pipe for reading waits until somebody writes to it. The kind of file must
    // therefore be checked before it is opened, or this test would hang.
    ASSERT_EQ(::mkfifo(dir.File("pipe.tif").c_str(), 0600), 0);
    // A sound mosaic of a sound tile, so that the only reason left to refuse it is that it is a
    // VRT inside another.
    WriteFile(dir.File("inner.vrt"), Vrt(Band(SimpleSource("a.tif", true))));
    WriteFile(dir.File("notes.txt"), std::string("just words\n"));
    WriteFile(dir.File("huge-blocks.tif"), HugeBlockTiff());
    const struct {
        std::string source;
        const char* reason;
    } cases[] = {
        {"pipe.tif", "'pipe.tif' is not a regular file (a named pipe)"},
        {"inner.vrt", "'inner.vrt': not a raster format this program opens: the file is Virtual Raster"},
        {"missing.tif", "'missing.tif' cannot be found"},
        {"notes.txt", "'notes.txt': the file is not an image in a format that can be read"},
        {"", "a source without a file name"},
        {"huge-blocks.tif",
         "'huge-blocks.tif': the file declares blocks of 8208 x 65526 pixels, far larger than its "
         "image of 24 x 40: it is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string mosaic = dir.File("m.vrt");
        // The good tile comes first and the bad source second, so a check that looked at the first
        // source alone would let each of these cases through.
        WriteFile(mosaic, Vrt(Band(SimpleSource("a.tif", true) + SimpleSource(c.source, true))));
        GeoReference place;
        std::string why;
        EXPECT_FALSE(ReadForeignRaster(mosaic, 0, place, &why, true));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST_F(Confined, DamagedPixelsAreRefused)
{
    const int columns = 300, lines = 200;
    const Bytes pixels = RandomBytes(size_t{columns} * lines, 5);

    // A JPEG cut at 1 KB: GDAL only warns, and fills the rest with grey.
    WriteWithGdal(dir.File("whole.jpg"), "JPEG", columns, lines, pixels);
    Bytes jpeg = ReadFile(dir.File("whole.jpg"));
    // Ensures that cutting to 1024 bytes removes at least three quarters of the file, so much of
    // the image is really missing.
    ASSERT_GT(jpeg.size(), 4096u);
    jpeg.resize(1024);
    WriteFile(dir.File("cut.jpg"), jpeg);

    // A tiled GeoTIFF whose second block cannot be decoded: decoded on
    // GDAL's worker threads, whose failure must not be lost.
    const std::string tiff = dir.File("block.tif");
    // 300 x 200 pixels in blocks of 128 make 3 x 2 blocks. Each holds 16384 random bytes that
    // DEFLATE can hardly shrink, so the 64 bytes overwritten below stay within one block.
    WriteWithGdal(tiff, "GTiff", columns, lines, pixels,
                  {"TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128", "COMPRESS=DEFLATE", nullptr});
    uint64_t offset = 0;
    {
        GDALDatasetUniquePtr ds(GDALDataset::Open(tiff.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(ds);
        // The item's name gives the block's column and then its row, so 1_0 is the second block of
        // the first row. Its value is the block's position in the file, as decimal text.
        const char* at = ds->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_1_0", "TIFF");
        ASSERT_NE(at, nullptr);
        offset = std::stoull(at);
    }
    Bytes damaged = ReadFile(tiff);
    // The zeros wipe out the start of the block's compressed stream, including the zlib header, so
    // decoding must fail at once instead of giving wrong pixels.
    std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(offset),
              damaged.begin() + static_cast<std::ptrdiff_t>(offset + 64), 0);
    WriteFile(tiff, damaged);

    for (const char* name : {"cut.jpg", "block.tif"}) {
        SCOPED_TRACE(name);
        ForeignHeader header;
        std::string why;
        // The damage lies in the pixels alone: the header must still be read, and only the reading
        // of the raster may fail.
        ASSERT_TRUE(ReadForeignHeader(dir.File(name), header, &why)) << why;
        GeoReference place;
        EXPECT_FALSE(ReadForeignRaster(dir.File(name), 0, place, &why));
        EXPECT_NE(why.find("the pixels cannot be read; the file may be damaged or cut short (GDAL: "),
                  std::string::npos)
            << why;
    }
    GeoReference place;
    // The uncut JPEG must be read, or the refusal of the cut one would prove nothing.
    EXPECT_TRUE(ReadForeignRaster(dir.File("whole.jpg"), 0, place));
}

// One block of 65526 x 8208 is 537,837,408 pixels, or about 2.69 GB for five bands of one byte,
// while the image itself needs 40 x 24 x 5 = 4800 bytes.
TEST_F(Confined, BlocksFarLargerThanTheImageAreRefusedBeforeTheirMemory)
{
    const Bytes file = HugeBlockTiff();
    WriteFile(dir.File("tiles.tif"), file);
    ForeignHeader header;
    std::string why;
    // Reading the header succeeds because it decodes no block. The refusal then comes from
    // BandAnalysable, which is given only the header, and again from ReadForeignRaster. Both sizes
    // in the message are in the reverse order of those in the comment on HugeBlockTiff.
    ASSERT_TRUE(ReadForeignHeader(dir.File("tiles.tif"), header, &why)) << why;
    EXPECT_FALSE(BandAnalysable(header, 1, &why));
    EXPECT_EQ(why,
              "the file declares blocks of 8208 x 65526 pixels, far larger than its image of 24 x 40: it is damaged");
    GeoReference place;
    // The image has five bands, so one must be named; the tests on images of a single band pass 0.
    EXPECT_FALSE(ReadForeignRaster(dir.File("tiles.tif"), 1, place, &why));
    EXPECT_NE(why.find("far larger than its image"), std::string::npos) << why;
}

}  // namespace

namespace {

TEST_F(Confined, AnErdasImageWhoseRunCountsAreDamagedIsRefused)
{
    // One 64 x 64 block of runs of three: 100, 100, 100, 101, 101, 101, ...
    // The run counts (all 3) come first in the block, then the run values,
    // each less the block's least value: 0, 1, 2 ... 99, 0, 1 ...
    Bytes pixels(64 * 64);
    // 4096 pixels in runs of three make 1365 full runs and a last run of one pixel, 1366 in all.
    // The values stay between 100 and 199.
    for (size_t k = 0; k < pixels.size(); ++k)
        pixels[k] = static_cast<uint8_t>(100 + (k / 3) % 100);
    const std::string whole = dir.File("runs.img");
    WriteWithGdal(whole, "HFA", 64, 64, pixels, {"COMPRESSED=YES", nullptr});
    const Bytes file = ReadFile(whole);
    Bytes values;
    for (int v = 0; v < 100; ++v)
        values.push_back(static_cast<uint8_t>(v));
    // The place of the block in the file is not known beforehand, so it is found by its first
    // hundred run values, 0 to 99. The run counts lie just before that point.
    const auto at = std::search(file.begin(), file.end(), values.begin(), values.end());
    ASSERT_NE(at, file.end());
    const auto valuesAt = static_cast<size_t>(at - file.begin());
    // Also keeps valuesAt - 1000 below from wrapping round, as size_t has no negative values. The
    // three checks that follow confirm that the counts take one byte each and end where the values
    // begin.
    ASSERT_GT(valuesAt, 1000u);
    ASSERT_EQ(file[valuesAt - 1], 1);  // the last run, of one pixel
    ASSERT_EQ(file[valuesAt - 2], 3);
    ASSERT_EQ(file[valuesAt - 1000], 3);

    Bytes counts = file, held = file;
    for (size_t k = 0; k < 64; ++k) {
        counts[valuesAt - 700 + k] ^= 0xFF;
        // Changes the values of runs 700 to 763 and leaves all counts as they were: the first of
        // them, stored as 0, becomes 255.
        held[valuesAt + 700 + k] ^= 0xFF;
    }
    WriteFile(dir.File("counts.img"), counts);
    WriteFile(dir.File("values.img"), held);
    GeoReference place;
    std::string why;
    const Raster good = ReadForeignRaster(whole, 0, place, &why);
    ASSERT_TRUE(good) << why;
    EXPECT_EQ(RasterBytes(good), pixels);

    // GDAL alone reads other pixels from the damaged counts, without a word.
    {
        // Shows that the refusal below cannot be left to GDAL: it returns CE_None for this file.
        // If GDAL came to report the damage itself, this block would fail and say so.
        GDALDatasetUniquePtr ds(GDALDataset::Open(dir.File("counts.img").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(ds);
        Bytes read(pixels.size());
        ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 64, 64, read.data(), 64, 64, GDT_Byte, 0, 0, nullptr),
                  CE_None);
        EXPECT_NE(read, pixels);
    }
    EXPECT_FALSE(ReadForeignRaster(dir.File("counts.img"), 0, place, &why));
    EXPECT_NE(why.find("the pixels cannot be read; the file is damaged: block 0 of band 1 is damaged: its run"),
              std::string::npos)
        << why;
    // Opening succeeds even for the damaged file; the damage is reported by Read, so callers that
    // read by strips must check each result.
    const std::unique_ptr<ForeignLines> lines = OpenForeignLines(dir.File("counts.img"), &why);
    ASSERT_TRUE(lines) << why;
    Bytes strip(64 * 8);
    EXPECT_FALSE(lines->Read(0, 8, 8, strip.data(), &why));
    EXPECT_NE(why.find("block 0 of band 1 is damaged"), std::string::npos) << why;

    // A run's value carries no check: damage there reads as other pixels, as
    // the README says.
    const Raster other = ReadForeignRaster(dir.File("values.img"), 0, place, &why);
    ASSERT_TRUE(other) << why;
    EXPECT_NE(RasterBytes(other), pixels);
}

}  // namespace

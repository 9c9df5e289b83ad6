// The strip writer against the whole-image writers: every kind, written in
// strips of every shape, makes what they make.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "raster/AtomicFile.h"
#include "raster/BmpFiles.h"
#include "raster/FileNames.h"
#include "raster/ForeignRaster.h"
#include "raster/Palette.h"
#include "raster/RawImage.h"
#include "raster/StripWriter.h"
#include "tests/Sanitizers.h"
#include "tests/raster/FileTestUtil.h"
#include "tests/raster/GdalTestUtil.h"

namespace {

// More than a row of tiles, with part tiles at the right and the bottom.
constexpr int32_t kLines = 300;
// 517 is two tiles of 256 and 5 columns over, and 300 is one tile and 44 lines over, so an image
// takes 3 by 2 tiles. 517 is also no multiple of four, so each bitmap row needs 3 bytes of
// padding.
constexpr int32_t kColumns = 517;

// Each channel is a different function of the index, so swapped channels or shifted entries show
// up in a comparison. Entry 100, for example, is {100, 155, 188}, as 700 mod 256 is 188.
Palette Colours()
{
    Palette p;
    for (int e = 0; e < 256; ++e)
        p.Entries[static_cast<size_t>(e)] = {static_cast<uint8_t>(e), static_cast<uint8_t>(255 - e),
                                             static_cast<uint8_t>((e * 7) % 256)};
    return p;
}

// Copies the samples in one block, line after line with no padding, so `samples` must hold no more
// than lines times columns bytes. AllocateRaster takes the columns first, the other way round from
// this function.
Raster MakeRaster(const Bytes& samples, int32_t lines, int32_t columns)
{
    Raster r = AllocateRaster(columns, lines);
    if (!samples.empty())
        std::memcpy(r.Data(), samples.data(), samples.size());
    return r;
}

GeoReference Place()
{
    GeoReference place;
    // In GDAL's order: x of the origin, pixel width, row rotation, y of the origin, column
    // rotation, pixel height. The negative height means that y falls from line to line, as in a
    // north-up image.
    place.Transform = GeoTransform{443000.0, 30.0, 0.0, 3751000.0, 0.0, -30.0};
    place.ReferenceSystem = EpsgWkt(32633);
    place.NoData = 7.0;
    return place;
}

// Hands `samples` to the writer in strips of `sizes` lines, the last size
// repeated until the image is complete, then commits.
bool WriteInStrips(const StripOutput& output, const Bytes& samples, const std::vector<int64_t>& sizes, std::string* why)
{
    // The writer belongs to this function, so every early return below destroys it without a
    // successful Commit.
    std::unique_ptr<StripWriter> writer = OpenStripWriter(output, why);
    if (!writer)
        return false;
    // First line not yet written. An image of no lines skips the loop and goes straight to Commit.
    int64_t top = 0;
    for (size_t k = 0; top < output.Lines; ++k) {
        const int64_t n = std::min(sizes[std::min(k, sizes.size() - 1)], output.Lines - top);
        if (!writer->Write(samples.data() + top * output.Columns, n, why))
            return false;
        top += n;
    }
    // Commit is called only once every line has been accepted.
    return writer->Commit(why);
}

// What GDAL reports of a file, gathered so that two files can be compared by content when their
// bytes may differ. Empty `pixels` stand for a file that could not be opened or read, and an empty
// optional for a property the file does not carry.
struct GdalView {
    Bytes pixels;
    std::optional<GeoTransform> transform;
    std::string wkt;
    std::optional<double> noData;
    std::vector<uint8_t> palette;
    std::string colour;
    int blockColumns = 0, blockLines = 0;
    std::string compression;
    std::string predictor;
};

// Reads the first band as bytes, with its georeference, palette and storage layout. It never fails
// the test itself: callers must look at `pixels` to learn whether the read worked.
GdalView ReadWithGdal(const std::string& path)
{
    GDALAllRegister();
    GdalView v;
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds)
        return v;
    GDALRasterBand* band = ds->GetRasterBand(1);
    v.pixels.resize(static_cast<size_t>(ds->GetRasterXSize()) * static_cast<size_t>(ds->GetRasterYSize()));
    if (band->RasterIO(GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), v.pixels.data(), ds->GetRasterXSize(),
                       ds->GetRasterYSize(), GDT_Byte, 0, 0, nullptr) != CE_None)
        v.pixels.clear();
    // GetGeoTransform may fill in a default even when it fails, so the value is kept only on
    // CE_None and an unplaced image leaves `transform` empty.
    GeoTransform t{};
    if (ds->GetGeoTransform(t.data()) == CE_None)
        v.transform = t;
    v.wkt = ds->GetProjectionRef() ? ds->GetProjectionRef() : "";
    // GetNoDataValue returns a number even when none is set; only the flag tells the two apart.
    int has = 0;
    const double noData = band->GetNoDataValue(&has);
    if (has)
        v.noData = noData;
    v.palette = GdalPalette(path);
    v.colour = GDALGetColorInterpretationName(band->GetColorInterpretation());
    band->GetBlockSize(&v.blockColumns, &v.blockLines);
    // GDAL has no COMPRESSION item for an uncompressed file, which leaves the string empty rather
    // than "none".
    if (const char* c = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"))
        v.compression = c;
    if (const char* p = ds->GetMetadataItem("PREDICTOR", "IMAGE_STRUCTURE"))
        v.predictor = p;
    return v;
}

// Compares all that GdalView holds except compression and predictor, which the Compressions tests
// check on their own.
void ExpectSameRaster(const std::string& expected, const std::string& actual)
{
    const GdalView a = ReadWithGdal(expected), b = ReadWithGdal(actual);
    // Without this, two files that both failed to open would give two equal empty views and pass.
    ASSERT_FALSE(a.pixels.empty()) << expected;
    EXPECT_TRUE(a.pixels == b.pixels) << actual;
    EXPECT_EQ(a.transform, b.transform);
    EXPECT_EQ(a.wkt, b.wkt);
    EXPECT_EQ(a.noData, b.noData);
    EXPECT_EQ(a.palette, b.palette);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.blockColumns, b.blockColumns);
    EXPECT_EQ(a.blockLines, b.blockLines);
}

// What the whole-image writers make of `raster` at `path`.
bool WriteWhole(const std::string& path, const Raster& raster, const Palette* colours, const GeoReference& place,
                std::string* why)
{
    // The extension picks the writer. `path` must contain a dot, since substr throws when rfind
    // finds none.
    const std::string ext = path.substr(path.rfind('.'));
    // A bitmap always carries a palette, so a missing one becomes the gray one. WriteBmp reports
    // success as 0, unlike the writers below, which return true.
    if (ext == ".bmp")
        return WriteBmp(path, raster, raster.Columns(), raster.Lines(), 0, colours ? *colours : GrayPalette(), why) ==
               0;
    if (ext == ".tif")
        return WriteGeoTiff(path, raster, place, colours, why);
    if (ext == ".png")
        return WritePng(path, raster, colours, why);
    // Any other extension is taken as raw samples with a .txt descriptor beside them. This call
    // takes lines before columns, where WriteBmp takes columns before lines.
    return WriteRawPair(path, ChangeFileExt(path, ".txt"), raster, raster.Lines(), raster.Columns(), why);
}

// One output format with its options: `ext` selects the writer, while `palette` and `place` say
// whether colours and a georeference are handed to it.
struct KindCase {
    const char* name;
    const char* ext;
    bool palette;
    bool place;
};

// These eight kinds are combined with the five strip shapes below, which makes 40 tests.
const KindCase kKinds[] = {
    {"Raw", ".raw", false, false},           {"Bitmap", ".bmp", false, false},
    {"PalettedBitmap", ".bmp", true, false}, {"GeoTiff", ".tif", false, false},
    {"PlacedGeoTiff", ".tif", false, true},  {"PalettedPlacedGeoTiff", ".tif", true, true},
    {"Png", ".png", false, false},           {"PalettedPng", ".png", true, false},
};

// One way of cutting the image, in the form WriteInStrips takes: the last size repeats.
struct StripCase {
    const char* name;
    std::vector<int64_t> sizes;
};

const StripCase kStrips[] = {
    {"OneLine", {1}}, {"Seven", {7}}, {"OddMixed", {3, 255, 1, 17, 301}}, {"TileRows", {256}}, {"Whole", {kLines}},
};

class StripKinds : public ::testing::TestWithParam<std::tuple<KindCase, StripCase>> {};

// Writes the same samples twice into one directory, whole and in strips, and compares the results.
// The final count of directory entries also catches leftover temporaries and side files: a raw
// image is two files, so two of them make four, and the other kinds make two.
TEST_P(StripKinds, MakeWhatTheWholeImageWriterMakes)
{
    const auto& [kind, strips] = GetParam();
    TempDir dir;
    const Bytes samples = KnownSamples(kLines, kColumns);
    const Raster raster = MakeRaster(samples, kLines, kColumns);
    const Palette colours = Colours();
    const GeoReference place = kind.place ? Place() : GeoReference{};
    const std::string whole = dir / (std::string("whole") + kind.ext);
    std::string why;
    ASSERT_TRUE(WriteWhole(whole, raster, kind.palette ? &colours : nullptr, place, &why)) << why;

    StripOutput output;
    output.Path = dir / (std::string("strips") + kind.ext);
    output.Lines = kLines;
    output.Columns = kColumns;
    output.Place = place;
    output.Colours = kind.palette ? &colours : nullptr;
    ASSERT_TRUE(WriteInStrips(output, samples, strips.sizes, &why)) << why;

    const std::string ext = kind.ext;
    // Raw files and bitmaps must match byte for byte. GeoTIFF and PNG are compared by what GDAL
    // reads from them, so a different encoding of the same image is accepted.
    if (ext == ".raw" || ext == ".bmp") {
        EXPECT_TRUE(ReadBytes(whole) == ReadBytes(output.Path));
    } else {
        ExpectSameRaster(whole, output.Path);
    }
    if (ext == ".raw") {
        EXPECT_EQ(ReadText(ChangeFileExt(whole, ".txt")), ReadText(ChangeFileExt(output.Path, ".txt")));
    }
    // Nothing beside the files themselves.
    EXPECT_EQ(dir.Entries().size(), ext == ".raw" ? 4u : 2u);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StripKinds,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kStrips)),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the names in both tables must keep to them. A result is,
                             // for example, PalettedPng_OneLine.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class Compressions : public ::testing::TestWithParam<const char*> {};

TEST_P(Compressions, ReadBackEqualAndNamed)
{
    TempDir dir;
    const Bytes samples = KnownSamples(kLines, kColumns);
    StripOutput output;
    output.Path = dir / "c.tif";
    output.Lines = kLines;
    output.Columns = kColumns;
    output.Compression = GetParam();
    std::string why;
    ASSERT_TRUE(WriteInStrips(output, samples, {5, 256}, &why)) << why;
    const GdalView v = ReadWithGdal(output.Path);
    EXPECT_TRUE(v.pixels == samples);
    const std::string expected = output.Compression == "none" ? "" : output.Compression;
    std::string named = v.compression;
    // GDAL gives the name in capitals, as in DEFLATE, while the option is in small letters. The
    // inner cast is needed because tolower is undefined for negative char values.
    for (char& c : named)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(named, expected);
    // Horizontal differencing wherever there is compression.
    EXPECT_EQ(v.predictor, expected.empty() ? "" : "2");
    EXPECT_EQ(v.blockColumns, 256);
    EXPECT_EQ(v.blockLines, 256);
}

// Samples that no compression shrinks stay within the bound BigTIFF is chosen by.
TEST_P(Compressions, NoiseStaysWithinTheWorstSize)
{
    TempDir dir;
    Bytes noise(static_cast<size_t>(kLines) * kColumns);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());
    StripOutput output;
    output.Path = dir / "noise.tif";
    output.Lines = kLines;
    output.Columns = kColumns;
    // The georeference adds its own tags to the file, so the bound has to cover these as well as
    // the tiles.
    output.Place = Place();
    output.Compression = GetParam();
    std::string why;
    ASSERT_TRUE(WriteInStrips(output, noise, {kLines}, &why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat(output.Path.c_str(), &st), 0);
    // The 155100 samples fill six whole tiles of 65536 bytes, 393216 in all, because part tiles
    // are stored at full size. The bound must allow for that and for what compression adds to
    // noise.
    EXPECT_LE(st.st_size, WorstGeoTiffBytes(kLines, kColumns, output.Compression));
    EXPECT_TRUE(ReadWithGdal(output.Path).pixels == noise);
}

INSTANTIATE_TEST_SUITE_P(EveryCompression, Compressions, ::testing::Values("none", "deflate", "zstd", "lzw"));

// The refusal comes from opening, before any line is given, and the message lists the accepted
// names. The empty directory shows that no file was created first.
TEST(StripWriter, RefusesAnUnknownCompression)
{
    TempDir dir;
    StripOutput output;
    output.Path = dir / "c.tif";
    output.Lines = 2;
    output.Columns = 2;
    output.Compression = "jpeg";
    std::string why;
    EXPECT_EQ(OpenStripWriter(output, &why), nullptr);
    EXPECT_NE(why.find("deflate, zstd, lzw or none"), std::string::npos) << why;
    EXPECT_TRUE(dir.Entries().empty());
}

class Discarded : public ::testing::TestWithParam<const char*> {};

// A writer gone without Commit, or whose Commit lacks lines, leaves the old file as it was and nothing else.
TEST_P(Discarded, LeaveTheOldTargetAndNothingElse)
{
    const std::string ext = GetParam();
    // Nothing, a part and the whole. With and without Commit this makes five cases, as the whole
    // image with Commit would succeed and is skipped. The case of 0 also requires that writing no
    // lines is accepted.
    for (const int64_t given : {int64_t{0}, int64_t{100}, int64_t{kLines}}) {
        for (const bool commit : {false, true}) {
            if (commit && given == kLines)
                continue;
            TempDir dir;
            StripOutput output;
            output.Path = dir / ("out" + ext);
            output.Lines = kLines;
            output.Columns = kColumns;
            // The old content differs from anything the writer makes, so an early replacement or
            // truncation is noticed.
            WriteText(output.Path, "old");
            const std::string descriptor = ChangeFileExt(output.Path, ".txt");
            if (ext == ".raw")
                WriteText(descriptor, "old descriptor");
            const Bytes samples = KnownSamples(kLines, kColumns);
            std::string why;
            {
                // The inner block ends the writer's life before the checks below, which look at
                // what its destructor leaves.
                std::unique_ptr<StripWriter> writer = OpenStripWriter(output, &why);
                ASSERT_NE(writer, nullptr) << why;
                ASSERT_TRUE(writer->Write(samples.data(), given, &why)) << why;
                if (commit) {
                    EXPECT_FALSE(writer->Commit(&why));
                    EXPECT_NE(why.find("were written"), std::string::npos) << why;
                    // A failed Commit ends the writer for good: one more line is refused although
                    // the image still has room for it.
                    EXPECT_FALSE(writer->Write(samples.data(), 1, &why));
                }
            }
            EXPECT_EQ(ReadText(output.Path), "old") << given;
            if (ext == ".raw") {
                EXPECT_EQ(ReadText(descriptor), "old descriptor");
            }
            EXPECT_EQ(dir.Entries().size(), ext == ".raw" ? 2u : 1u) << given;
        }
    }
}

// Adding 1 to the pointer drops the dot, which GoogleTest does not allow in a name: ".raw" becomes
// "raw".
INSTANTIATE_TEST_SUITE_P(EveryKind, Discarded, ::testing::Values(".raw", ".bmp", ".tif", ".png"),
                         [](const auto& info) { return std::string(info.param + 1); });

// A disk that fills up fails the write or the commit with the reason, and
// leaves the old file as it was and nothing else.
TEST_P(Discarded, OnAFullDiskKeepTheOldTarget)
{
    const std::string ext = GetParam();
    TempDir dir;
    StripOutput output;
    output.Path = dir / ("out" + ext);
    output.Lines = kLines;
    output.Columns = kColumns;
    // Uncompressed tiles cannot shrink, so the GeoTIFF has to run into the limit whatever the
    // samples are.
    output.Compression = "none";
    WriteText(output.Path, "old");
    const std::string descriptor = ChangeFileExt(output.Path, ".txt");
    if (ext == ".raw")
        WriteText(descriptor, "old descriptor");
    const Bytes samples = KnownSamples(kLines, kColumns);
    std::string why;
    {
        // Far below the 155100 samples of the image. WriteInStrips destroys its writer before it
        // returns, so the cleanup too takes place while the limit object exists.
        const FileSizeLimit limit(20000);
        EXPECT_FALSE(WriteInStrips(output, samples, {7}, &why));
    }
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ReadText(output.Path), "old");
    if (ext == ".raw") {
        EXPECT_EQ(ReadText(descriptor), "old descriptor");
    }
    EXPECT_EQ(dir.Entries().size(), ext == ".raw" ? 2u : 1u) << why;
}

// A GeoTIFF is written with seeks: a pipe is refused at once, and never waited on.
// An uncompressed GeoTIFF of more than a gigabyte opens: its temporary file is
// named through /proc, whose free space GDAL would take for the disk's.
TEST(StripWriter, AnUncompressedGeoTiffOfGigabytesOpens)
{
    TempDir dir;
    StripOutput output;
    output.Path = dir / "big.tif";
    // 40000 by 40000 samples are 1.6 billion bytes. The writer is opened and destroyed without a
    // line written, so the test does not need that much disk.
    output.Lines = 40000;
    output.Columns = 40000;
    output.Compression = "none";
    std::string why;
    EXPECT_NE(OpenStripWriter(output, &why), nullptr) << why;
}

TEST(StripWriter, GeoTiffRefusesAPipe)
{
    TempDir dir;
    const std::string fifo = dir / "pipe.tif";
    // No reader ever opens this pipe, so a plain blocking open for writing would hang here instead
    // of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    StripOutput output;
    output.Path = fifo;
    output.Lines = 2;
    output.Columns = 2;
    std::string why;
    EXPECT_EQ(OpenStripWriter(output, &why), nullptr);
    EXPECT_NE(why.find("is a pipe or a device"), std::string::npos) << why;
}

TEST(StripWriter, RefusesLinesBeyondTheImage)
{
    TempDir dir;
    StripOutput output;
    output.Path = dir / "out.raw";
    output.Lines = 3;
    output.Columns = 4;
    const Bytes samples = KnownSamples(4, 4);
    std::string why;
    std::unique_ptr<StripWriter> writer = OpenStripWriter(output, &why);
    ASSERT_NE(writer, nullptr) << why;
    ASSERT_TRUE(writer->Write(samples.data(), 2, &why)) << why;
    // Two lines are in and the image has three, so a further two would make four. The strip is
    // refused as a whole, not cut to the one line that fits.
    EXPECT_FALSE(writer->Write(samples.data(), 2, &why));
    // Only two of the three lines were accepted, so the image is still incomplete.
    EXPECT_FALSE(writer->Commit(&why));
    // The writer must be gone before the directory is looked at, as its destructor does the
    // cleanup.
    writer.reset();
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(StripWriter, RefusesADescriptorLinkBeforeWriting)
{
    TempDir dir;
    const std::string victim = dir / "victim.txt";
    WriteText(victim, "precious");
    StripOutput output;
    output.Path = dir / "out.raw";
    output.Lines = 2;
    output.Columns = 2;
    // out.txt is the descriptor's name derived from out.raw, so writing the descriptor through the
    // link would overwrite victim.txt.
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "out.txt").c_str()), 0);
    std::string why;
    EXPECT_EQ(OpenStripWriter(output, &why), nullptr);
    std::string refusal;
    // Asks the check directly for its message and expects the writer to pass on the same words.
    EXPECT_FALSE(DescriptorLinkAllowed(output.Path, dir / "out.txt", &refusal));
    EXPECT_EQ(why, refusal);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ReadText(victim), "precious");
    struct stat st {};
    // lstat does not follow links, so success would mean that something of any sort stands at the
    // name. The samples file must not have been made before the descriptor was refused.
    EXPECT_NE(::lstat(output.Path.c_str(), &st), 0);
}

// A size that the format cannot take and a piece of the message expected for it. `lines` has 64
// bits because two cases use 2147483648, one more than an int32_t holds.
struct SizeRefusal {
    const char* name;
    const char* ext;
    int64_t lines;
    int32_t columns;
    const char* words;
};

class SizeRefusals : public ::testing::TestWithParam<SizeRefusal> {};

// The refusal has to come from OpenStripWriter itself, with the directory still empty.
TEST_P(SizeRefusals, BeforeAnythingIsWritten)
{
    const SizeRefusal& c = GetParam();
    TempDir dir;
    StripOutput output;
    output.Path = dir / (std::string("out") + c.ext);
    output.Lines = c.lines;
    output.Columns = c.columns;
    std::string why;
    EXPECT_EQ(OpenStripWriter(output, &why), nullptr);
    EXPECT_NE(why.find(c.words), std::string::npos) << why;
    EXPECT_TRUE(dir.Entries().empty());
}

// The sizes sit at or past the limits: 70000 by 70000 is 4.9 billion samples against the
// 4294967296 bytes of 4 GiB, and 1000001 is one past what the PNG message allows. The empty cases
// try no lines and no columns.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeRefusals,
    ::testing::Values(SizeRefusal{"BitmapPast4GiB", ".bmp", 70000, 70000, "a bitmap cannot hold"},
                      SizeRefusal{"PngTooTall", ".png", 1000001, 1, "at most 1000000"},
                      SizeRefusal{"PngTooWide", ".png", 1, 1000001, "at most 1000000"},
                      SizeRefusal{"EmptyPng", ".png", 0, 5, "without pixels"},
                      SizeRefusal{"EmptyGeoTiff", ".tif", 5, 0, "without pixels"},
                      SizeRefusal{"GeoTiffTooTall", ".tif", int64_t{1} << 31, 1, "a GeoTIFF cannot hold"},
                      SizeRefusal{"RawTooTall", ".raw", int64_t{1} << 31, 1, "descriptor cannot give"}),
    [](const auto& info) { return std::string(info.param.name); });

// An image size and whether its worst case needs BigTIFF. The sizes are written as multiples of
// 256 to show the tiles: 256 * 255 lines by 256 * 256 columns are 65280 tiles, 16 MiB short of 4
// GiB, which fits uncompressed but not with deflate's worst growth.
struct BigTiffCase {
    int64_t lines;
    int32_t columns;
    const char* compression;
    bool big;
};

class BigTiff : public ::testing::TestWithParam<BigTiffCase> {};

// The answer depends on sizes alone, with no file written. For lzw, 169 rows of 256 tiles at
// exactly one and a half times 64 KiB would be 4253024256 bytes, still under 4 GiB, so that case
// holds only because the bound counts a little more than the half. The case of 2^40 lines needs
// 64-bit arithmetic throughout.
TEST_P(BigTiff, DecidedByTheWorstSize)
{
    const BigTiffCase& c = GetParam();
    EXPECT_EQ(NeedsBigTiff(c.lines, c.columns, c.compression), c.big) << c.lines << " x " << c.columns;
}

// 65536 tiles of 64 KiB are 4 GiB on their own; LZW's worst is half as much again.
INSTANTIATE_TEST_SUITE_P(
    Around4GiB, BigTiff,
    ::testing::Values(BigTiffCase{1, 1, "deflate", false}, BigTiffCase{256 * 256, 256 * 240, "none", false},
                      BigTiffCase{256 * 256, 256 * 240, "deflate", false},
                      BigTiffCase{256 * 256, 256 * 240, "zstd", false}, BigTiffCase{256 * 256, 256 * 256, "none", true},
                      BigTiffCase{256 * 256 - 255, 256 * 256, "none", true},  // the last row of tiles is partial
                      BigTiffCase{256 * 255, 256 * 256, "none", false},
                      BigTiffCase{256 * 255, 256 * 256, "deflate", true},
                      BigTiffCase{256 * 168, 256 * 256, "lzw", false}, BigTiffCase{256 * 169, 256 * 256, "lzw", true},
                      BigTiffCase{100000, 100000, "deflate", true}, BigTiffCase{int64_t{1} << 40, 1, "none", true}));

TEST(StripWriter, WorstGeoTiffSizeGrowsWithTheTiles)
{
    EXPECT_LT(WorstGeoTiffBytes(256, 256, "none"), WorstGeoTiffBytes(257, 256, "none"));
    // A single sample costs as much as a full tile, since part tiles are stored at full size.
    EXPECT_EQ(WorstGeoTiffBytes(1, 1, "none"), WorstGeoTiffBytes(256, 256, "none"));
    EXPECT_LT(WorstGeoTiffBytes(256, 256, "none"), WorstGeoTiffBytes(256, 256, "deflate"));
    EXPECT_LT(WorstGeoTiffBytes(256, 256, "deflate"), WorstGeoTiffBytes(256, 256, "lzw"));
}

// A read-only file replaced keeps its permissions, though GDAL writes the temporary file first.
TEST(StripWriter, GeoTiffKeepsTheReplacedFilesPermissions)
{
    TempDir dir;
    StripOutput output;
    output.Path = dir / "out.tif";
    output.Lines = 20;
    output.Columns = 30;
    WriteText(output.Path, "old");
    // Done after WriteText, which could not open a read-only file for writing as an ordinary user.
    ASSERT_EQ(::chmod(output.Path.c_str(), 0444), 0);
    const Bytes samples = KnownSamples(20, 30);
    std::string why;
    ASSERT_TRUE(WriteInStrips(output, samples, {3}, &why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat(output.Path.c_str(), &st), 0);
    // The mask drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_TRUE(ReadWithGdal(output.Path).pixels == samples);
}

// Where there are no unnamed temporary files, the named one goes once the file is in place or dropped.
TEST(StripWriter, NamedTemporariesLeaveNothingBehind)
{
    AtomicFile::UseUnnamedTemporaries(false);
    for (const char* ext : {".raw", ".bmp", ".tif", ".png"}) {
        TempDir dir;
        StripOutput output;
        output.Path = dir / (std::string("out") + ext);
        output.Lines = kLines;
        output.Columns = kColumns;
        const Bytes samples = KnownSamples(kLines, kColumns);
        std::string why;
        {
            // First a writer dropped after 10 of its 300 lines, then a complete one with the same
            // output. Both ends of a named temporary file's life are checked for each kind.
            std::unique_ptr<StripWriter> dropped = OpenStripWriter(output, &why);
            ASSERT_NE(dropped, nullptr) << why;
            ASSERT_TRUE(dropped->Write(samples.data(), 10, &why)) << why;
        }
        EXPECT_TRUE(dir.Entries().empty()) << ext;
        EXPECT_TRUE(WriteInStrips(output, samples, {100}, &why)) << why;
        EXPECT_EQ(dir.Entries().size(), std::string(ext) == ".raw" ? 2u : 1u) << ext;
    }
    // The setting belongs to the class and not to one file, so it would otherwise carry over to
    // later tests in the same process.
    AtomicFile::UseUnnamedTemporaries(true);
}

// A bitmap given whole goes to a pipe too: its lines come in the file's order.
TEST(StripWriter, WholeBitmapGoesToAPipe)
{
    TempDir dir;
    const std::string fifo = dir / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes samples = KnownSamples(kLines, kColumns);
    const Raster raster = MakeRaster(samples, kLines, kColumns);
    std::string why;
    ASSERT_EQ(WriteBmp(dir / "whole.bmp", raster, kColumns, kLines, 0, GrayPalette(), &why), 0) << why;
    // Held open for reading, so that the writer's open finds a reader.
    const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(in, 0);
    // Blocking is restored so that the reader waits for data; with O_NONBLOCK, a read from an
    // empty pipe would fail at once and end its loop.
    ASSERT_EQ(::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK), 0);
    StripOutput output;
    output.Path = fifo;
    output.Lines = kLines;
    output.Columns = kColumns;
    // Opened before the reader thread starts, because a read from a pipe that has no writer
    // returns 0, which the loop takes for the end.
    std::unique_ptr<StripWriter> writer = OpenStripWriter(output, &why);
    ASSERT_NE(writer, nullptr) << why;
    Bytes piped;
    // The bitmap has 300 rows of 520 bytes, 156000 in all, more than the 65536 a Linux pipe holds
    // by default. Without a second thread emptying it, Write would block for ever.
    std::thread reader([&] {
        uint8_t buffer[65536];
        for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
            piped.insert(piped.end(), buffer, buffer + n);
    });
    // EXPECT rather than ASSERT: a return from here would destroy a thread not yet joined, which
    // ends the whole process.
    EXPECT_TRUE(writer->Write(samples.data(), kLines, &why)) << why;
    EXPECT_TRUE(writer->Commit(&why)) << why;
    // The reader stops only when the pipe's last writing end is closed, so the writer goes before
    // the join. `piped` is read only after the join, when no other thread touches it.
    writer.reset();
    reader.join();
    ::close(in);
    EXPECT_TRUE(piped == ReadBytes(dir / "whole.bmp"));
}

}  // namespace

namespace {

// In a fresh process (GDAL's thread pool of this one would not survive a
// fork) under an address-space limit of `extra` bytes beyond what it holds:
// 0 for a complete GeoTIFF, 3 for a refusal that speaks of memory with no
// file left, another status for anything else.
[[noreturn]] void WriteGeoTiffUnderLimit(const std::string& path, int64_t extra)
{
    // Made before the measurement, so that these samples count as held and do not use up `extra`.
    const Bytes samples = KnownSamples(kLines, kColumns);
    int64_t pages = 0;
    // The first number in statm is the size of the process's address space in pages. It stays 0 if
    // it cannot be read, which ends in status 10 below.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld", reinterpret_cast<long long*>(&pages)) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const auto cap = static_cast<rlim_t>(pages * 4096 + extra);
    const rlimit limit{cap, cap};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(10);
    StripOutput output;
    output.Path = path;
    output.Lines = kLines;
    output.Columns = kColumns;
    std::string why;
    const bool written = WriteInStrips(output, samples, {7}, &why);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // Status 3 needs both a message about memory and no file at the path. A refusal for another
    // reason, or one that leaves a file, gives 11.
    if (!written)
        _exit(why.find("memory") != std::string::npos && !exists ? 3 : 11);
    // A write reported as done counts only if the samples read back equal. _exit skips destructors
    // and exit handlers, which might fail or hang under the limit.
    _exit(exists && ReadWithGdal(path).pixels == samples ? 0 : 12);
}

TEST(StripWriterUnderLimit, GeoTiffIsCompleteOrRefusedForMemory)
{
    if (DENSIMAP_ADDRESS_SANITIZER || DENSIMAP_THREAD_SANITIZER)
        GTEST_SKIP() << "a sanitizer reserves more address space than any limit tried here";
    // This style runs the test binary afresh for each death test instead of only forking, so
    // GDAL's threads in this process do no harm.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A process killed by a signal, such as the abort after an uncaught bad_alloc, has not exited
    // normally and fails the test.
    const auto completeOrRefused = [](int status) {
        return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
    };
    // The shift turns megabytes into bytes, 8 into 8388608. The steps are meant to let memory run
    // out at different points of the write, and either outcome is accepted at each.
    for (const int64_t megabytes : {8, 24, 48, 100, 200, 400, 1000}) {
        TempDir dir;
        const std::string path = dir / "limited.tif";
        EXPECT_EXIT(WriteGeoTiffUnderLimit(path, megabytes << 20), completeOrRefused, "") << megabytes << " MB";
    }
    // With room enough, the write is made.
    TempDir dir;
    // Only status 0 passes here; otherwise a writer that always refused for memory would satisfy
    // the whole loop above. 4000 << 20 is over 4 billion, too much for an int, hence the 64-bit
    // literal.
    EXPECT_EXIT(WriteGeoTiffUnderLimit(dir / "roomy.tif", int64_t{4000} << 20), ::testing::ExitedWithCode(0), "");
}

}  // namespace

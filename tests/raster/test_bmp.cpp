/*
 * Checks the BMP reader and writer against files whose bytes are known. For reading, the bytes
 * that MakeBmp builds go through ReadBytes to disk and through Read into a ReadResult, which the
 * assertions then inspect. For writing, rasters go through WriteBmp, and the file is compared as
 * raw bytes or sent back through Read. Tests that touch the disk make their own TempDir, so they
 * share no files and can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "raster/BmpFiles.h"
#include "tests/Sanitizers.h"
#include "tests/raster/FileTestUtil.h"

namespace {

// Bundles what one call of the reader gives back, so that a test can look at raster, size and
// reason together and print the reason when an assertion fails.
struct ReadResult {
    Raster raster;
    int32_t width = -7;  // sentinels: what the out-parameters hold if never written
    int32_t height = -7;
    std::string why;
};

// Both sizes go in as -7, so a -7 seen afterwards means the reader returned without setting that
// size. Tests use this to tell refusals that report a size from those that do not.
ReadResult Read(const std::string& path)
{
    ReadResult r;
    r.raster = ReadBmp(path, r.width, r.height, &r.why);
    return r;
}

// Each call uses the name in.bmp, so a second call in the same folder puts its bytes in place of
// the first. Results already read must therefore hold their own samples.
ReadResult ReadBytes(const TempDir& dir, const Bytes& bytes)
{
    const std::string path = dir.File("in.bmp");
    WriteFile(path, bytes);
    return Read(path);
}

// Copies the Columns() samples of line i, so a 24-bit line of two pixels gives six values. The
// index must be a valid line of a raster that was really read, hence the ASSERT_TRUE before its
// uses.
std::vector<uint8_t> Line(const Raster& r, int32_t i) { return {r[i], r[i] + r.Columns()}; }

// A palette whose colours are far from a gray ramp: entry e is (255 - e, e / 2, 7).
Bytes ColourPalette()
{
    // 256 entries of four bytes make 1024 bytes; the fourth byte of an entry is a reserved zero.
    // Entry 200, for example, is 55, 100, 7, 0.
    Bytes p;
    for (int e = 0; e < 256; ++e)
        p.insert(p.end(), {uint8_t(255 - e), uint8_t(e / 2), 7, 0});
    return p;
}

}  // namespace

// The samples must be the stored indices. A reader that looked them up in the second palette would
// show at once, since index 10 stands for the colour bytes 245, 5, 7 there.
TEST(ReadBmp, ThreeByTwoIsReadBottomLineFirstWithIndicesWhateverThePalette)
{
    TempDir dir;
    const Bytes pixels = {10, 20, 30, 0, 40, 50, 60, 0};
    for (const Bytes& palette : {Bytes{}, ColourPalette()}) {
        ReadResult r = ReadBytes(dir, MakeBmp({3, 2}, pixels, palette));
        ASSERT_TRUE(r.raster) << r.why;
        EXPECT_EQ(r.width, 3);
        EXPECT_EQ(r.height, 2);
        EXPECT_EQ(r.raster.Lines(), 2);
        EXPECT_EQ(r.raster.Columns(), 3);
        EXPECT_EQ(Line(r.raster, 0), (std::vector<uint8_t>{40, 50, 60}));
        EXPECT_EQ(Line(r.raster, 1), (std::vector<uint8_t>{10, 20, 30}));
    }
}

TEST(ReadBmp, StoredLinesArePaddedToFourBytesAndThePaddingIsDropped)
{
    // Padding bytes are 0xEE so that any of them kept would show.
    struct Case {
        uint16_t bits;
        uint32_t offset;
        int32_t storedLine;
        int32_t keptColumns;
    };
    // Five 8-bit pixels take 5 bytes, stored as 8; five 24-bit pixels take 15, stored as 16. The
    // pixels start at 14 + 40 + 1024 = 1078 with a palette and at 14 + 40 = 54 without one.
    const Case cases[] = {{8, 1078, 8, 5}, {24, 54, 16, 15}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Bytes pixels;
        // Kept samples run from 0 to 114 at most (100 * 1 + 14), well below 0xEE = 238, so a
        // padding byte cannot pass for a sample.
        for (int line = 0; line < 2; ++line)
            for (int k = 0; k < c.storedLine; ++k)
                pixels.push_back(k < c.keptColumns ? uint8_t(100 * line + k) : uint8_t(0xEE));
        ReadResult r = ReadBytes(dir, MakeBmp({5, 2, c.bits, c.offset}, pixels));
        ASSERT_TRUE(r.raster) << r.why;
        EXPECT_EQ(r.width, 5);
        EXPECT_EQ(r.height, 2);
        // This one must stop the test on failure, because the loop below indexes up to
        // keptColumns.
        ASSERT_EQ(r.raster.Columns(), c.keptColumns);
        for (int j = 0; j < c.keptColumns; ++j) {
            EXPECT_EQ(r.raster[0][j], 100 + j);  // the second stored line is the top one
            EXPECT_EQ(r.raster[1][j], j);
        }
    }
}

// The three components of a pixel stay three neighbouring columns in file order. Swapping them to
// red, green, blue would give 3, 2, 1 here.
TEST(ReadBmp, TwentyFourBitLinesHoldBlueGreenRedAsStored)
{
    TempDir dir;
    // One line of two pixels: (B,G,R) = (1,2,3) and (4,5,6), then two filler bytes.
    ReadResult r = ReadBytes(dir, MakeBmp({2, 1, 24, 54}, {1, 2, 3, 4, 5, 6, 0, 0}));
    ASSERT_TRUE(r.raster) << r.why;
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(Line(r.raster, 0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ReadBmp, OnlyCompressionOneIsRefused)
{
    TempDir dir;
    const Bytes pixels = {1, 2, 3, 0};
    // Any other value of the compression field is ignored and the pixels are taken as plain bytes,
    // even for a value with no meaning such as 0x12345678. Tightening the reader to accept 0 alone
    // would break this test.
    for (uint32_t compression : {0u, 2u, 3u, 4u, 0x12345678u}) {
        ReadResult r = ReadBytes(dir, MakeBmp({3, 1, 8, 1078, compression}, pixels));
        ASSERT_TRUE(r.raster) << compression << ": " << r.why;
        EXPECT_EQ(Line(r.raster, 0), (std::vector<uint8_t>{1, 2, 3}));
    }
    for (uint16_t bits : {8, 24}) {
        // One pixel takes four stored bytes at either depth, 1 + 3 filler or 3 + 1 filler, so the
        // same pixel bytes serve both. The file is complete, which leaves the compression field as
        // the sole ground for refusal.
        ReadResult r = ReadBytes(dir, MakeBmp({1, 1, bits, bits == 8 ? 1078u : 54u, 1}, {1, 2, 3, 0}));
        EXPECT_FALSE(r.raster);
        EXPECT_EQ(r.why, "RLE-compressed bitmaps are not supported (save the image uncompressed and open it again)");
        // The sentinel is still there: this refusal comes before the size is reported.
        EXPECT_EQ(r.width, -7);
    }
}

TEST(ReadBmp, TopDownFileIsReadTopLineFirst)
{
    TempDir dir;
    // These are the pixel bytes of the first test under a negative height. The lines now keep
    // their stored order, and the height is reported as 2, without its sign.
    ReadResult r = ReadBytes(dir, MakeBmp({3, -2}, {10, 20, 30, 0, 40, 50, 60, 0}));
    ASSERT_TRUE(r.raster) << r.why;
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.raster.Lines(), 2);
    EXPECT_EQ(Line(r.raster, 0), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(Line(r.raster, 1), (std::vector<uint8_t>{40, 50, 60}));
}

TEST(ReadBmp, SizesAbove32767AreKeptWhole)
{
    TempDir dir;
    // 40000 is divisible by 4, so the line needs no filler and the pixel bytes are exactly the
    // samples. Sizes above 32767 would turn negative if they passed through a signed 16-bit
    // variable.
    Bytes pixels(40000);
    for (size_t k = 0; k < pixels.size(); ++k)
        pixels[k] = static_cast<uint8_t>(k * 7);
    ReadResult r = ReadBytes(dir, MakeBmp({40000, 1}, pixels));
    ASSERT_TRUE(r.raster) << r.why;
    EXPECT_EQ(r.width, 40000);
    EXPECT_EQ(r.raster.Columns(), 40000);
    // The product wraps to a byte: 39999 * 7 = 279993, which leaves 185. The last column is
    // checked because a shortened line would lose it first.
    EXPECT_EQ(r.raster[0][39999], static_cast<uint8_t>(39999 * 7));

    // A line of one pixel is stored as four bytes, hence 4 * 40000 bytes. The negative height
    // takes the top-down path, so its sign change is tested on a large value as well.
    r = ReadBytes(dir, MakeBmp({1, -40000}, Bytes(4 * 40000, 9)));
    ASSERT_TRUE(r.raster) << r.why;
    EXPECT_EQ(r.height, 40000);
    EXPECT_EQ(r.raster[39999][0], 9);
}

TEST(ReadBmp, ZeroWidthFilesHaveLinesOfNoSamples)
{
    // Lines of no pixels take no bytes, so a tiny file may claim very many;
    // reading them must cost nothing.
    TempDir dir;
    // The pixel data is empty at both depths, and the line count must still be reported in full. A
    // reader that did work or kept memory for each of the 2000000000 lines would make this test
    // crawl or fail.
    for (uint16_t bits : {8, 24}) {
        ReadResult r = ReadBytes(dir, MakeBmp({0, 2000000000, bits, bits == 8 ? 1078u : 54u}, {}));
        ASSERT_TRUE(r.raster) << r.why;
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.height, 2000000000);
        EXPECT_EQ(r.raster.Size(), 0);
    }
}

TEST(ReadBmp, FileCutInItsPixelsIsRefusedWithItsSizeReported)
{
    TempDir dir;
    Bytes file = MakeBmp({3, 2}, {10, 20, 30, 0, 40, 50, 60, 0});
    // The whole file is 1078 + 2 * 4 = 1086 bytes, and the byte cut off is just the filler of the
    // last stored line. The reader thus asks for complete stored lines, padding included.
    file.resize(file.size() - 1);
    ReadResult r = ReadBytes(dir, file);
    EXPECT_FALSE(r.raster);
    // Here the size is reported although the read fails, unlike in the header refusals, where it
    // stays at -7. A caller can therefore show the size of a damaged image.
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.why, "the file ends before its last pixel line (it holds 1085 bytes where 3 x 2 pixels need 1086)");

    // That leaves 1000 of the 1024 palette bytes. The message must now name the palette, so the
    // palette is checked before the pixel lines.
    file.resize(54 + 1000);  // inside the palette
    r = ReadBytes(dir, file);
    EXPECT_FALSE(r.raster);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.why, "the file ends inside its colour palette (an 8-bit file has 256 entries of 4 bytes)");
}

namespace {

// 0 when the file is refused for its length while the address space is capped
// at 512 MB, so that a large allocation could not succeed.
[[maybe_unused]] int ReadWithAddressSpaceCap(const std::string& path)
{
    // The cap cannot be undone by an unprivileged process, since the hard limit is lowered too.
    // Call this in a child process that is about to exit, as the death test below does.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlim_t cap = rlim_t{512} << 20;
    // The hard limit is lowered but not raised, because raising it needs privileges. If it is
    // already below 536870912 bytes it stays, and the soft limit simply follows it.
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > cap)
        limit.rlim_max = cap;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
    ReadResult r = Read(path);
    // A refusal for any other reason, such as a failed allocation, also gives 1, so the exit code
    // shows which check came first.
    return !r.raster && r.why.find("ends before") != std::string::npos ? 0 : 1;
}

}  // namespace

TEST(ReadBmp, HugeHeaderInATinyFileIsRefusedBeforeAnyAllocation)
{
    // 46000 x 46000 is within the maximum image size, so only the file length
    // stands between this header and a 2 GB allocation.
    TempDir dir;
    // 46000 * 46000 = 2116000000 samples, just under the maximum of 2147483648, while the file
    // holds eight pixel bytes.
    const std::string path = dir.File("huge.bmp");
    WriteFile(path, MakeBmp({46000, 46000}, {1, 2, 3, 4, 5, 6, 7, 8}));
    ReadResult r = Read(path);
    EXPECT_FALSE(r.raster);
    EXPECT_EQ(r.width, 46000);
    EXPECT_EQ(r.height, 46000);
    EXPECT_NE(r.why.find("the file ends before its last pixel line"), std::string::npos) << r.why;

    // The sanitizers' shadow memory needs more address space than any cap leaves.
#if !DENSIMAP_ADDRESS_SANITIZER && !DENSIMAP_THREAD_SANITIZER
    // With the address space capped, a reader that allocated first would fail
    // with "not enough memory" instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_EXIT evaluates its statement in a child process, so the cap does not touch the tests
    // that follow. In the threadsafe style the child runs this test again from its start, and gets
    // its own file and path that way.
    EXPECT_EXIT(std::exit(ReadWithAddressSpaceCap(path)), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(ReadBmp, RefusalsLeaveTheSizeUnsetAndSayWhy)
{
    // Each case is a whole file and the exact message it must give, so changing the wording of a
    // refusal means changing this table.
    struct Case {
        const char* name;
        Bytes file;
        const char* why;
    };
    Bytes notBm = MakeBmp({1, 1}, {1, 0, 0, 0});
    notBm[1] = 'A';
    // OS/2 headers: 12 bytes with 16-bit sizes (the bit count then sits where a
    // Windows header has its width), or 64 bytes.
    Bytes os2 = MakeBmp({1, 1}, {1, 0, 0, 0});
    // Byte 14 follows the 14-byte file header and holds the size of the information header, which
    // is how the reader tells the kinds of bitmap apart.
    Put32(os2, 14, 12);
    Bytes os2v2 = os2;
    Put32(os2v2, 14, 64);
    // The limits are approached from several sides. A palette of 1008 bytes has 252 entries, so
    // its pixels start at 54 + 1008 = 1062. INT32_MIN has no positive counterpart in 32 bits, so
    // it cannot be turned into a line count. 800000000 pixels of 3 bytes overflow one line,
    // whereas 3000000 pixels make a line of 9000000 bytes that fits, and there the total is what
    // is too large.
    const Case cases[] = {
        {"empty", {}, "not a BMP file (it does not begin with the letters \"BM\")"},
        {"not BM", notBm, "not a BMP file (it does not begin with the letters \"BM\")"},
        {"OS/2 header", os2, "an OS/2 bitmap, not a Windows one (its header has 12 bytes, not 40)"},
        {"OS/2 2.x header", os2v2, "an OS/2 bitmap, not a Windows one (its header has 64 bytes, not 40)"},
        {"short header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0},
         "the file ends inside its BMP header (it holds 10 bytes; the header alone takes 54)"},
        {"4 bits", MakeBmp({1, 1, 4, 118}, Bytes(68, 0)),
         "only 8-bit files with a full 256-colour palette and 24-bit files are read (this one has 4 bits per "
         "pixel)"},
        {"32 bits", MakeBmp({1, 1, 32, 54}, Bytes(4, 0)),
         "only 8-bit files with a full 256-colour palette and 24-bit files are read (this one has 32 bits per "
         "pixel)"},
        {"short palette", MakeBmp({1, 1, 8, 1062}, Bytes(4, 0), Bytes(1008, 0)),
         "only 8-bit files with a full 256-colour palette are read (in this one the pixels start at byte 1062, "
         "not 1078: its palette is shorter or its header larger)"},
        {"24 bits with palette", MakeBmp({1, 1, 24, 1078}, Bytes(4, 0), Bytes(1024, 0)),
         "only 24-bit files with the basic 40-byte header and no palette are read (in this one the pixels start "
         "at byte 1078, not 54)"},
        {"negative width", MakeBmp({-3, 1}, Bytes(4, 0)),
         "the width in the header is negative (-3): this is not a valid bitmap"},
        {"lowest height", MakeBmp({1, INT32_MIN}, Bytes(4, 0)),
         "the height in the header (-2147483648) is out of range"},
        {"24-bit line beyond int32", MakeBmp({800000000, 1, 24, 54}, Bytes(4, 0)),
         "the image is too wide: its 800000000 pixels of 3 bytes make lines longer than 2147483647 bytes"},
        {"beyond the maximum", MakeBmp({65536, 65536}, Bytes(4, 0)),
         "the image is too large: 65536 x 65536 pixels exceed the maximum of 2147483648 samples"},
        {"24 bits beyond the maximum", MakeBmp({3000000, 2000000, 24, 54}, Bytes(4, 0)),
         "the image is too large: 3000000 x 2000000 pixels of 3 bytes exceed the maximum of 2147483648 samples"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = ReadBytes(dir, c.file);
        EXPECT_FALSE(r.raster);
        EXPECT_EQ(r.why, c.why);
        // A header that is refused leaves both sizes alone, so callers must not use them without
        // looking at the result.
        EXPECT_EQ(r.width, -7);
        EXPECT_EQ(r.height, -7);
    }
}

TEST(ReadBmp, FilesThatCannotBeReadAreRefused)
{
    TempDir dir;
    ReadResult r = Read(dir.File("absent.bmp"));
    EXPECT_FALSE(r.raster);
    EXPECT_EQ(r.why, "the file cannot be opened (No such file or directory)");
    // A folder can be opened for reading on Linux, so the failure to open that the first case
    // relies on would not catch it; the kind of file has to be checked.
    r = Read(dir.Path().string());
    EXPECT_FALSE(r.raster);
    EXPECT_EQ(r.why, "the file cannot be read as a bitmap: it is not a regular file");
    // A named pipe with no writer would block a plain open for ever.
    ASSERT_EQ(mkfifo(dir.File("pipe.bmp").c_str(), 0600), 0);
    r = Read(dir.File("pipe.bmp"));
    EXPECT_FALSE(r.raster);
    EXPECT_EQ(r.why, "the file cannot be read as a bitmap: it is not a regular file");
}

TEST(ReadBmpFromMemory, EveryCutOfAValidFileIsRefusedCleanly)
{
    // The file holds exactly its bytes on the heap, so any over-read is caught
    // by the address sanitizer build.
    const Bytes full = MakeBmp({5, 3}, Bytes(8 * 3, 77), ColourPalette());
    for (size_t n = 0; n < full.size(); ++n) {
        // A new vector of n bytes is made for each cut instead of passing a shorter length with
        // the full buffer, whose remaining bytes would hide an over-read. For n = 0 its data() may
        // be null.
        Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        int32_t w = -7, h = -7;
        std::string why;
        EXPECT_FALSE(ReadBmpFromMemory(cut.data(), cut.size(), w, h, &why)) << n;
        EXPECT_FALSE(why.empty()) << n;
    }
    int32_t w = 0, h = 0;
    // The uncut file is accepted, which shows that the refusals above came from the cut. The
    // reason is left out here, as it is optional.
    EXPECT_TRUE(ReadBmpFromMemory(full.data(), full.size(), w, h));
}

// ---- WriteBmp ------------------------------------------------------------

namespace {

// Values fill the raster from the top line, left to right. Filling stops when either the cells or
// the values run out, so surplus values are ignored and cells without a value stay as
// AllocateRaster left them.
Raster MakeRaster(int32_t columns, int32_t lines, std::initializer_list<uint8_t> values)
{
    Raster r = AllocateRaster(columns, lines);
    auto it = values.begin();
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns && it != values.end(); ++j)
            r[i][j] = *it++;
    return r;
}

// Every cell distinct, with components above 255 to show that the low byte is written.
ColorTable DistinctTable()
{
    // Entry 0 has red 256, green 0 and blue 767, to be written as 0, 0 and 255. A writer that
    // clamped to 255 instead of keeping the low byte would give other values.
    ColorTable t;
    for (int e = 0; e < 256; ++e)
        t.Cells[static_cast<size_t>(e)] = {0.0f, 256 + e, (e * 3) % 256, 512 + (255 - e)};
    return t;
}

}  // namespace

TEST(WriteBmp, ThreeByTwoGivesTheExact1086Bytes)
{
    TempDir dir;
    const std::string path = dir.File("out.bmp");
    const Raster r = MakeRaster(3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(WriteBmp(path, r, 3, 2, 0, PaletteOf(DistinctTable())), 0);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 1086u);
    // Numbers are stored low byte first: 0x043E is the file size 1086, 0x0436 the pixel offset
    // 1078, the single 8 near the end of the second row the pixel bytes, and 0x2710 the resolution
    // 10000 in both directions.
    const Bytes header = {'B', 'M', 0x3E, 0x04, 0, 0, 0,    0,    0, 0, 0x36, 0x04, 0, 0, 40, 0, 0, 0,
                          3,   0,   0,    0,    2, 0, 0,    0,    1, 0, 8,    0,    0, 0, 0,  0, 8, 0,
                          0,   0,   0x10, 0x27, 0, 0, 0x10, 0x27, 0, 0, 0,    0,    0, 0, 0,  0, 0, 0};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), header);
    for (int e = 0; e < 256; ++e) {
        // Entries are four bytes in the order blue, green, red, zero; entry 10 starts at 54 + 40 =
        // 94.
        const size_t at = 54 + 4 * static_cast<size_t>(e);
        EXPECT_EQ(file[at], static_cast<uint8_t>(255 - e)) << e;  // Blue 512 + 255 - e
        EXPECT_EQ(file[at + 1], static_cast<uint8_t>((e * 3) % 256)) << e;
        EXPECT_EQ(file[at + 2], static_cast<uint8_t>(e)) << e;  // Red 256 + e
        EXPECT_EQ(file[at + 3], 0) << e;
    }
    EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(WriteBmp, FileSizesFollowTheStoredLineLength)
{
    struct Case {
        int32_t columns, lines;
        unsigned mode;
        size_t size;
    };
    const Case cases[] = {
        {4, 2, 0, 1078 + 8},     // columns divisible by 4: no filler
        {4, 2, 1, 1078 + 8},     // mode 1 writes the same file as mode 0
        {7, 0, 0, 1078},         // no lines: header and palette only
        {0, 3, 0, 1078},         // lines of no samples take no bytes
        {5, 2, 2, 54 + 2 * 16},  // 24 bits: 15 bytes stored as 16, no palette
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.lines << " mode " << c.mode);
        const std::string path = dir.File("out.bmp");
        // In mode 2 a raster has three columns for each pixel, while WriteBmp is still given the
        // width in pixels.
        const Raster r = AllocateRaster(c.columns * (c.mode == 2 ? 3 : 1), c.lines);
        ASSERT_EQ(WriteBmp(path, r, c.columns, c.lines, c.mode, PaletteOf(DistinctTable())), 0);
        const Bytes file = ReadFile(path);
        EXPECT_EQ(file.size(), c.size);
        EXPECT_EQ(Get32(file, 2), c.size);
        // The field at 34 counts pixel bytes with their filler, so it equals the file size less
        // the pixel offset at 10. For the 24-bit case that is 86 - 54 = 32.
        EXPECT_EQ(Get32(file, 34), c.size - Get32(file, 10));
    }
}

TEST(WriteBmp, WhatIsWrittenReadsBackAlike)
{
    TempDir dir;
    const std::string path = dir.File("round.bmp");
    for (unsigned mode : {0u, 2u}) {
        // Widths 1 to 5 give each possible filler length at both depths: 3, 2, 1, 0, 3 bytes in
        // mode 0 and 1, 2, 3, 0, 1 in mode 2.
        for (int32_t columns = 1; columns <= 5; ++columns) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " columns " << columns);
            const int32_t bytes = columns * (mode == 2 ? 3 : 1);
            Raster r = AllocateRaster(bytes, 3);
            // The largest value is 62 + 98 + 1 = 161, so nothing wraps, and neighbouring lines
            // differ by 31, which would reveal lines written in the wrong order.
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t j = 0; j < bytes; ++j)
                    r[i][j] = static_cast<uint8_t>(31 * i + 7 * j + 1);
            ASSERT_EQ(WriteBmp(path, r, columns, 3, mode, PaletteOf(DistinctTable())), 0);
            ReadResult back = Read(path);
            ASSERT_TRUE(back.raster) << back.why;
            EXPECT_EQ(back.width, columns);
            EXPECT_EQ(back.height, 3);
            ASSERT_EQ(back.raster.Columns(), bytes);
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_EQ(Line(back.raster, i), Line(r, i));
        }
    }
}

TEST(WriteBmp, AnImageWithoutPixelsIsHeaderAndPaletteAlone)
{
    // Lines of no pixels take no bytes, however many there are.
    TempDir dir;
    // Allocating and writing must both cope with the largest line count without work for each
    // line.
    const Raster none = AllocateRaster(0, INT32_MAX);
    ASSERT_TRUE(none);
    ASSERT_EQ(WriteBmp(dir.File("none.bmp"), none, 0, INT32_MAX, 0, PaletteOf(DistinctTable())), 0);
    const Bytes file = ReadFile(dir.File("none.bmp"));
    ASSERT_EQ(file.size(), 1078u);
    EXPECT_EQ(Get32(file, 2), 1078u);
    // The size fields at 18 and 22 keep the width 0 and the full height, although no pixel bytes
    // follow.
    EXPECT_EQ(Get32(file, 18), 0u);
    EXPECT_EQ(Get32(file, 22), static_cast<uint32_t>(INT32_MAX));
    EXPECT_EQ(Get32(file, 34), 0u);
}

TEST(WriteBmp, WhatABitmapCanHold)
{
    // The file size, header and palette included, must fit its 32-bit field.
    struct Case {
        int32_t columns, lines;
        unsigned mode;
        bool fits;
    };
    // The limit is 4294967295 bytes. Four columns by 1073741554 lines give 4294966216 + 1078 =
    // 4294967294, which fits; one more line adds 4 and does not. In mode 2, 65536 pixels take
    // 196608 bytes a line, and 21845 lines are the most that fit. Negative sizes are refused as
    // well.
    const Case cases[] = {
        {0, INT32_MAX, 0, true}, {INT32_MAX, 0, 0, true},  {INT32_MAX, 1, 0, true},  {INT32_MAX, 2, 0, false},
        {65536, 65535, 0, true}, {65536, 65536, 0, false}, {4, 1073741554, 0, true}, {4, 1073741555, 0, false},
        {65536, 21845, 2, true}, {65536, 21846, 2, false}, {-1, 1, 0, false},        {1, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.lines) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(BmpCanHold(c.columns, c.lines, c.mode), c.fits);
    }
}

TEST(WriteBmp, RefusesWhatItCannotWriteAndCreatesNoFile)
{
    TempDir dir;
    WriteFile(dir.File("plain"), std::string("x"));
    // Three columns by two lines: enough for 3 x 2 in mode 0, but mode 2 would need nine columns.
    // Most cases below ask for more than this raster has.
    const Raster small = AllocateRaster(3, 2);
    struct Case {
        const char* name;
        std::string path;
        int32_t columns, lines;
        unsigned mode;
    };
    const Case cases[] = {
        {"folder missing", dir.File("no/such/folder/out.bmp"), 3, 2, 0},
        {"parent is a file", dir.File("plain/out.bmp"), 3, 2, 0},
        {"raster has fewer lines", dir.File("a.bmp"), 3, 3, 0},
        {"raster has fewer columns", dir.File("b.bmp"), 4, 2, 0},
        {"24 bits needs 3 bytes a pixel", dir.File("c.bmp"), 3, 2, 2},
        {"negative columns", dir.File("d.bmp"), -1, 2, 0},
        {"negative lines", dir.File("e.bmp"), 3, -1, 0},
        {"unknown mode", dir.File("f.bmp"), 3, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteBmp(c.path, small, c.columns, c.lines, c.mode, PaletteOf(DistinctTable())), -1);
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
    // Looking at the whole folder also catches a leftover under another name, such as a temporary
    // file.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
}

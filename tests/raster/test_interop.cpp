// Bitmaps exchanged with two independent implementations: ImageMagick writes
// files that we read, and reads the files we write; Pillow gives the indices.

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "raster/Image_Tools.h"
#include "tests/raster/FileTestUtil.h"

namespace {

const char* const kConvert = "/usr/bin/convert";
const char* const kPython = "/usr/bin/python3";

bool ToolsPresent(std::string& missing)
{
    if (access(kConvert, X_OK) != 0)
        missing = "ImageMagick's /usr/bin/convert is missing: install the Debian package imagemagick";
    else if (std::system((std::string(kPython) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        missing = "Pillow for /usr/bin/python3 is missing: install the Debian package python3-pil";
    else
        return true;
    return false;
}

#define REQUIRE_TOOLS()                       \
    do {                                      \
        std::string missing;                  \
        if (!ToolsPresent(missing))           \
            FAIL() << missing << " (scripts/test installs it)"; \
    } while (0)

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Pillow's reading of a bitmap: the pixel bytes (indices for a palette image,
// gray values, or R,G,B), top line first, and its mode and palette.
struct PillowView {
    std::string mode;
    Bytes pixels;
    Bytes palette;  // R,G,B per entry, palette images only
};

PillowView Pillow(const TempDir& dir, const std::string& bmp)
{
    const std::string script = dir.File("pil.py");
    WriteFile(script, std::string("import sys\n"
                                  "from PIL import Image\n"
                                  "im = Image.open(sys.argv[1])\n"
                                  "open(sys.argv[2], 'w').write(im.mode)\n"
                                  "open(sys.argv[3], 'wb').write(im.tobytes())\n"
                                  "open(sys.argv[4], 'wb').write(bytes(im.getpalette() or []) if im.mode == 'P' else b'')\n"));
    PillowView v;
    const std::string mode = dir.File("pil.mode"), pixels = dir.File("pil.pixels"), palette = dir.File("pil.palette");
    EXPECT_EQ(Shell(std::string(kPython) + " " + script + " " + bmp + " " + mode + " " + pixels + " " + palette), 0);
    const Bytes m = ReadFile(mode);
    v.mode.assign(m.begin(), m.end());
    v.pixels = ReadFile(pixels);
    v.palette = ReadFile(palette);
    return v;
}

Bytes RasterBytes(const Raster& r)
{
    return r ? Bytes(r.Data(), r.Data() + r.Size()) : Bytes{};
}

// Every cell a different colour, so that a colour names its index.
ColorTable DistinctTable()
{
    ColorTable t;
    for (int e = 0; e < 256; ++e)
        t.Cells[static_cast<size_t>(e)] = {0.0f, e, 255 - e, (e * 7) % 256};
    return t;
}

}  // namespace

TEST(Interop, ImageMagickBitmapsReadWithPillowsIndices)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string gray256 = dir.File("gray256.png");
    ASSERT_EQ(Shell(std::string(kConvert) + " -size 1x256 gradient:black-white -depth 8 " + gray256), 0);
    for (int32_t width : {16, 17, 18, 19}) {  // every remainder modulo 4
        SCOPED_TRACE(width);
        const int32_t height = 16;
        Bytes raw;
        for (int32_t i = 0; i < height; ++i)
            for (int32_t j = 0; j < width; ++j)
                raw.push_back(static_cast<uint8_t>((i * width + j) * 7 + i));
        const std::string in = dir.File("in.raw"), out = dir.File("out.bmp");
        WriteFile(in, raw);
        ASSERT_EQ(Shell(std::string(kConvert) + " -size " + std::to_string(width) + "x" + std::to_string(height) +
                      " -depth 8 gray:" + in + " +dither -remap " + gray256 + " -compress None BMP3:" + out),
                  0);
        const Bytes file = ReadFile(out);
        ASSERT_GE(file.size(), 54u);
        ASSERT_EQ(file[28], 8) << "ImageMagick did not write 8 bits per pixel";
        ASSERT_EQ(Get32(file, 14), 40u);
        ASSERT_EQ(Get32(file, 10), 1078u);

        int32_t w = 0, h = 0;
        std::string why;
        const Raster r = ReadBmp(out, w, h, &why);
        ASSERT_TRUE(r) << why;
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        const PillowView pil = Pillow(dir, out);
        EXPECT_EQ(RasterBytes(r), pil.pixels);
    }
}

TEST(Interop, CorpusFileReadsWithPillowsIndices)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = DENSIMAP_TESTDATA_DIR "/bmpsuite/g/pal8-0.bmp";
    int32_t w = 0, h = 0;
    std::string why;
    const Raster r = ReadBmp(path, w, h, &why);
    ASSERT_TRUE(r) << why;
    const PillowView pil = Pillow(dir, path);
    EXPECT_EQ(pil.mode, "P");
    EXPECT_EQ(RasterBytes(r), pil.pixels);
}

TEST(Interop, OurBitmapsReadBackWithTheSameIndicesAndColours)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const ColorTable table = DistinctTable();
    const std::string out = dir.File("ours.bmp"), rgb = dir.File("ours.rgb");
    for (int32_t columns : {4, 5, 6, 7}) {
        SCOPED_TRACE(columns);
        const int32_t lines = 3;
        Raster r = AllocateRaster(columns, lines);
        for (int32_t i = 0; i < lines; ++i)
            for (int32_t j = 0; j < columns; ++j)
                r[i][j] = static_cast<uint8_t>(40 * i + 9 * j + 3);
        ASSERT_EQ(WriteBmp(out, r, columns, lines, 0, table), 0);

        const PillowView pil = Pillow(dir, out);
        EXPECT_EQ(pil.mode, "P");
        EXPECT_EQ(pil.pixels, RasterBytes(r));
        ASSERT_GE(pil.palette.size(), 768u);
        for (size_t e = 0; e < 256; ++e) {
            const ColorCell& c = table.Cells[e];
            EXPECT_EQ(pil.palette[3 * e], c.Red);
            EXPECT_EQ(pil.palette[3 * e + 1], c.Green);
            EXPECT_EQ(pil.palette[3 * e + 2], c.Blue);
        }

        ASSERT_EQ(Shell(std::string(kConvert) + " " + out + " -depth 8 rgb:" + rgb), 0);
        const Bytes colours = ReadFile(rgb);
        ASSERT_EQ(colours.size(), static_cast<size_t>(3 * columns * lines));
        for (int32_t i = 0; i < lines; ++i)
            for (int32_t j = 0; j < columns; ++j) {
                const ColorCell& c = table.Cells[r[i][j]];
                const size_t at = 3 * static_cast<size_t>(i * columns + j);
                EXPECT_EQ(colours[at], c.Red) << i << "," << j;
                EXPECT_EQ(colours[at + 1], c.Green) << i << "," << j;
                EXPECT_EQ(colours[at + 2], c.Blue) << i << "," << j;
            }
    }
}

TEST(Interop, OurTwentyFourBitBitmapsReadBackAsBlueGreenRed)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string out = dir.File("ours24.bmp"), rgb = dir.File("ours24.rgb");
    const int32_t columns = 5, lines = 2;
    Raster r = AllocateRaster(3 * columns, lines);
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < 3 * columns; ++j)
            r[i][j] = static_cast<uint8_t>(17 * i + 11 * j + 1);
    ASSERT_EQ(WriteBmp(out, r, columns, lines, 2, ColorTable{}), 0);
    Bytes expected;  // R,G,B from our B,G,R
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns; ++j)
            expected.insert(expected.end(), {r[i][3 * j + 2], r[i][3 * j + 1], r[i][3 * j]});
    const PillowView pil = Pillow(dir, out);
    EXPECT_EQ(pil.mode, "RGB");
    EXPECT_EQ(pil.pixels, expected);
    ASSERT_EQ(Shell(std::string(kConvert) + " " + out + " -depth 8 rgb:" + rgb), 0);
    EXPECT_EQ(ReadFile(rgb), expected);
}

// Bitmaps exchanged with two independent implementations: ImageMagick writes
// files that we read, and reads the files we write; Pillow gives the indices.

#include <gtest/gtest.h>

#include "raster/BmpFiles.h"
#include "tests/raster/InteropTestUtil.h"

TEST(Interop, ImageMagickBitmapsReadWithPillowsIndices)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string gray256 = dir.File("gray256.png");
    // The 256 rows of this strip run from black to white, one gray a row. Remapping to it gives
    // the bitmap below a full 256-entry palette, which the pixel offset checked later relies on.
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
        // 54 is the 14-byte file header plus the 40-byte info header, so the fixed offsets read
        // next lie inside the file.
        ASSERT_GE(file.size(), 54u);
        ASSERT_EQ(file[28], 8) << "ImageMagick did not write 8 bits per pixel";
        ASSERT_EQ(Get32(file, 14), 40u);
        // The pixels start after both headers and a full palette: 14 + 40 + 256 * 4 = 1078.
        ASSERT_EQ(Get32(file, 10), 1078u);

        int32_t w = 0, h = 0;
        std::string why;
        const Raster r = ReadBmp(out, w, h, &why);
        ASSERT_TRUE(r) << why;
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        // The expected indices come from Pillow's view of the same file, not from raw: the remap
        // decides where a gray sits in the palette, so an index need not equal the gray it stands
        // for.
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
    // "P" is Pillow's palette mode, in which the pixels are indices and not colours.
    EXPECT_EQ(pil.mode, "P");
    EXPECT_EQ(RasterBytes(r), pil.pixels);
}

TEST(Interop, OurBitmapsReadBackWithTheSameIndicesAndColours)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const ColorTable table = DistinctColours();
    const std::string out = dir.File("ours.bmp"), rgb = dir.File("ours.rgb");
    // Bitmap lines are padded to 4 bytes, so these widths need 0, 3, 2 and 1 bytes of padding.
    for (int32_t columns : {4, 5, 6, 7}) {
        SCOPED_TRACE(columns);
        const int32_t lines = 3;
        Raster r = AllocateRaster(columns, lines);
        // The 21 samples of the widest raster are all different and reach 40 * 2 + 9 * 6 + 3 = 137
        // without wrapping, so a swapped or shifted sample shows.
        for (int32_t i = 0; i < lines; ++i)
            for (int32_t j = 0; j < columns; ++j)
                r[i][j] = static_cast<uint8_t>(40 * i + 9 * j + 3);
        ASSERT_EQ(WriteBmp(out, r, columns, lines, 0, PaletteOf(table)), 0);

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

        // The second reader resolves the indices itself and writes bare R,G,B triples with no
        // header, hence exactly 3 * columns * lines bytes.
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
    // The raster is as wide as the samples, 15, while WriteBmp is given the 5 pixels. 15 bytes a
    // line also need one byte of padding.
    Raster r = AllocateRaster(3 * columns, lines);
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < 3 * columns; ++j)
            r[i][j] = static_cast<uint8_t>(17 * i + 11 * j + 1);
    ASSERT_EQ(WriteBmp(out, r, columns, lines, 2, Palette{}), 0);
    Bytes expected;  // R,G,B from our B,G,R
    // The first pixel is stored as 1, 12, 23 and so is expected as 23, 12, 1.
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns; ++j)
            expected.insert(expected.end(), {r[i][3 * j + 2], r[i][3 * j + 1], r[i][3 * j]});
    const PillowView pil = Pillow(dir, out);
    EXPECT_EQ(pil.mode, "RGB");
    EXPECT_EQ(pil.pixels, expected);
    ASSERT_EQ(Shell(std::string(kConvert) + " " + out + " -depth 8 rgb:" + rgb), 0);
    EXPECT_EQ(ReadFile(rgb), expected);
}

// The colouring: the classification and blend of one value, the two passes,
// and the colour table path against the rule pixel by pixel.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "color/Coloring.h"
#include "tests/color/ColorTestUtil.h"

namespace {

// The colour value v gets after a pixel of colour `before`.
BgrTriple Classified(const ColorTable& t, bool smoothing, int v, BgrTriple before = Rgb(1, 2, 3))
{
    // ClassifyValue changes the colour in place and leaves it alone when no class applies, so
    // `before` comes back unchanged in that case.
    ClassifyValue(t, smoothing, static_cast<uint8_t>(v), before);
    return before;
}

// Needs at least one line, and lines as long as the first: the width is taken from the first line,
// while each copy uses its own line's length.
Raster RasterOf(const std::vector<std::vector<uint8_t>>& lines)
{
    Raster r = AllocateRaster(static_cast<int32_t>(lines[0].size()), static_cast<int32_t>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i)
        std::memcpy(r[static_cast<int32_t>(i)], lines[i].data(), lines[i].size());
    return r;
}

// Copies three bytes per pixel from each row and nothing beyond, so bytes that may follow a row's
// last pixel cannot make two equal pictures differ.
std::vector<uint8_t> PixelBytes(const IMAGE& picture)
{
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < picture.Lines; ++i)
        bytes.insert(bytes.end(), picture.Row(i), picture.Row(i) + int64_t{picture.Columns} * 3);
    return bytes;
}

// The colour comes back as blue, green, red, the order in which Rgb builds its result, so the two
// can be compared directly.
BgrTriple Pixel(const IMAGE& picture, int x, int y)
{
    BgrTriple bgr;
    picture.GetRGB(x, y, bgr);
    return bgr;
}

}  // namespace

TEST(Coloring, ClassesAndBlendsOfPalette1)
{
    const ColorTable t = Loaded(0, ShareScale::Percent);
    // A class reaches up to and including its bound: 10 is still the first class, 11 the second,
    // and values over 100 take the last. Smoothed, a value on a bound has that class's pure colour
    // and one between is mixed: 15 is halfway from 10 to 20, so 128 and 236 give 182. Below the
    // first bound nothing is mixed, and 0 has its own colour.
    const struct {
        int v;
        bool smoothing;
        BgrTriple color;
    } cases[] = {
        {0, false, Rgb(248, 248, 248)}, {5, false, Rgb(0, 128, 128)},  {10, false, Rgb(0, 128, 128)},
        {11, false, Rgb(0, 236, 236)},  {20, false, Rgb(0, 236, 236)}, {62, false, Rgb(210, 210, 0)},
        {100, false, Rgb(128, 0, 0)},   {101, false, Rgb(128, 0, 0)},  {255, false, Rgb(128, 0, 0)},
        {0, true, Rgb(248, 248, 248)},  {5, true, Rgb(0, 128, 128)},   {10, true, Rgb(0, 128, 128)},
        {15, true, Rgb(0, 182, 182)},   {20, true, Rgb(0, 236, 236)},  {62, true, Rgb(245, 245, 0)},
        {70, true, Rgb(210, 210, 0)},   {100, true, Rgb(128, 0, 0)},   {200, true, Rgb(128, 0, 0)},
    };
    for (const auto& c : cases) {
        // The starting colour is none of the expected ones, so a call that returned true without
        // writing a colour would be noticed.
        BgrTriple working = Rgb(1, 2, 3);
        EXPECT_TRUE(ClassifyValue(t, c.smoothing, static_cast<uint8_t>(c.v), working)) << c.v;
        EXPECT_EQ(working, c.color) << c.v << (c.smoothing ? " smoothed" : " plain");
    }
    // 62 is a case where the extended precision shows: in plain double arithmetic
    // the red of class 5 toward class 6 at m = 0.2 would come to 246.
    const double m = 0.2;
    EXPECT_EQ(static_cast<int>(255.0 * (1.0 - m) + 210.0 * m), 246);
    // Cells 5 and 6 have the bounds 60 and 70, so 62 lies at (62 - 60) / 10 = 0.2. The result is
    // cut to a whole number, and a sum just under 246 becomes 245. Doing this in plain double
    // would change the colour by one.
    EXPECT_EQ(BlendColor(t.Cells[5], t.Cells[6], 62), Rgb(245, 245, 0));
}

TEST(Coloring, ScaleOf255Bounds)
{
    // On this scale the first two bounds are 25 and 51, so 25 and 26 fall on either side of a
    // class border.
    const ColorTable t = Loaded(0, ShareScale::Byte);
    EXPECT_EQ(Classified(t, false, 25), Rgb(0, 128, 128));
    EXPECT_EQ(Classified(t, false, 26), Rgb(0, 236, 236));
    EXPECT_EQ(Classified(t, false, 255), Rgb(128, 0, 0));
    EXPECT_EQ(Classified(t, true, 25), Rgb(0, 128, 128));
    // m = 1 / 26 of the way from class 0 to class 1: 128 + 108 / 26 = 132.15...
    EXPECT_EQ(Classified(t, true, 26), Rgb(0, 132, 132));
    EXPECT_EQ(Classified(t, true, 51), Rgb(0, 236, 236));
}

TEST(Coloring, WithoutPaletteOnlyZeroIsColoured)
{
    const ColorTable none;
    BgrTriple working = Rgb(9, 8, 7);
    EXPECT_FALSE(ClassifyValue(none, false, 5, working));
    EXPECT_EQ(working, Rgb(9, 8, 7));
    EXPECT_TRUE(ClassifyValue(none, true, 0, working));
    EXPECT_EQ(working, kZeroValueColor);
    // Without classes a value's colour depends on the pixel before it, so no table from value to
    // colour can exist and the function returns nothing.
    EXPECT_FALSE(ValueColors(none, false).has_value());

    // Pixels keep the colour of the pixel before them, from line to line too.
    const Raster r = RasterOf({{7, 9, 0, 30}, {200, 0, 1, 2}});
    // The picture is built with columns first, while the colouring calls take lines first: 4, 2
    // here and 2, 4 below mean the same size.
    IMAGE picture(4, 2, IMAGE::Rgb);
    ColorTable table = none;
    ASSERT_TRUE(ColorDensityImage(r, 2, 4, false, table, picture));
    // 7 and 9 come before any zero and keep the start colour; the 0 sets its own colour, which 30
    // keeps and which carries over to 200 at the start of the next line.
    const BgrTriple expected[2][4] = {{kStartColor, kStartColor, kZeroValueColor, kZeroValueColor},
                                      {kZeroValueColor, kZeroValueColor, kZeroValueColor, kZeroValueColor}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(picture, x, y), expected[y][x]) << x << ", " << y;
    // Recording fills cells by value, but it does not turn them into classes: the count stays 0.
    EXPECT_EQ(table.ClassCount, 0);
    EXPECT_EQ(table.Cells[7], (ColorCell{7.0f, kStartColor[2], kStartColor[1], kStartColor[0]}));
    EXPECT_EQ(table.Cells[0], (ColorCell{0.0f, 248, 248, 248}));
}

TEST(Coloring, SecondPassWritesTheCellOfEveryOccurringValue)
{
    // The classes live in cells 0 to 9 of the same array that the second pass indexes by pixel
    // value, so small values such as 0 and 3 overwrite classes. A table used once has to be loaded
    // again before it can classify another image.
    ColorTable t = Loaded(1, ShareScale::Percent);
    const ColorTable before = t;
    const Raster r = RasterOf({{3, 50, 25}, {0, 3, 120}});
    IMAGE picture(3, 2, IMAGE::Rgb);
    ASSERT_TRUE(ColorDensityImage(r, 2, 3, false, t, picture));

    // Blue stays blue: class 2 of "Colored Palette 2" is (255, 206, 183).
    EXPECT_EQ(Pixel(picture, 2, 0), Rgb(255, 206, 183));
    // Pixel 2 starts at byte 2 * 3 = 6: blue is at 6 and red at 8.
    EXPECT_EQ(picture.Row(0)[6], 183);
    EXPECT_EQ(picture.Row(0)[8], 255);

    EXPECT_EQ(t.Cells[3], (ColorCell{3.0f, 255, 0, 0}));  // a class cell, overwritten
    EXPECT_EQ(t.Cells[0], (ColorCell{0.0f, 248, 248, 248}));
    EXPECT_EQ(t.Cells[25], (ColorCell{25.0f, 255, 206, 183}));
    EXPECT_EQ(t.Cells[50], (ColorCell{50.0f, 255, 255, 210}));
    EXPECT_EQ(t.Cells[120], (ColorCell{120.0f, 0, 64, 0}));
    EXPECT_EQ(t.ClassCount, 10);
    // None of these values occurs in the raster. The first four are class cells and the others lie
    // beyond the classes; both kinds must stay as they were.
    for (int e : {1, 2, 4, 9, 10, 26, 119, 255})
        EXPECT_EQ(t.Cells[static_cast<size_t>(e)], before.Cells[static_cast<size_t>(e)]) << e;
}

TEST(Coloring, SecondPassTakesTheLastPixelOfAValue)
{
    const Raster r = RasterOf({{4, 9, 4}, {4, 9, 1}});
    IMAGE picture(3, 2, IMAGE::Rgb);
    // The colour encodes the position, red for the column and green for the line, so a recorded
    // cell shows which pixel it came from. Value 4 occurs at (0, 0), (2, 0) and (0, 1); the last
    // in reading order wins and gives (0, 101, 7).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            picture.SetRGB(x, y, Rgb(10 * x, 100 + y, 7));
    ColorTable t;
    // Value 200 is not in the raster, so this odd content must survive, including a bound that is
    // not the cell's index.
    t.Cells[200] = {1.5f, 1, 2, 3};
    ASSERT_TRUE(RecordPictureColors(r, 2, 3, picture, t));
    EXPECT_EQ(t.Cells[4], (ColorCell{4.0f, 0, 101, 7}));
    EXPECT_EQ(t.Cells[9], (ColorCell{9.0f, 10, 101, 7}));
    EXPECT_EQ(t.Cells[1], (ColorCell{1.0f, 20, 101, 7}));
    EXPECT_EQ(t.Cells[200], (ColorCell{1.5f, 1, 2, 3}));
    EXPECT_EQ(t.Cells[0], ColorCell{});
}

// The table path against the rule pixel by pixel: same picture, same cells.
TEST(Coloring, ColorTablePathMatchesTheRulePixelByPixel)
{
    std::mt19937 rng(11);
    ColorTable start;
    // Random content in all cells makes a stray write, or a cell one path skips, show up as a
    // difference. The braces evaluate their items from left to right, so the sequence is the same
    // on each run.
    for (auto& cell : start.Cells)
        cell = {static_cast<float>(rng() % 300), static_cast<int32_t>(rng() % 256), static_cast<int32_t>(rng() % 256),
                static_cast<int32_t>(rng() % 256)};
    std::vector<std::pair<std::string, ColorTable>> tables;
    for (int index = 0; index < kPaletteCount; ++index)
        for (ShareScale scale : {ShareScale::Percent, ShareScale::Byte}) {
            ColorTable t = start;
            LoadPalette(t, index, scale);
            tables.emplace_back(
                "palette " + std::to_string(index + 1) + ", scale " + std::to_string(ScaleMaximum(scale)), t);
        }
    tables.emplace_back("no palette", ColorTable{});
    // Classes of a colouring left in cells 0..9 (bounds out of order) and no reload.
    ColorTable leftOver = start;
    leftOver.ClassCount = 10;
    tables.emplace_back("left-over cells", leftOver);

    // A single pixel, one line, one column, and a size whose rows of 53 * 3 = 159 bytes are not a
    // multiple of four.
    const struct {
        int32_t lines, columns;
    } sizes[] = {{1, 1}, {1, 17}, {13, 1}, {37, 53}};
    for (const auto& [name, table] : tables)
        for (bool smoothing : {false, true})
            for (const auto& size : sizes)
                for (int top : {101, 256}) {
                    SCOPED_TRACE(name + (smoothing ? ", smoothed, " : ", plain, ") + std::to_string(size.lines) +
                                 " x " + std::to_string(size.columns) + ", values below " + std::to_string(top));
                    // Values stop at 100 in one round and cover the whole byte in the other, so
                    // values above the percent scale are tried too.
                    Raster r = AllocateRaster(size.columns, size.lines);
                    for (int64_t k = 0; k < r.Size(); ++k)
                        r.Data()[k] = static_cast<uint8_t>(rng() % static_cast<unsigned>(top));

                    ColorTable fast = table;
                    IMAGE fastPicture(size.columns, size.lines, IMAGE::Rgb);
                    ASSERT_TRUE(ColorDensityImage(r, size.lines, size.columns, smoothing, fast, fastPicture));

                    ColorTable literal = table;
                    IMAGE literalPicture(size.columns, size.lines, IMAGE::Rgb);
                    // The picture is coloured from the untouched `table`, and only then are its
                    // colours recorded in `literal`. Recording first would replace class cells
                    // before they had been used for classifying.
                    ASSERT_TRUE(ColorPicturePerPixel(r, size.lines, size.columns, table, smoothing, literalPicture));
                    ASSERT_TRUE(RecordPictureColors(r, size.lines, size.columns, literalPicture, literal));

                    EXPECT_EQ(PixelBytes(fastPicture), PixelBytes(literalPicture));
                    EXPECT_EQ(fast, literal);

                    // The third way records the cells without making a picture and must end with
                    // the same table.
                    ColorTable withoutPicture = table;
                    ASSERT_TRUE(RecordColoring(r, size.lines, size.columns, smoothing, withoutPicture));
                    EXPECT_EQ(withoutPicture, literal);
                }
    // The palettes take the table path.
    for (int index = 0; index < kPaletteCount; ++index)
        for (ShareScale scale : {ShareScale::Percent, ShareScale::Byte})
            for (bool smoothing : {false, true})
                EXPECT_TRUE(ValueColors(Loaded(index, scale), smoothing).has_value());
}

TEST(Coloring, RefusesWhatDoesNotFit)
{
    const Raster r = RasterOf({{1, 2, 3}, {4, 5, 6}});
    const ColorTable loaded = Loaded(0, ShareScale::Percent);
    const struct {
        const char* what;
        int32_t lines, columns;
        int32_t pictureColumns, pictureLines;
        uint8_t kind;
    } cases[] = {
        {"a gray picture", 2, 3, 3, 2, IMAGE::Gray},
        {"a picture of another size", 2, 3, 3, 1, IMAGE::Rgb},
        {"more lines than the raster", 3, 3, 3, 3, IMAGE::Rgb},
        {"more columns than the raster", 2, 4, 4, 2, IMAGE::Rgb},
        {"negative counts", -1, 3, 3, -1, IMAGE::Rgb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IMAGE picture(c.pictureColumns, c.pictureLines, c.kind);
        ColorTable t = loaded;
        EXPECT_FALSE(ColorDensityImage(r, c.lines, c.columns, false, t, picture));
        EXPECT_FALSE(RecordPictureColors(r, c.lines, c.columns, picture, t));
        // Compared after both refusals: the checks must come before the first write, or a failed
        // call would leave a partly changed table.
        EXPECT_EQ(t, loaded);
    }
    ColorTable t = loaded;
    // There is no picture to disagree with here; three lines asked of a raster of two is enough
    // for a refusal.
    EXPECT_FALSE(RecordColoring(r, 3, 3, false, t));
    EXPECT_EQ(t, loaded);
}

TEST(Coloring, NothingToColourBeforeAnyImage)
{
    ColorTable t = Loaded(0, ShareScale::Percent);
    const ColorTable before = t;
    IMAGE picture(0, 0, IMAGE::Rgb);
    // An empty raster with zero counts is a success with nothing to do, not an error, and the
    // loaded classes must remain intact.
    EXPECT_TRUE(ColorDensityImage(Raster(), 0, 0, true, t, picture));
    EXPECT_TRUE(RecordColoring(Raster(), 0, 0, true, t));
    EXPECT_EQ(t, before);
}

TEST(Coloring, OccurringValues)
{
    const Raster r = RasterOf({{0, 200, 3}, {3, 255, 0}});
    // The result is one flag per byte value, so the repeated 0 and 3 count once. The value 255
    // stands only in the second line, which makes it the probe for the line limit below.
    const auto seen = OccurringValues(r, 2, 3);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(seen[static_cast<size_t>(v)], v == 0 || v == 3 || v == 200 || v == 255) << v;
    // Only the first line counted.
    EXPECT_FALSE(OccurringValues(r, 1, 3)[255]);
}

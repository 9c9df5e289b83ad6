/*
 * Checks how an IMAGE stores and returns pixels through SetGray, SetRGB and GetRGB for its three
 * kinds. Pixels are written with one setter and read back as blue, green, red, so a conversion
 * between gray and colour shows in the result. Sizes that hold no pixels and positions outside the
 * image are tried as well: such writes must be ignored.
 */
#include <gtest/gtest.h>

#include "raster/Image_Tools.h"

TEST(IMAGE, WritesOutsideTheImageChangeNothing)
{
    for (uint8_t kind : {IMAGE::Gray, IMAGE::Indexed, IMAGE::Rgb}) {
        IMAGE im(3, 2, kind);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                im.SetGray(x, y, 7);
        // One step beyond each edge. In tightly packed lines, (3, 0) would fall on the first pixel
        // of the next line, so checking the offset alone would miss it.
        const struct {
            int x, y;
        } outside[] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}};
        for (auto p : outside) {
            im.SetGray(p.x, p.y, 99);
            im.SetRGB(p.x, p.y, {99, 99, 99});
        }
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                BgrTriple c;
                im.GetRGB(x, y, c);
                EXPECT_EQ(c, (BgrTriple{7, 7, 7})) << int(kind) << " " << x << "," << y;
            }
    }
}

TEST(IMAGE, PixelKinds)
{
    IMAGE gray(2, 1, IMAGE::Gray);
    gray.SetGray(0, 0, 200);
    gray.SetRGB(1, 0, {0, 0, 255});  // blue 0, green 0, red 255
    BgrTriple c;
    gray.GetRGB(0, 0, c);
    EXPECT_EQ(c, (BgrTriple{200, 200, 200}));
    gray.GetRGB(1, 0, c);
    // Gray is the mean of the three channels: 255 / 3 = 85.
    EXPECT_EQ(c, (BgrTriple{85, 85, 85}));
    gray.SetRGB(1, 0, {254, 255, 255});  // sum 764 truncates to 254
    gray.GetRGB(1, 0, c);
    EXPECT_EQ(c[0], 254);

    IMAGE rgb(1, 1, IMAGE::Rgb);
    rgb.SetRGB(0, 0, {10, 20, 30});
    rgb.GetRGB(0, 0, c);
    EXPECT_EQ(c, (BgrTriple{10, 20, 30}));
    rgb.SetGray(0, 0, 42);
    rgb.GetRGB(0, 0, c);
    EXPECT_EQ(c, (BgrTriple{42, 42, 42}));

    IMAGE indexed(1, 1, IMAGE::Indexed);
    EXPECT_EQ(indexed.ColorMap[17], (std::array<uint8_t, 4>{17, 17, 17, 0}));
    indexed.SetGray(0, 0, 130);
    indexed.GetRGB(0, 0, c);
    EXPECT_EQ(c, (BgrTriple{130, 130, 130}));
}

TEST(IMAGE, EmptyAndNegativeSizesHoldNoPixels)
{
    IMAGE empty(0, 5, IMAGE::Gray);
    EXPECT_TRUE(empty.Valid());
    empty.SetGray(0, 0, 1);  // ignored, no pixel to write
    IMAGE negative(-3, 2, IMAGE::Rgb);
    EXPECT_EQ(negative.Columns, -3);
    negative.SetRGB(0, 0, {1, 2, 3});
}

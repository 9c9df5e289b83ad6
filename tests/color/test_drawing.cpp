// The geometry and colours of the palette dialog's column of bands.

#include <gtest/gtest.h>

#include "color/ColorTableDrawing.h"
#include "tests/color/ColorTestUtil.h"

TEST(ColorTableDrawing, BoundLabels)
{
    const struct {
        float bound;
        const char* text;
    } cases[] = {{10.0f, "10.00   "}, {0.0f, "0.00   "}, {229.0f, "229.00   "}, {2.5f, "2.50   "}};
    for (const auto& c : cases)
        EXPECT_EQ(BoundLabel(c.bound), c.text);
}

TEST(ColorTableDrawing, FadeRowsInSinglePrecision)
{
    const ColorTable t = Loaded(0, ShareScale::Percent);
    // Row 4 of class 5: (255, 255, 0) toward (210, 210, 0) with h = 0.2f, just
    // above 0.2, so 255 - 45 h falls below 246.
    EXPECT_EQ(FadeColor(t.Cells[5], t.Cells[6], 4), Rgb(245, 245, 0));
    EXPECT_EQ(FadeColor(t.Cells[5], t.Cells[6], 0), Rgb(255, 255, 0));
    EXPECT_EQ(FadeColor(t.Cells[5], t.Cells[6], 10), Rgb(232, 232, 0));
    // Row 19 of class 0: 128 + 108 x 0.95f.
    EXPECT_EQ(FadeColor(t.Cells[0], t.Cells[1], 19), Rgb(0, 230, 230));
}

TEST(ColorTableDrawing, HeightsFollowTheClasses)
{
    ColorTable none;
    EXPECT_EQ(DrawColorTable(none, false).PaintBoxHeight, 20);
    EXPECT_EQ(DrawColorTable(Loaded(2, ShareScale::Byte), true).PaintBoxHeight, 220);
    // OK button bottom 289: 319 for no class as for ten.
    EXPECT_EQ(PaletteDialogHeight(289, 20), 319);
    EXPECT_EQ(PaletteDialogHeight(289, 220), 319);
    EXPECT_EQ(PaletteDialogHeight(100, 220), 280);
}

TEST(ColorTableDrawing, LabelsBesideTheBoundariesOnly)
{
    for (bool smoothing : {false, true}) {
        const ColorTableDrawing d = DrawColorTable(Loaded(0, ShareScale::Percent), smoothing);
        ASSERT_EQ(d.Texts.size(), 9u);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(d.Texts[static_cast<size_t>(k)].X, 74);
            EXPECT_EQ(d.Texts[static_cast<size_t>(k)].Y, 24 + 20 * k);
            EXPECT_EQ(d.Texts[static_cast<size_t>(k)].Text, BoundLabel(10.0f * (k + 1)));
        }
    }
    EXPECT_TRUE(DrawColorTable(ColorTable{}, false).Texts.empty());
}

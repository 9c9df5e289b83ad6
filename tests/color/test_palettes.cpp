// The five colour tables and their loading for both dynamic scales.

#include <gtest/gtest.h>

#include "color/Palettes.h"
#include "tests/color/PublishedPalettes.h"

namespace {

// Cells 10..255 hold something of their own, to see that loading leaves them.
ColorTable MarkedTable()
{
    ColorTable t;
    // Cell 10, for example, holds the bound 10.5 and the colours 10, 20, 30. The half keeps a
    // marker's bound from ever equaling one of the whole-number bounds a palette loads.
    for (int e = 0; e < 256; ++e)
        t.Cells[static_cast<size_t>(e)] = {static_cast<float>(e) + 0.5f, e, 2 * e, 3 * e};
    return t;
}

}  // namespace

TEST(Palettes, NamesInSelectionOrder)
{
    // Palettes are indexed from 0 but named from 1: index 0 is "Colored Palette 1".
    for (int k = 0; k < kPaletteCount; ++k)
        EXPECT_EQ(std::string(kPaletteNames[static_cast<size_t>(k)]), "Colored Palette " + std::to_string(k + 1));
}

namespace {

// The scale the palette dialog loads for the dialog's DynamicScale.
ShareScale DialogScale(int32_t dynamicScale)
{
    // Only DynamicScale is set; the other parameters keep their defaults.
    DensityParameters p;
    p.DynamicScale = dynamicScale;
    return PaletteScaleOf(p);
}

}  // namespace

TEST(Palettes, CellsForBothScales)
{
    // On the 0..255 scale the bounds are the tenths of 255 with the fraction dropped: the third is
    // 76.5 and becomes 76, the tenth is 255 itself.
    const struct {
        int32_t scale;
        float bounds[10];
        const char* max;
    } scales[] = {
        {1, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, "100"},
        {0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, "100"},  // no scale chosen yet
        {2, {25, 51, 76, 102, 127, 153, 178, 204, 229, 255}, "255"},
    };
    for (const auto& scale : scales)
        for (int index = 0; index < 5; ++index) {
            const auto& colors = kPublishedPalettes[index];
            SCOPED_TRACE("palette " + std::to_string(index) + ", scale " + std::to_string(scale.scale));
            ColorTable t = MarkedTable();
            const ScaleTexts texts = LoadPalette(t, index, DialogScale(scale.scale));
            EXPECT_EQ(texts.Min, "0");
            EXPECT_EQ(texts.Max, scale.max);
            EXPECT_EQ(t.ClassCount, 10);
            for (int k = 0; k < 10; ++k) {
                const ColorCell& c = t.Cells[static_cast<size_t>(k)];
                EXPECT_EQ(c.UpperBound, scale.bounds[k]) << k;
                EXPECT_EQ(c.Red, colors[k][0]) << k;
                EXPECT_EQ(c.Green, colors[k][1]) << k;
                EXPECT_EQ(c.Blue, colors[k][2]) << k;
            }
            // LoadPalette wrote into t, so the untouched cells are compared with a second table
            // built the same way.
            const ColorTable marked = MarkedTable();
            for (int e = 10; e < 256; ++e)
                EXPECT_EQ(t.Cells[static_cast<size_t>(e)], marked.Cells[static_cast<size_t>(e)]) << "cell " << e;
        }
}

TEST(Palettes, NoEntryLoadsNothing)
{
    // The palettes have indices 0..4, so -1 and 5 are the nearest misses on either side.
    for (int index : {-1, 5, 100, -7}) {
        for (int32_t scale : {0, 1, 2}) {
            ColorTable t = MarkedTable();
            // 3 differs both from a fresh table's 0 and from the 10 a loaded palette sets, so
            // either kind of overwrite shows.
            t.ClassCount = 3;
            const ScaleTexts texts = LoadPalette(t, index, DialogScale(scale));
            EXPECT_EQ(texts.Min, "0");
            EXPECT_EQ(texts.Max, "100") << "the texts do not follow the scale when nothing is loaded";
            EXPECT_EQ(t.ClassCount, 3);
            EXPECT_EQ(t.Cells, MarkedTable().Cells);
        }
    }
    ColorTable fresh;
    LoadPalette(fresh, -1, ShareScale::Byte);
    EXPECT_EQ(fresh.ClassCount, 0);
}

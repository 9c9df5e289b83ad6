// The five colour tables and their loading for both dynamic scales.

#include <gtest/gtest.h>

#include "color/Palettes.h"

namespace {

// One palette's expected colours, tied to the index passed to LoadPalette; a row's position in the
// array plays no part.
struct PaletteCase {
    int index;
    int32_t colors[10][3];  // red, green, blue of classes 0..9
};

// Written out by hand, so a palette added to the engine is checked for its colours only once it
// has a row here. Its index must also leave the list in NoEntryLoadsNothing, which takes 5 as
// having no palette.
const PaletteCase kPalettes[] = {
    {0,
     {{0, 128, 128},
      {0, 236, 236},
      {0, 217, 0},
      {128, 255, 128},
      {191, 250, 133},
      {255, 255, 0},
      {210, 210, 0},
      {255, 128, 0},
      {255, 0, 0},
      {128, 0, 0}}},
    {1,
     {{255, 0, 0},
      {255, 136, 136},
      {255, 206, 183},
      {255, 255, 0},
      {255, 255, 210},
      {202, 255, 202},
      {128, 255, 128},
      {0, 196, 0},
      {0, 128, 0},
      {0, 64, 0}}},
    {2,
     {{255, 200, 200},
      {255, 175, 175},
      {255, 150, 150},
      {255, 125, 125},
      {255, 100, 100},
      {255, 75, 75},
      {255, 50, 50},
      {255, 25, 25},
      {255, 0, 0},
      {200, 0, 0}}},
    {3,
     {{200, 255, 200},
      {175, 255, 175},
      {150, 255, 150},
      {125, 255, 125},
      {100, 255, 100},
      {75, 255, 75},
      {50, 255, 50},
      {25, 255, 25},
      {0, 255, 0},
      {0, 200, 0}}},
    {4,
     {{200, 200, 255},
      {175, 175, 255},
      {150, 150, 255},
      {125, 125, 255},
      {100, 100, 255},
      {75, 75, 255},
      {50, 50, 255},
      {25, 25, 255},
      {0, 0, 255},
      {0, 0, 200}}},
};

// Cells 10..255 hold something of their own, to see that loading leaves them.
ColorTable MarkedTable()
{
    ColorTable t;
    // The half keeps each marked bound apart from the whole-number bounds a load writes: cell 10
    // holds 10.5, 10, 20, 30.
    for (int e = 0; e < 256; ++e)
        t.Cells[static_cast<size_t>(e)] = {static_cast<float>(e) + 0.5f, e, 2 * e, 3 * e};
    return t;
}

}  // namespace

TEST(Palettes, NamesInSelectionOrder)
{
    // Indexes start at 0 but the names count from 1, so index 0 is "Colored Palette 1".
    for (int k = 0; k < kPaletteCount; ++k)
        EXPECT_EQ(std::string(kPaletteNames[static_cast<size_t>(k)]), "Colored Palette " + std::to_string(k + 1));
}

TEST(Palettes, CellsForBothScales)
{
    const struct {
        int32_t scale;
        // Tenths of the scale's top, cut to whole numbers: for 255, class 0 ends at 25 (from 25.5)
        // and class 2 at 76 (from 76.5).
        float bounds[10];
        const char* max;
    } scales[] = {
        {1, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, "100"},
        {0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, "100"},  // no scale chosen yet
        {2, {25, 51, 76, 102, 127, 153, 178, 204, 229, 255}, "255"},
    };
    for (const auto& scale : scales)
        for (const PaletteCase& p : kPalettes) {
            SCOPED_TRACE("palette " + std::to_string(p.index) + ", scale " + std::to_string(scale.scale));
            // A new table for each pair, so that cells left by an earlier load cannot satisfy the
            // checks.
            ColorTable t = MarkedTable();
            const ScaleTexts texts = LoadPalette(t, p.index, scale.scale);
            EXPECT_EQ(texts.Min, "0");
            EXPECT_EQ(texts.Max, scale.max);
            EXPECT_EQ(t.ClassCount, 10);
            for (int k = 0; k < 10; ++k) {
                const ColorCell& c = t.Cells[static_cast<size_t>(k)];
                EXPECT_EQ(c.UpperBound, scale.bounds[k]) << k;
                EXPECT_EQ(c.Red, p.colors[k][0]) << k;
                EXPECT_EQ(c.Green, p.colors[k][1]) << k;
                EXPECT_EQ(c.Blue, p.colors[k][2]) << k;
            }
            const ColorTable marked = MarkedTable();
            // Starts at 10, the first cell past the ten classes.
            for (int e = 10; e < 256; ++e)
                EXPECT_EQ(t.Cells[static_cast<size_t>(e)], marked.Cells[static_cast<size_t>(e)]) << "cell " << e;
        }
}

TEST(Palettes, NoEntryLoadsNothing)
{
    // -1 and 5 lie directly outside the valid indexes 0..4; the others lie further off.
    for (int index : {-1, 5, 100, -7}) {
        for (int32_t scale : {0, 1, 2}) {
            ColorTable t = MarkedTable();
            // 3 is neither the 10 a load sets nor the 0 of a new table, so either kind of
            // overwrite would show.
            t.ClassCount = 3;
            const ScaleTexts texts = LoadPalette(t, index, scale);
            EXPECT_EQ(texts.Min, "0");
            // Scale 2 is the telling case: a successful load gives "255" there.
            EXPECT_EQ(texts.Max, "100") << "the texts do not follow the scale when nothing is loaded";
            EXPECT_EQ(t.ClassCount, 3);
            EXPECT_EQ(t.Cells, MarkedTable().Cells);
        }
    }
    // An unmarked table must still count no classes after the refused load.
    ColorTable fresh;
    LoadPalette(fresh, -1, 2);
    EXPECT_EQ(fresh.ClassCount, 0);
}

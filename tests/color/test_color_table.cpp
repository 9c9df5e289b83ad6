// A colour table turned into the palette the raster writers store.

#include <gtest/gtest.h>

#include "color/ColorTable.h"

// Every cell gets components that do not fit a byte or lie outside 0 to 255, and each palette
// entry must hold their low eight bits. A default table must convert to the default palette.
TEST(PaletteOf, TakesTheLowByteOfEveryComponentOfAllCells)
{
    ColorTable table;
    table.ClassCount = 10;  // the classes do not limit the cells converted
    for (int e = 0; e < 256; ++e)
        table.Cells[static_cast<size_t>(e)] = {static_cast<float>(e) / 3, 256 + e, (e * 3) % 256, 512 + (255 - e)};
    // Wrapping, not clamping: -1 gives 0xFF where a clamp would give 0, and 0x100 gives 0.
    table.Cells[7] = {0.0f, -1, 0x1FF, 0x100};

    const Palette palette = PaletteOf(table);
    for (int e = 0; e < 256; ++e) {
        SCOPED_TRACE(e);
        const ColorCell& c = table.Cells[static_cast<size_t>(e)];
        const PaletteEntry& p = palette.Entries[static_cast<size_t>(e)];
        EXPECT_EQ(p.Red, static_cast<uint8_t>(c.Red));
        EXPECT_EQ(p.Green, static_cast<uint8_t>(c.Green));
        EXPECT_EQ(p.Blue, static_cast<uint8_t>(c.Blue));
    }
    EXPECT_EQ(palette.Entries[7], (PaletteEntry{0xFF, 0xFF, 0x00}));
    // Green 0 stays 0, blue 512 + 255 = 767 leaves 255.
    EXPECT_EQ(palette.Entries[0], (PaletteEntry{0x00, 0x00, 0xFF}));
}

TEST(PaletteOf, AnEmptyTableGivesABlackPalette) { EXPECT_EQ(PaletteOf(ColorTable{}), Palette{}); }

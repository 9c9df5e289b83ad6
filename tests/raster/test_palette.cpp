// The palette the raster writers store.

#include <gtest/gtest.h>

#include "raster/Palette.h"

TEST(GrayPalette, EntryEIsTheGrayOfValueE)
{
    const Palette gray = GrayPalette();
    for (int e = 0; e < 256; ++e) {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop;
        // the value is narrowed here.
        const auto v = static_cast<uint8_t>(e);
        EXPECT_EQ(gray.Entries[static_cast<size_t>(e)], (PaletteEntry{v, v, v})) << e;
    }
}

TEST(Palette, StartsBlack)
{
    for (const PaletteEntry& entry : Palette{}.Entries)
        EXPECT_EQ(entry, (PaletteEntry{0, 0, 0}));
}

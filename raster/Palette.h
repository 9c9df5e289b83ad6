#pragma once
// The colours the raster writers store in a paletted file. The raster files
// need no more of a colour than its three bytes.

#include <array>
#include <cstddef>
#include <cstdint>

struct PaletteEntry {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// Entry e is the colour of sample value e.
struct Palette {
    std::array<PaletteEntry, 256> Entries{};
    bool operator==(const Palette&) const = default;
};

// Entry e holds the colour (e, e, e): the palette of a gray image.
Palette GrayPalette();

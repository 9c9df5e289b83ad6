/*
 * Builds the gray ramp: entry 128, for example, becomes (128, 128, 128).
 */
#include "raster/Palette.h"

Palette GrayPalette()
{
    Palette p;
    for (int e = 0; e < 256; ++e) {
        const auto v = static_cast<uint8_t>(e);
        p.Entries[static_cast<size_t>(e)] = PaletteEntry{v, v, v};
    }
    return p;
}

#pragma once
// The colour table shared by the palette dialog, the colouring and the files
// saved with a palette (through PaletteOf): cells 0..ClassCount-1 are the
// classes of the loaded table; after a colouring, cell v holds the colour that
// gray value v received.

#include <array>
#include <cstdint>

#include "raster/Palette.h"

struct ColorCell {
    float UpperBound = 0.0f;
    int32_t Red = 0;
    int32_t Green = 0;
    int32_t Blue = 0;
    bool operator==(const ColorCell&) const = default;
};

struct ColorTable {
    std::array<ColorCell, 256> Cells{};
    int32_t ClassCount = 0;
    bool operator==(const ColorTable&) const = default;
};

// The palette the raster writers store for the table: of every one of the 256
// cells, the low byte of each component.
Palette PaletteOf(const ColorTable& table);

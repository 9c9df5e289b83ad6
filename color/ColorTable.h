#pragma once
// The colour table shared by the palette dialog, the colouring and the bitmap
// writer: cells 0..ClassCount-1 are the classes of the loaded table; after a
// colouring, cell v holds the colour that gray value v received.

#include <array>
#include <cstdint>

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

// Cell e holds the colour (e, e, e): the palette a batch user expects for a gray image.
ColorTable GrayRampColorTable();

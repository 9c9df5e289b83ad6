#pragma once
// Small helpers shared by the colour tests.

#include <ostream>

#include "color/ColorTable.h"
#include "color/Palettes.h"
#include "raster/Image_Tools.h"

inline void PrintTo(const ColorCell& c, std::ostream* os)
{
    *os << "{" << c.UpperBound << "; " << c.Red << ", " << c.Green << ", " << c.Blue << "}";
}

// A colour given as red, green, blue, in the order pictures hold it.
inline BgrTriple Rgb(int red, int green, int blue)
{
    return {static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red)};
}

// A fresh table with palette `index` (0..4) loaded for `scale`.
inline ColorTable Loaded(int index, ShareScale scale)
{
    ColorTable t;
    LoadPalette(t, index, scale);
    return t;
}

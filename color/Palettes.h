#pragma once
// The five built-in colour tables of ten classes, and their loading into a
// ColorTable for the dynamic scale of the density result.

#include <array>
#include <cstdint>
#include <string>

#include "color/ColorTable.h"
#include "density/DensitySettings.h"

inline constexpr int kPaletteCount = 5;
inline constexpr int kPaletteClasses = 10;

// "Colored Palette 1" .. "Colored Palette 5", in the order of their index 0..4.
extern const std::array<const char*, kPaletteCount> kPaletteNames;

// What the dialog's Min and Max boxes show: the range of the dynamic scale.
struct ScaleTexts {
    std::string Min;
    std::string Max;
};

// For `index` 0..4, cells 0..9 get the classes of that palette and ClassCount
// becomes 10. The bounds are 10, 20, ..., 100, or on the 0..255 scale
// 25, 51, 76, ..., 255. Any other index changes nothing in the table.
ScaleTexts LoadPalette(ColorTable& table, int index, ShareScale scale);

#pragma once
// The colour legend of a density result: the palette dialog's column of classes,
// one row per class with its swatch and its bounds, written as a PNG or an SVG
// file; and the same classes as text for the metadata of a coloured raster.

#include <cstdint>
#include <string>

#include "color/ColorTable.h"

// Writes the legend of classes 0..ClassCount-1 of `table` to `path`: a PNG for a
// name ending in ".png", an SVG for ".svg" (either case), anything else refused.
// `dynamicScale` 2 is the 0..255 scale, any other value 0..100 (the first class
// starts at 0 on both). With `smoothing` each swatch shows the colours its values
// get, top to bottom. The file is replaced whole or not at all. False, with
// `why` set when given, when nothing was written.
bool WriteLegend(const ColorTable& table, int32_t dynamicScale, bool smoothing, const std::string& path,
                 std::string* why = nullptr);

// The classes as one line: "LOWER-UPPER:R,G,B" per class joined by ";", the bounds
// as the legend writes them, the class colour in decimal, e.g.
// "0.00-10.00:0,0,255;10.00-20.00:0,64,255;...". Empty for a table without classes.
std::string ClassesMetadata(const ColorTable& table, int32_t dynamicScale);

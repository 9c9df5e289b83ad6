#pragma once
// The colour legend of a density result: the palette dialog's column of classes,
// one row per class with its swatch and its bounds, written as a PNG or an SVG
// file; and the same classes as text for the metadata and the QGIS style of a
// coloured raster.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "color/ColorTable.h"
#include "density/DensitySettings.h"
#include "raster/Image_Tools.h"
#include "raster/Palette.h"

// Writes the legend of classes 0..ClassCount-1 of `table` to `path`: a PNG for a
// name ending in ".png", an SVG for ".svg" (either case), anything else refused.
// On `scale`, as LoadPalette took it, the first class starts at 0, the last ends at the scale's top (or its
// bound, when higher). With `smoothing` each swatch shows the colours its values
// get, the lowest at the top. The file is replaced whole or not at all. False,
// with `why` set when given, when nothing was written.
bool WriteLegend(const ColorTable& table, ShareScale scale, bool smoothing, const std::string& path,
                 std::string* why = nullptr);

// The legend's picture, as the PNG file holds it: Width x Height pixels of red,
// green and blue bytes, the top row first.
struct LegendPicture {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
};
// Draws the legend WriteLegend writes; false, with `why` set when given, when
// the table cannot give one.
bool DrawLegend(const ColorTable& table, ShareScale scale, bool smoothing, LegendPicture& picture,
                std::string* why = nullptr);

// The classes as one line: "LOWER-UPPER:R,G,B" per class joined by ";", the bounds
// as the legend writes them, the class colour in decimal, e.g.
// "0.00-10.00:0,128,128;10.00-20.00:0,236,236;...". Empty for a table without classes.
std::string ClassesMetadata(const ColorTable& table, ShareScale scale);

// One row of the legend: the bounds' texts ("%3.2lf", as the dialog writes
// them) and the class colour.
struct LegendClass {
    std::string Lower, Upper;
    BgrTriple Color;
    float LowerBound = 0.0f, UpperBound = 0.0f;
};
// The rows for classes 0..ClassCount-1 (at most 256).
std::vector<LegendClass> LegendClasses(const ColorTable& table, ShareScale scale);
// "LOWER - UPPER", the text of a row.
std::string LegendRowText(const LegendClass& row);

// A QGIS layer style (.qml) for a raster coloured with `colours` (what the
// raster's palette holds): a pseudocolour renderer of band 1 whose colour ramp
// has an item for value 0 (labelled "0": no class colours it) and one for each
// class of `table` that a value falls in, at its bound, labelled with its row
// text; discrete, or interpolated when `colours` are the smoothed ones.
std::string QgisClassedStyle(const ColorTable& table, ShareScale scale, const Palette& colours);

// The PNG's drawing, for readers of it: rows of kBandHeight from kBandTop, each
// swatch at kBandLeft, kBandWidth x (kBandHeight - 2) with a one-pixel black
// outline (as the dialog's plain bands), its text at kLabelLeft, kLegendTextDown
// below the row's top, in glyphs of kLegendGlyphRows x kLegendGlyphColumns font
// pixels, each kLegendFontPixel x kLegendFontPixel, kLegendAdvance apart.
inline constexpr int32_t kLegendGlyphColumns = 5;
inline constexpr int32_t kLegendGlyphRows = 7;
inline constexpr int32_t kLegendFontPixel = 2;
inline constexpr int32_t kLegendAdvance = (kLegendGlyphColumns + 1) * kLegendFontPixel;
inline constexpr int32_t kLegendTextDown = 2;
inline constexpr BgrTriple kLegendBackground{240, 240, 240};
inline constexpr BgrTriple kLegendInk{0, 0, 0};
// The glyph of `c` (digits, ' ', '-', '.', '%'), row by row, bit 4 the leftmost
// column; none for any other character.
const std::array<uint8_t, kLegendGlyphRows>* LegendGlyph(char c);

#pragma once
// The colouring of a density result with the classes of a ColorTable. The first
// pass gives every pixel the colour of its class (or a blend between two classes
// with smoothing) in an RGB picture; the second records in the table, for every
// value that occurs, the colour that value received.

#include <array>
#include <cstdint>
#include <optional>

#include "color/ColorTable.h"
#include "raster/Image_Tools.h"

// Value 0 always gets this colour, whatever class it falls in.
inline constexpr BgrTriple kZeroValueColor{248, 248, 248};
// The working colour before the first pixel: what pixels that fall in no class
// get until one has been coloured (possible only while no palette is loaded).
inline constexpr BgrTriple kStartColor = kZeroValueColor;

// A cell's colour as pictures and bitmap palettes hold it: the low bytes of its
// components, blue first.
BgrTriple CellColor(const ColorCell& cell);

// The colour of value v inside class `upper`, between the colours of `lower`
// (the class below) and `upper`: m = (v - b_lower) / (b_upper - b_lower) and
// each component c_lower x (1 - m) + c_upper x m, in extended precision.
// Needs b_lower < v <= b_upper.
BgrTriple BlendColor(const ColorCell& lower, const ColorCell& upper, int v);

// from x (1 - w) + to x w for blue, green and red, each product and the sum a
// long double, truncated.
BgrTriple MixColors(const ColorCell& from, const ColorCell& to, long double w);

// The classification of one pixel of value v: ten steps over cells 0..9
// whatever ClassCount is, then value 0 as kZeroValueColor. Updates `working` and
// returns true when a step set it; false when the pixel keeps the working colour,
// that is the colour of the pixel before it.
bool ClassifyValue(const ColorTable& table, bool smoothing, uint8_t v, BgrTriple& working);

using ValueColorTable = std::array<BgrTriple, 256>;

// The colour of every value 0..255 when each value gets one of its own, whatever
// the pixels before it (so with a palette loaded); none when some value keeps
// the working colour.
std::optional<ValueColorTable> ValueColors(const ColorTable& table, bool smoothing);

// Whether `picture` is an RGB picture of columns x lines and `result` holds the
// lines x columns samples the passes read.
bool ColoringFits(const Raster& result, int32_t lines, int32_t columns, const IMAGE& picture);

// The first pass with the working colour carried from pixel to pixel, lines top
// to bottom, columns left to right. False (and nothing drawn) when !ColoringFits.
bool ColorPicturePerPixel(const Raster& result, int32_t lines, int32_t columns, const ColorTable& table, bool smoothing,
                          IMAGE& picture);

// The first pass with the colours of ValueColors; the same picture as the rule
// pixel by pixel. `occurring` receives which values occur, as the second pass
// needs them. False (and nothing drawn) when !ColoringFits.
bool ColorPictureByValue(const Raster& result, int32_t lines, int32_t columns, const ValueColorTable& colors,
                         IMAGE& picture, std::array<bool, 256>& occurring);

// The second pass: for every value v that occurs, cell v gets bound v and the
// colour of the last pixel of value v in `picture`; other cells stay. False (and
// the table unchanged) when !ColoringFits.
bool RecordPictureColors(const Raster& result, int32_t lines, int32_t columns, const IMAGE& picture, ColorTable& table);

// Marks in `seen` the values of `count` samples, for an image read in pieces.
void NoteOccurringValues(const uint8_t* samples, int64_t count, std::array<bool, 256>& seen);

// Which values 0..255 occur among the lines x columns samples of `result`.
std::array<bool, 256> OccurringValues(const Raster& result, int32_t lines, int32_t columns);

// Both passes: the picture from the classes of `table`, then the table's cells
// for the values that occur. False (and nothing changed) when !ColoringFits.
bool ColorDensityImage(const Raster& result, int32_t lines, int32_t columns, bool smoothing, ColorTable& table,
                       IMAGE& picture);

// The cells both passes leave in `table`, without drawing a picture. False (and
// the table unchanged) when `result` does not hold lines x columns samples or
// the memory for a picture cannot be had.
bool RecordColoring(const Raster& result, int32_t lines, int32_t columns, bool smoothing, ColorTable& table);

// The cells RecordColoring leaves when the values that occur are `occurring`,
// for an image read in pieces. False (and the table unchanged) when some value
// keeps the working colour (ValueColors gives none): then the cells depend on
// the pixels' order, not only on which values occur.
bool RecordOccurringColors(const std::array<bool, 256>& occurring, bool smoothing, ColorTable& table);

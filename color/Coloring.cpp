/*
 * Colours a density raster by the classes of a ColorTable, then records in the same table the
 * colour each occurring value received. ValueColors tries to settle all 256 values through
 * ClassifyValue; if that works, ColorPictureByValue paints by lookup. Otherwise
 * ColorPicturePerPixel goes through the pixels in order, because a value without a class takes the
 * colour of the pixel before it. Recording overwrites the classes, so it must come after every
 * colour has been worked out.
 */
#include "color/Coloring.h"

#include <cstring>

namespace {

constexpr int kClassSteps = 10;

// An empty area fits any raster, even one without data, and a negative size fits none. The raster
// may be larger than the area.
bool RasterHolds(const Raster& result, int32_t lines, int32_t columns)
{
    if (lines < 0 || columns < 0)
        return false;
    if (lines == 0 || columns == 0)
        return true;
    return result && result.Lines() >= lines && result.Columns() >= columns;
}

// A triple starts with blue and a cell with red, hence the reversed indexes. The bound becomes the
// value itself.
ColorCell CellOf(int v, const BgrTriple& bgr) { return {static_cast<float>(v), bgr[2], bgr[1], bgr[0]}; }

// Cells of values that do not occur keep their contents, so entries of the loaded table can remain
// among the recorded ones.
void RecordValueColors(const std::array<bool, 256>& occurring, const ValueColorTable& colors, ColorTable& table)
{
    for (int v = 0; v < 256; ++v)
        if (occurring[static_cast<size_t>(v)])
            table.Cells[static_cast<size_t>(v)] = CellOf(v, colors[static_cast<size_t>(v)]);
}

}  // namespace

BgrTriple CellColor(const ColorCell& cell)
{
    return {static_cast<uint8_t>(cell.Blue), static_cast<uint8_t>(cell.Green), static_cast<uint8_t>(cell.Red)};
}

BgrTriple MixColors(const ColorCell& from, const ColorCell& to, long double w)
{
    const long double rest = 1.0L - w;
    const auto mix = [rest, w](int32_t a, int32_t b) {
        const long double x = static_cast<long double>(a) * rest;
        const long double y = static_cast<long double>(b) * w;
        const long double sum = x + y;
        // Cut toward zero, not rounded: 10 and 20 at w = 0.25 give 12.5, stored as 12.
        return static_cast<uint8_t>(static_cast<int64_t>(sum));
    };
    return {mix(from.Blue, to.Blue), mix(from.Green, to.Green), mix(from.Red, to.Red)};
}

// ClassifyValue calls this only for a `v` above the lower bound and not above the upper, so
// `width` is above zero. With bounds 50 and 100, v = 75 gives a share of 0.5, halfway between the
// two colours.
BgrTriple BlendColor(const ColorCell& lower, const ColorCell& upper, int v)
{
    const long double low = lower.UpperBound;
    const long double high = upper.UpperBound;
    const long double above = static_cast<long double>(v) - low;
    const long double width = high - low;
    const long double share = above / width;
    // Rounded to double before the mixing: as components are cut, a share of another precision
    // could change one by 1.
    const double m = static_cast<double>(share);
    return MixColors(lower, upper, static_cast<long double>(m));
}

// Returns false and leaves `working` as it was when no cell matches. With 1 to 10 classes and no
// NaN among the bounds, one always does; with ClassCount 0 and all bounds 0, value 7 has none.
bool ClassifyValue(const ColorTable& table, bool smoothing, uint8_t v, BgrTriple& working)
{
    const auto& cells = table.Cells;
    // Values 0..255 are exact as floats, so every comparison with a bound is exact.
    const float value = v;
    bool set = false;
    for (int k = 0; k < kClassSteps; ++k) {
        const ColorCell& cell = cells[static_cast<size_t>(k)];
        // The first class has no lower limit.
        if (k == 0 && value <= cell.UpperBound) {
            working = CellColor(cell);
            set = true;
            break;
        }
        // The last class is open above: with a last bound of 200, value 230 still gets its colour.
        if (k == table.ClassCount - 1 && value > cell.UpperBound) {
            working = CellColor(cell);
            set = true;
            break;
        }
        if (k >= 1) {
            const ColorCell& below = cells[static_cast<size_t>(k - 1)];
            // A bound belongs to the class it closes. There is no break here, so where the bounds
            // do not ascend, a later match replaces this one.
            if (below.UpperBound < value && value <= cell.UpperBound) {
                working = smoothing ? BlendColor(below, cell, v) : CellColor(cell);
                set = true;
            }
        }
    }
    // Comes last, so that 0 has its fixed colour whatever class it fell into, or none.
    if (v == 0) {
        working = kZeroValueColor;
        set = true;
    }
    return set;
}

std::optional<ValueColorTable> ValueColors(const ColorTable& table, bool smoothing)
{
    ValueColorTable colors;
    for (int v = 0; v < 256; ++v) {
        BgrTriple color = kStartColor;
        // One value without a class gives up the whole table, since its colour would depend on its
        // neighbours in the picture.
        if (!ClassifyValue(table, smoothing, static_cast<uint8_t>(v), color))
            return std::nullopt;
        colors[static_cast<size_t>(v)] = color;
    }
    return colors;
}

// The picture must have exactly the given size, while the raster need only cover it.
bool ColoringFits(const Raster& result, int32_t lines, int32_t columns, const IMAGE& picture)
{
    return RasterHolds(result, lines, columns) && picture.Valid() && picture.Kind == IMAGE::Rgb &&
           picture.Lines == lines && picture.Columns == columns;
}

bool ColorPicturePerPixel(const Raster& result, int32_t lines, int32_t columns, const ColorTable& table, bool smoothing,
                          IMAGE& picture)
{
    if (!ColoringFits(result, lines, columns, picture))
        return false;
    // Declared outside both loops: a pixel without a class repeats the colour before it, across
    // line ends too, and kStartColor if there was none.
    BgrTriple working = kStartColor;
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            ClassifyValue(table, smoothing, result[i][j], working);
            picture.SetRGB(j, i, working);
        }
    return true;
}

bool ColorPictureByValue(const Raster& result, int32_t lines, int32_t columns, const ValueColorTable& colors,
                         IMAGE& picture, std::array<bool, 256>& occurring)
{
    if (!ColoringFits(result, lines, columns, picture))
        return false;
    // Each colour as the 4 bytes blue, green, red, flags: a pixel is stored with
    // one 4-byte write whose last byte the next pixel overwrites, and the last
    // pixel of a line with 3 bytes, so no write leaves the line. The flag byte
    // notes the values met, at the cost of a rarely taken branch.
    constexpr uint32_t kMet = uint32_t{1} << 24;
    uint32_t packed[256];
    for (int v = 0; v < 256; ++v) {
        const BgrTriple& c = colors[static_cast<size_t>(v)];
        // Blue goes in the low byte, so on a little-endian machine the bytes lie in memory as
        // blue, green, red: 1, 2, 3 packs to 0x030201.
        packed[v] = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16;
    }
    const auto colorOf = [&packed](uint8_t v) {
        const uint32_t p = packed[v];
        if (!(p & kMet)) [[unlikely]]
            packed[v] = p | kMet;
        return p;
    };
    // The test of `columns` keeps in[last] from reading index -1 when the lines are empty.
    for (int32_t i = 0; i < lines && columns > 0; ++i) {
        const uint8_t* in = result[i];
        uint8_t* out = picture.Row(i);
        const int32_t last = columns - 1;
        for (int32_t j = 0; j < last; ++j) {
            const uint32_t p = colorOf(in[j]);
            std::memcpy(out + 3 * int64_t{j}, &p, 4);
        }
        const uint32_t p = colorOf(in[last]);
        std::memcpy(out + 3 * int64_t{last}, &p, 3);
    }
    for (int v = 0; v < 256; ++v)
        occurring[static_cast<size_t>(v)] = (packed[v] & kMet) != 0;
    return true;
}

bool RecordPictureColors(const Raster& result, int32_t lines, int32_t columns, const IMAGE& picture, ColorTable& table)
{
    if (!ColoringFits(result, lines, columns, picture))
        return false;
    struct Where {
        int32_t Line = -1;
        int32_t Column = -1;
    };
    // The scan overwrites earlier places, so each value ends with its last pixel in reading order.
    // That choice matters after a per-pixel colouring, where one value can have several colours.
    std::array<Where, 256> last;
    for (int32_t i = 0; i < lines; ++i) {
        const uint8_t* in = result[i];
        for (int32_t j = 0; j < columns; ++j)
            last[in[j]] = {i, j};
    }
    for (int v = 0; v < 256; ++v) {
        const Where& at = last[static_cast<size_t>(v)];
        // A value that was not met leaves its cell unchanged.
        if (at.Line < 0)
            continue;
        BgrTriple bgr;
        picture.GetRGB(at.Column, at.Line, bgr);
        table.Cells[static_cast<size_t>(v)] = CellOf(v, bgr);
    }
    return true;
}

// Only adds to `seen` and never clears it, so an image can be noted piece by piece with one array.
void NoteOccurringValues(const uint8_t* samples, int64_t count, std::array<bool, 256>& seen)
{
    // A test, not a store, per sample: nearly every value has been met before.
    for (int64_t k = 0; k < count; ++k)
        if (!seen[samples[k]]) [[unlikely]]
            seen[samples[k]] = true;
}

// All false for an empty area or a raster that does not cover it.
std::array<bool, 256> OccurringValues(const Raster& result, int32_t lines, int32_t columns)
{
    std::array<bool, 256> seen{};
    if (lines <= 0 || columns <= 0 || !RasterHolds(result, lines, columns))
        return seen;
    for (int32_t i = 0; i < lines; ++i)
        NoteOccurringValues(result[i], columns, seen);
    return seen;
}

bool ColorDensityImage(const Raster& result, int32_t lines, int32_t columns, bool smoothing, ColorTable& table,
                       IMAGE& picture)
{
    if (!ColoringFits(result, lines, columns, picture))
        return false;
    // `colors` is a full copy of the result, so recording can overwrite the classes it came from.
    if (const auto colors = ValueColors(table, smoothing)) {
        // Every pixel of a value has that value's colour: its last pixel too.
        std::array<bool, 256> occurring;
        ColorPictureByValue(result, lines, columns, *colors, picture, occurring);
        RecordValueColors(occurring, *colors, table);
        return true;
    }
    ColorPicturePerPixel(result, lines, columns, table, smoothing, picture);
    // Reads the colours back from the finished picture, as only the painting knows which colour a
    // value without a class received.
    RecordPictureColors(result, lines, columns, picture, table);
    return true;
}

// Leaves the table as ColorDensityImage would, but paints no picture when the value alone decides
// the colour.
bool RecordColoring(const Raster& result, int32_t lines, int32_t columns, bool smoothing, ColorTable& table)
{
    if (!RasterHolds(result, lines, columns))
        return false;
    if (const auto colors = ValueColors(table, smoothing)) {
        RecordValueColors(OccurringValues(result, lines, columns), *colors, table);
        return true;
    }
    // The order of the pixels matters here, so a scratch picture is painted and then dropped.
    IMAGE picture(columns, lines, IMAGE::Rgb);
    return ColorDensityImage(result, lines, columns, smoothing, table, picture);
}

// Knows which values occur but not where, so it returns false, with the table untouched, when a
// colour depends on the pixel order.
bool RecordOccurringColors(const std::array<bool, 256>& occurring, bool smoothing, ColorTable& table)
{
    const auto colors = ValueColors(table, smoothing);
    if (!colors)
        return false;
    RecordValueColors(occurring, *colors, table);
    return true;
}

// Window sizes as lengths on the ground, turned into pixels of the input's grid.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "density/DensityBands.h"
#include "raster/Refuse.h"

namespace {

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Matches by substring in any letter case, so "US survey foot" and "Foot" both count.
bool IsFoot(const LengthUnit& unit)
{
    const std::string name = Lower(unit.Name);
    return name.find("foot") != std::string::npos || name.find("feet") != std::string::npos;
}

std::string Number(double v)
{
    char text[32];
    // Ten significant digits without trailing zeros: 30.0 gives "30", 0.5 gives "0.5". The longest
    // result, with sign and exponent, fits the buffer.
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// "m", "ft", or the unit's own name.
std::string Symbol(const LengthUnit& unit)
{
    if (unit.Metres == 1)
        return "m";
    if (IsFoot(unit))
        return Lower(unit.Name).find("us") != std::string::npos ? "US survey ft" : "ft";
    return unit.Name;
}

}  // namespace

std::optional<WindowLength> ParseWindowLength(const std::string& text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Digits and a point only: no sign, exponent, infinity or NaN.
    const char* digits = begin;
    // Whatever follows the digits is taken as the unit, so "1e3" splits into 1 and "e3" and is
    // refused below.
    while (digits != end && (std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.'))
        ++digits;
    if (digits == begin)
        return std::nullopt;
    WindowLength length;
    const auto [at, error] = std::from_chars(begin, digits, length.Value, std::chars_format::fixed);
    // The at != digits test catches a second point: "1.2.3" parses as 1.2 and stops early. A lone
    // "." fails with an error code.
    if (error != std::errc() || at != digits || !std::isfinite(length.Value))
        return std::nullopt;
    const std::string unit(digits, end);
    if (!unit.empty() && unit != "m" && unit != "km" && unit != "ft")
        return std::nullopt;
    length.Unit = unit;
    return length;
}

// Fills grid only when every check passes; on a refusal it is left untouched.
bool MapGridOf(const GeoReference& place, MapGrid& grid, std::string* why)
{
    const char* const inPixels = "; give the size in pixels";
    if (!place.Transform)
        return Refuse(
            why, std::string("the input is not georeferenced, so a length cannot be turned into pixels") + inPixels);
    const GeoTransform& t = *place.Transform;
    if (t[2] != 0 || t[4] != 0)
        return Refuse(why, std::string("the input's pixels are rotated on its map grid") + inPixels);
    // The vertical step is negative on a north-up grid, so only magnitudes are compared.
    const double width = std::abs(t[1]), height = std::abs(t[5]);
    // Written as negated comparisons so that NaN is refused too. The tolerance is relative: at 30
    // units a side, a difference of up to 3e-8 passes.
    if (!(width > 0) || !(std::abs(width - height) <= 1e-9 * std::max(width, height)))
        return Refuse(why, "the input's pixels are not square (" + Number(width) + " x " + Number(height) +
                               " map units)" + inPixels);
    if (place.Unit.Geographic)
        return Refuse(why, std::string("the input's reference system is geographic: its pixels are degrees, not "
                                       "lengths") +
                               inPixels);
    // LengthInPixels divides by Metres, so zero, negative and NaN stop here.
    if (!(place.Unit.Metres > 0))
        return Refuse(why, std::string(place.ReferenceSystem.empty() ? "the input names no reference system"
                                                                     : "the input's reference system has no unit "
                                                                       "of length") +
                               inPixels);
    grid.Pixel = width;
    grid.Unit = place.Unit;
    return true;
}

std::string PixelSizeText(const MapGrid& grid) { return Number(grid.Pixel) + " " + Symbol(grid.Unit); }

bool LengthInPixels(const WindowLength& length, const MapGrid& grid, double& pixels, std::string* why)
{
    // A length already in pixels passes unchanged: the grid is not read and the one-pixel minimum
    // below does not apply.
    if (length.InPixels()) {
        pixels = length.Value;
        return true;
    }
    double units = 0;  // in the reference system's unit
    // Feet are never converted: on a foot grid with 2 ft pixels, 100 ft is 50 pixels.
    if (length.Unit == "ft") {
        if (!IsFoot(grid.Unit))
            return Refuse(why, "ft is the reference system's own foot, and the input's counts in " + grid.Unit.Name +
                                   ": give the length in m or km");
        units = length.Value;
    } else {
        // Through metres to the grid's unit: 1.5 km on a 30 m grid is 1500 / 1 = 1500 units, then
        // 50 pixels.
        units = (length.Unit == "km" ? 1000 * length.Value : length.Value) / grid.Unit.Metres;
    }
    pixels = units / grid.Pixel;
    if (!(pixels >= 1))
        return Refuse(why, Number(length.Value) + length.Unit + " is under one pixel of " + PixelSizeText(grid));
    return true;
}

bool WholePixelsOf(const WindowLength& length, const MapGrid& grid, int64_t most, int32_t& pixels, std::string* why)
{
    double real = 0;
    if (!LengthInPixels(length, grid, real, why))
        return false;
    // Rounds to the nearest whole pixel, halves up: 2.5 gives 3, 2.4 gives 2.
    const double whole = std::floor(real + 0.5);
    // Must come before the cast, since converting a double beyond int32_t's range is undefined;
    // most must itself fit in int32_t.
    if (!(whole <= static_cast<double>(most)))
        return Refuse(why, Number(length.Value) + length.Unit + " is " + Number(whole) + " pixels of " +
                               PixelSizeText(grid) + ", more than the " + std::to_string(most) + " a window can have");
    pixels = static_cast<int32_t>(whole);
    return true;
}

// With "radius", 50 and a 30 m grid this reads "radius 50 pixels of 30 m"; a fractional pixel
// count is shown as it is.
std::string LengthChoiceText(const std::string& what, double pixels, const MapGrid& grid)
{
    return what + " " + Number(pixels) + " pixels of " + PixelSizeText(grid);
}

/*
 * Does the arithmetic of zooming without touching a widget: scales, source and destination
 * rectangles, zoom steps, wheel turns, scroll positions and the texts for caption and status bar.
 * A zoom ratio is one signed integer, where n above 1 means n:1, -n means 1:n, and -1, 0 and 1 all
 * mean 1:1. Conversions between image and view multiply or divide by the scale and cut the
 * fraction off, while the anchored scroll works in whole-number fractions. Apart from
 * WheelNotches, which carries the unused part of a turn to the next call, the results depend only
 * on the arguments.
 */
#include "views/ZoomMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// A factor of 3 gives 3.0 and -4 gives 0.25. Zero counts as 1:1, so a caller can divide by the
// result.
float FloatScale(int32_t factor)
{
    if (factor > 0)
        return static_cast<float>(factor);
    if (factor < 0)
        return 1.0f / static_cast<float>(-factor);
    return 1.0f;
}

// The same rule in double, used for the pixel read-out. A ratio such as 1:3 is rounded differently
// in float, so the two are not interchangeable at pixel edges.
double DoubleScale(int32_t factor)
{
    if (factor > 0)
        return static_cast<double>(factor);
    if (factor < 0)
        return 1.0 / static_cast<double>(-factor);
    return 1.0;
}

// Truncates toward zero: 10 columns at 1:4 are 2.5 and become 2. The product is formed in long
// double so that large sizes are not rounded to float precision first.
int64_t ScaleToView(int64_t value, float s)
{
    const long double product = static_cast<long double>(value) * static_cast<long double>(s);
    return static_cast<int64_t>(product);
}

// The inverse direction, also truncating: view position 101 at 2:1 is 50.5 and lies in image pixel
// 50. The scale must not be 0.
int64_t ViewToImage(int64_t view, long double s)
{
    const long double quotient = static_cast<long double>(view) / s;
    return static_cast<int64_t>(quotient);
}

// Half of an outer window extent, in image pixels: 328 gives 82 at 2:1 and 328 at 1:2.
int64_t HalfExtent(int64_t outer, float s)
{
    const long double twice = 2.0L * static_cast<long double>(s);
    const long double quotient = static_cast<long double>(outer) / twice;
    return static_cast<int64_t>(quotient);
}

namespace {

// trunc(view / s + 1): the exclusive far edge of a repaint area in image pixels.
int64_t FarEdge(int64_t view, float s)
{
    // Adding 1 before truncating includes a pixel that is only partly covered: 161 at 2:1 is 80.5,
    // so the exclusive edge is 81 and pixel 80 is drawn.
    const long double quotient = static_cast<long double>(view) / static_cast<long double>(s);
    const long double next = quotient + 1.0L;
    return static_cast<int64_t>(next);
}

}  // namespace

// The area is in viewport coordinates and hp and vp are the scroll positions. The result is not
// limited to the image, so callers have to clip it.
ZoomRect NormalSource(const ZoomRect& area, int64_t hp, int64_t vp, float s)
{
    ZoomRect r;
    r.Left = ViewToImage(area.Left + hp, s);
    r.Right = FarEdge(area.Right + hp, s);
    r.Top = ViewToImage(area.Top + vp, s);
    r.Bottom = FarEdge(area.Bottom + vp, s);
    return r;
}

// Places a span around c and pushes it back inside 0 to n - 1 when it sticks out. With h = 30 and
// n = 200, c = 50 gives 20 to 80, c = 10 gives 0 to 59 and c = 190 gives 139 to 199.
CenteredSpan CenteredAxis(int64_t c, int64_t h, int64_t n)
{
    const int64_t span = std::min(2 * h, n);
    int64_t first = c - h;
    int64_t last = c + h;
    if (first < 0) {
        first = 0;
        last = span - 1;
    }
    if (last >= n) {
        last = n - 1;
        // When the span is as long as the axis, n - span - 1 is -1, so the start is held at 0.
        first = std::max<int64_t>(n - span - 1, 0);
    }
    return {first, last};
}

ZoomRect CenteredSource(int64_t centerColumn, int64_t centerLine, int64_t hw, int64_t hh, int64_t columns,
                        int64_t lines)
{
    const CenteredSpan across = CenteredAxis(centerColumn, hw, columns);
    const CenteredSpan down = CenteredAxis(centerLine, hh, lines);
    return {across.First, down.First, across.Last, down.Last};
}

ZoomRect DestinationRect(const ZoomRect& source, float s)
{
    return {ScaleToView(source.Left, s), ScaleToView(source.Top, s), ScaleToView(source.Right, s),
            ScaleToView(source.Bottom, s)};
}

ZoomStepResult StepZoom(int32_t factor, ZoomButton button)
{
    int32_t next = factor;
    switch (button) {
    case ZoomButton::Left:
        // Steps pass over 0 and count 1:1 once, although it can be held as 1 or -1. Zooming in
        // from -2 gives -1 and then 2; zooming out from 2 gives 1 and then -2.
        next = factor == -1 ? 2 : factor + 1;
        break;
    case ZoomButton::Right:
        next = factor == 1 ? -2 : factor - 1;
        break;
    case ZoomButton::Middle:
        break;
    }
    // Past a bound the factor stays at the bound and the false flag tells the caller that there is
    // nothing to redraw.
    if (next > kMaxZoomFactor)
        return {kMaxZoomFactor, false};
    if (next < kMinZoomFactor)
        return {kMinZoomFactor, false};
    return {next, true};
}

// Repeats single steps so that the rule around 1:1 and the bounds hold for each. Redraw is true if
// at least one step succeeded: three notches in from 19 give 20 with a redraw, one more from 20
// gives none.
ZoomStepResult StepZoomBy(int32_t factor, int notches)
{
    ZoomStepResult result{factor, false};
    const ZoomButton button = notches > 0 ? ZoomButton::Left : ZoomButton::Right;
    for (int k = 0; k < (notches < 0 ? -notches : notches); ++k) {
        const ZoomStepResult step = StepZoom(result.Factor, button);
        result.Factor = step.Factor;
        if (!step.Redraw)
            break;
        result.Redraw = true;
    }
    return result;
}

int WheelNotches::Add(int angleDelta)
{
    // A change of direction discards the collected rest, so the first part of the new turn does
    // not have to undo the old one.
    if ((angleDelta > 0 && rest_ < 0) || (angleDelta < 0 && rest_ > 0))
        rest_ = 0;
    rest_ += angleDelta;
    // One notch is 120 units. Three turns of 50 return 0, 0 and 1 and leave a rest of 30; -150
    // returns -1 and leaves -30.
    const int notches = rest_ / 120;
    rest_ -= notches * 120;
    return notches;
}

// Multiplies before dividing, so part of a notch still scrolls: 15 units with 3 lines and a step
// of 8 give 3 pixels.
int64_t WheelScrollPixels(int angleDelta, int lines, int step) { return int64_t{angleDelta} * lines * step / 120; }

namespace {

// A factor's scale as a fraction: n:1 is n / 1, 1:n is 1 / n, and -1, 0, 1 are 1 / 1.
struct Fraction {
    int64_t Numerator;
    int64_t Denominator;
};

Fraction ScaleFraction(int32_t factor)
{
    if (factor > 1)
        return {factor, 1};
    if (factor < -1)
        return {1, -int64_t{factor}};
    return {1, 1};
}

// Built-in division rounds toward zero; this rounds down, so -7 by 2 is -4 and not -3.
int64_t FloorDivide(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

int64_t AnchoredScroll(int64_t view, int64_t client, int32_t before, int32_t after, int64_t range, int64_t extent)
{
    const Fraction from = ScaleFraction(before);
    const Fraction to = ScaleFraction(after);
    // view / from x to; with factors of at most 20 and int views the product fits.
    const int64_t anchored = FloorDivide(view * from.Denominator * to.Numerator, from.Numerator * to.Denominator);
    const int64_t highest = std::max<int64_t>(range - extent, 0);
    return std::clamp<int64_t>(anchored - client, 0, highest);
}

std::string ZoomCaption(const std::string& title, int32_t factor)
{
    const int32_t n = factor < 0 ? -factor : factor;
    // Covers -1, 0 and 1. The other captions end in a blank after the ratio.
    if (n < 2)
        return title + " (1:1)";
    if (factor < 0)
        return title + " (1:" + std::to_string(n) + ") ";
    return title + " (" + std::to_string(n) + ":1) ";
}

// Bounds are those of the document as passed in; a point outside them gives no pixel rather than
// the nearest one.
std::optional<ImagePixel> ReadOutPixel(int64_t x, int64_t y, int32_t factor, int64_t columns, int64_t lines)
{
    const double s = DoubleScale(factor);
    const int64_t column = ViewToImage(x, s);
    const int64_t line = ViewToImage(y, s);
    if (column < 0 || line < 0 || column >= columns || line >= lines)
        return std::nullopt;
    return ImagePixel{column, line};
}

std::string PositionText(int64_t line, int64_t column)
{
    char text[64];
    std::snprintf(text, sizeof text, "Line: %5lld  Column: %5lld ", static_cast<long long>(line),
                  static_cast<long long>(column));
    return text;
}

MapPoint PixelCentre(const GeoTransform& t, int64_t line, int64_t column)
{
    const double j = static_cast<double>(column) + 0.5;
    const double i = static_cast<double>(line) + 0.5;
    return {t[0] + j * t[1] + i * t[2], t[3] + j * t[4] + i * t[5]};
}

// Takes the smallest non-zero step of the transform and shows one digit beyond its leading one: 10
// gives 1 decimal, 0.25 gives 2 and 0.05 gives 3, up to 9. With no usable step the result is 1.
int MapDecimals(const GeoTransform& t)
{
    double step = 0;
    for (const double c : {t[1], t[2], t[4], t[5]})
        if (std::isfinite(c) && c != 0 && (step == 0 || std::fabs(c) < step))
            step = std::fabs(c);
    int decimals = 1;
    for (double shown = step * 10; step > 0 && shown < 10 && decimals < 9; shown *= 10)
        ++decimals;
    return decimals;
}

namespace {

// Fixed decimals, or the exponent form for what would not fit a status panel.
std::string Coordinate(double v, int decimals)
{
    char text[64];
    // NaN and infinity fail this test too and take the general form.
    if (std::isfinite(v) && std::fabs(v) < 1e12)
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
    else
        std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

std::string PositionText(int64_t line, int64_t column, const GeoTransform& t)
{
    const MapPoint p = PixelCentre(t, line, column);
    const int decimals = MapDecimals(t);
    return PositionText(line, column) + "  x " + Coordinate(p.X, decimals) + "  y " + Coordinate(p.Y, decimals);
}

std::string ValueText(int red, int green, int blue)
{
    char text[64];
    // Equal channels read as a gray tone, also when the pixel belongs to a coloured image.
    if (red == green && green == blue)
        std::snprintf(text, sizeof text, "Gray Tone : %4d ", red);
    else
        std::snprintf(text, sizeof text, "R:%4d G:%4d B:%4d  ", red, green, blue);
    return text;
}

std::string NoDataValueText() { return "NoData "; }

std::string SizePanelText(int64_t lines, int64_t columns)
{
    char text[96];
    std::snprintf(text, sizeof text, "Image Size: %lld lines x %lld columns  ", static_cast<long long>(lines),
                  static_cast<long long>(columns));
    return text;
}

int32_t FitZoomFactor(int64_t columns, int64_t lines, int64_t width, int64_t height)
{
    if (columns <= 0 || lines <= 0)
        return 1;
    // Tries ratios from the largest down, so the first that fits is the answer. An image of 1000 x
    // 500 in a room of 300 x 200 is 333 wide at 1:3 and 250 x 125 at 1:4, which gives -4. If none
    // fits, the smallest ratio is returned all the same.
    for (int32_t factor = kMaxZoomFactor; factor >= -kMaxZoomFactor; --factor) {
        if (factor == 0 || factor == -1)
            continue;  // 1:1 is tried as 1
        const float s = FloatScale(factor);
        if (ScaleToView(columns, s) <= width && ScaleToView(lines, s) <= height)
            return factor;
    }
    return -kMaxZoomFactor;
}

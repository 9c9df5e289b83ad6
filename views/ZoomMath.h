#pragma once
// The arithmetic of the image windows: zoom scale, scroll ranges, the source and
// destination rectangles of a drawing, the nearest-neighbour stretch, zoom steps,
// captions and the pointer read-out texts. Plain C++, no toolkit.
//
// A zoom factor n > 0 shows n:1, n < 0 shows 1:-n, and -1, 0 and 1 all show 1:1.
// Products and quotients with a scale are evaluated in long double (64-bit
// significand) and every conversion to an integer truncates toward zero.

#include <cstdint>
#include <optional>
#include <string>

#include "raster/GeoReference.h"

inline constexpr int32_t kMaxZoomFactor = 20;
inline constexpr int32_t kMinZoomFactor = -20;

// The scale of a zoom factor as the drawing and the zoom click hold it (float,
// 1:3 gives 0.33333334) and as the read-out holds it (double).
float FloatScale(int32_t factor);
double DoubleScale(int32_t factor);

// trunc(value x s): image pixels to view pixels (scroll ranges, destination edges).
int64_t ScaleToView(int64_t value, float s);
// trunc(view / s): view pixels to image pixels, for the float and the double
// scale alike (both are exact as long double).
int64_t ViewToImage(int64_t view, long double s);

// Half extent of a centred view along one axis: trunc(outer / (2 x s)), outer
// being the window's outer width or height.
int64_t HalfExtent(int64_t outer, float s);

// A rectangle with inclusive Left/Top and exclusive Right/Bottom.
struct ZoomRect {
    int64_t Left = 0;
    int64_t Top = 0;
    int64_t Right = 0;
    int64_t Bottom = 0;
    int64_t Width() const { return Right - Left; }
    int64_t Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const ZoomRect&, const ZoomRect&) = default;
};

// Source rectangle (image pixels) of a normal drawing of the repaint area
// `area` (client coordinates, exclusive right and bottom) at scroll positions
// hp and vp. It may reach past the image; pixels there are not read.
ZoomRect NormalSource(const ZoomRect& area, int64_t hp, int64_t vp, float s);

// One axis of a centred view: centre c, half extent h, image size n. Last is
// the exclusive end of what is drawn, so columns First..Last-1 show.
struct CenteredSpan {
    int64_t First = 0;
    int64_t Last = 0;
    friend bool operator==(const CenteredSpan&, const CenteredSpan&) = default;
};
CenteredSpan CenteredAxis(int64_t c, int64_t h, int64_t n);

// Source rectangle of a centred drawing, from both axes.
ZoomRect CenteredSource(int64_t centerColumn, int64_t centerLine, int64_t hw, int64_t hh, int64_t columns,
                        int64_t lines);

// Destination rectangle in view coordinates: every edge of the source scaled.
ZoomRect DestinationRect(const ZoomRect& source, float s);

// Nearest-neighbour stretch of `sourceExtent` pixels over `destExtent` pixels:
// the source offset shown at destination offset `offset` (0 <= offset <
// destExtent). At n:1 every source pixel becomes a run of n; at 1:n the first
// pixel of each run of n shows, the one the read-out names at that place.
inline int64_t StretchSource(int64_t offset, int64_t destExtent, int64_t sourceExtent)
{
    return offset * sourceExtent / destExtent;
}

enum class ZoomButton { Left, Right, Middle };

// The factor after a zoom click, and whether the view is redrawn and the caption
// rewritten (false when the factor was pushed past 20:1 or 1:20 and held there).
struct ZoomStepResult {
    int32_t Factor = 1;
    bool Redraw = true;
    friend bool operator==(const ZoomStepResult&, const ZoomStepResult&) = default;
};
ZoomStepResult StepZoom(int32_t factor, ZoomButton button);

// The factor after `notches` steps of the wheel or the zoom keys: each positive
// notch steps as a left click, each negative one as a right click. Redraw when
// any step changed the factor's view, false when all were held at a bound.
ZoomStepResult StepZoomBy(int32_t factor, int notches);

// The largest zoom step, from 20:1 down to 1:20, at which an image of `columns`
// x `lines` fits a view of `width` x `height` (its scroll ranges at that step
// no larger than the view); 1:20 when none fits. 1 for an image without pixels.
int32_t FitZoomFactor(int64_t columns, int64_t lines, int64_t width, int64_t height);

// Whole wheel notches out of the angle deltas a wheel or a touchpad sends (120
// per notch, or parts of it): the parts add up, and a turn the other way drops
// what was left over from the last one.
class WheelNotches {
public:
    int Add(int angleDelta);

private:
    int rest_ = 0;
};

// The pixels a wheel turn of `angleDelta` scrolls: `lines` steps of `step`
// pixels per notch, toward the start of the image for a positive delta.
int64_t WheelScrollPixels(int angleDelta, int lines, int step);

// The scroll position along one axis after a zoom from factor `before` to
// `after` about an anchor: the image point at view position `view` (client
// position `client`) before the zoom is brought back under `client`, as far as
// 0 .. range - extent allows (`range` the scroll range at `after`, `extent` the
// client's). Exact: the point is view / scale in whole-number arithmetic, so
// at n:1 the pixel under the anchor stays the one the read-out named there.
int64_t AnchoredScroll(int64_t view, int64_t client, int32_t before, int32_t after, int64_t range, int64_t extent);

// The caption after a zoom click: "title (1:1)", "title (1:n) " or "title (n:1) ".
std::string ZoomCaption(const std::string& title, int32_t factor);

// The image pixel under view point (x, y) at `factor` for the read-out (double
// scale), or none when it lies outside columns x lines.
struct ImagePixel {
    int64_t Column = 0;
    int64_t Line = 0;
    friend bool operator==(const ImagePixel&, const ImagePixel&) = default;
};
std::optional<ImagePixel> ReadOutPixel(int64_t x, int64_t y, int32_t factor, int64_t columns, int64_t lines);

// The three status-bar texts of the read-out.
std::string PositionText(int64_t line, int64_t column);

// The map coordinates of the centre of pixel (line, column) under `t`:
// x = t[0] + (column + 0.5) t[1] + (line + 0.5) t[2], y likewise from t[3..5],
// in double, added from the left as GDAL does.
struct MapPoint {
    double X = 0;
    double Y = 0;
    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};
MapPoint PixelCentre(const GeoTransform& t, int64_t line, int64_t column);

// Decimals that show the smallest step of `t` between neighbouring pixels to
// two significant digits at least: 1 for steps of 1 and more, up to 9.
int MapDecimals(const GeoTransform& t);

// The position text of a georeferenced image: PositionText, then the map
// coordinates of the pixel centre, "  x 443150.0  y 3750570.0".
std::string PositionText(int64_t line, int64_t column, const GeoTransform& t);
std::string ValueText(int red, int green, int blue);
// The value panel over a NoData pixel.
std::string NoDataValueText();
std::string SizePanelText(int64_t lines, int64_t columns);

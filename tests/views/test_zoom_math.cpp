/*
 * Checks the arithmetic behind a zoomable image view, using tables worked by hand and random
 * sweeps from fixed seeds. A signed factor n means n:1 when above 1 and 1:|n| when below -1, and
 * FloatScale or DoubleScale turns it into the multiplier that the mappings take. Repaint areas and
 * scroll offsets go through NormalSource to image pixels and back through DestinationRect to view
 * positions, while clicks, the wheel and fitting choose the next factor. Results are truncated to
 * whole pixels, so many expected values hang on whether a scale lies just above or below its true
 * fraction. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <limits>
#include <random>
#include <vector>

#include <gdal.h>

#include "views/ZoomMath.h"

TEST(ZoomMath, ScaleOfAFactor)
{
    // The comparisons are exact on purpose: a scale off by one bit can move a truncated position
    // by a whole pixel. 0, 1 and -1 all mean natural size.
    EXPECT_EQ(FloatScale(1), 1.0f);
    EXPECT_EQ(FloatScale(0), 1.0f);
    EXPECT_EQ(FloatScale(-1), 1.0f);
    EXPECT_EQ(FloatScale(7), 7.0f);
    EXPECT_EQ(FloatScale(-3), 0.33333334f);
    EXPECT_GT(static_cast<double>(FloatScale(-3)), 1.0 / 3.0);
    EXPECT_EQ(DoubleScale(-5), 0.2);
    EXPECT_EQ(DoubleScale(-1), 1.0);
    EXPECT_EQ(DoubleScale(0), 1.0);
}

TEST(ZoomMath, MinusOneAndOneDrawTheSame)
{
    // At scale 1 the right edge goes 250 + 5 = 255, plus one for the exclusive end of the source,
    // which gives the 256 expected below; the bottom is 140 + 9 + 1 = 150.
    const ZoomRect area{13, 7, 250, 140};
    for (int32_t f : {0, -1}) {
        const float s = FloatScale(f);
        EXPECT_EQ(NormalSource(area, 5, 9, s), NormalSource(area, 5, 9, FloatScale(1)));
        EXPECT_EQ(DestinationRect(NormalSource(area, 5, 9, s), s), (ZoomRect{18, 16, 256, 150}));
        EXPECT_EQ(ScaleToView(321, s), 321);
    }
}

TEST(ZoomMath, ScrollRangeTruncates)
{
    // The float third is slightly too large, so 300 gives just over 100 and truncates to 100. A
    // scale just below a third could give 99 and shorten the scroll range by a pixel.
    const float third = FloatScale(-3);
    EXPECT_EQ(ScaleToView(300, third), 100);
    EXPECT_EQ(ScaleToView(301, third), 100);
    EXPECT_EQ(ScaleToView(100, FloatScale(20)), 2000);
    EXPECT_EQ(ScaleToView(0, FloatScale(20)), 0);
    // The largest image any reader accepts still fits, at the largest zoom.
    EXPECT_EQ(ScaleToView(int64_t{1} << 31, FloatScale(20)), int64_t{20} << 31);
}

TEST(ZoomMath, HalfExtentOfTheOuterSize)
{
    // The result is the outer size divided by twice the scale and truncated: 328 / 40 = 8.2 gives
    // 8, and 39 / 40 gives 0, which the centred functions treat as nothing to draw.
    EXPECT_EQ(HalfExtent(328, FloatScale(20)), 8);
    EXPECT_EQ(HalfExtent(39, FloatScale(20)), 0);
    EXPECT_EQ(HalfExtent(178, FloatScale(1)), 89);
    // 328 / (2 x 0.33333334) lies just below 492.
    EXPECT_EQ(HalfExtent(328, FloatScale(-3)), 491);
}

TEST(ZoomMath, CenteredAxisClamps)
{
    // c is the centre, h the half extent and n the image length along one axis. The span's end is
    // exclusive.
    struct Case {
        int64_t c, h, n;
        CenteredSpan expected;
    };
    // Away from the edges the span is c - h to c + h. At the left edge it ends at 2h - 1, here 15;
    // at the right edge it ends at n - 1 and starts 2h before that, 99 - 16 = 83. An image too
    // short for this gets 0 to n - 1.
    const Case cases[] = {
        {50, 8, 100, {42, 58}},                           // well inside
        {3, 8, 100, {0, 15}},                             // left edge: columns 0..14 drawn
        {97, 8, 100, {83, 99}},                           // right edge: columns 83..98 drawn
        {9, 8, 10, {0, 9}},                               // image narrower than the view
        {3, 8, 10, {0, 9}},     {150, 8, 100, {83, 99}},  // a centre beyond the image (a click past its end)
        {5, 0, 100, {5, 5}},                              // half extent 0: nothing
        {0, 0, 100, {0, 0}},    {0, 8, 0, {0, -1}},       // no image
    };
    for (const Case& k : cases)
        EXPECT_EQ(CenteredAxis(k.c, k.h, k.n), k.expected) << k.c << " " << k.h << " " << k.n;
}

TEST(ZoomMath, CenteredSourceAndPositions)
{
    const float s = FloatScale(20);
    // The arguments are centre column and line, half extents across and down, then columns and
    // lines. Each axis is clamped alone: the columns meet the left edge, while the lines keep 50 -
    // 4 to 50 + 4.
    const ZoomRect left = CenteredSource(3, 50, 8, 4, 100, 100);
    EXPECT_EQ(left, (ZoomRect{0, 46, 15, 54}));
    EXPECT_EQ(ScaleToView(left.Left, s), 0);

    const ZoomRect right = CenteredSource(97, 50, 8, 4, 100, 100);
    EXPECT_EQ(right.Left, 83);
    EXPECT_EQ(right.Right, 99);
    EXPECT_EQ(ScaleToView(right.Left, s), 1660);
    // The destination is in positions of the whole scaled image, not of the window: 83 x 20 = 1660
    // and 46 x 20 = 920.
    EXPECT_EQ(DestinationRect(right, s), (ZoomRect{1660, 920, 1980, 1080}));

    // A zero half extent on one axis is enough to empty the rectangle, even when the other axis
    // has a span.
    EXPECT_TRUE(CenteredSource(5, 5, 0, 4, 100, 100).Empty());
    EXPECT_TRUE(CenteredSource(5, 5, 8, 0, 100, 100).Empty());
}

TEST(ZoomMath, NormalSourceOfARepaintArea)
{
    const float third = FloatScale(-3);
    const ZoomRect src = NormalSource({10, 0, 40, 30}, 0, 0, third);
    EXPECT_EQ(src.Left, 29);  // 10 / 0.33333334 lies just below 30
    // 40 / 0.33333334 truncates to 119, and one more makes the exclusive end 120. Without that
    // extra pixel the last partly covered column would be left unpainted.
    EXPECT_EQ(src.Right, 120);
    EXPECT_EQ(DestinationRect(src, third).Left, 9);

    const float three = FloatScale(3);
    // The scroll offset is added before dividing: (0 + 30) / 3 = 10 on the left, and (320 + 30) /
    // 3 = 116 plus one is 117 on the right.
    EXPECT_EQ(NormalSource({0, 0, 320, 150}, 30, 60, three), (ZoomRect{10, 20, 117, 71}));
    EXPECT_EQ(NormalSource({4, 5, 10, 11}, 0, 0, three), (ZoomRect{1, 1, 4, 4}));
}

// Whatever the area, scroll and zoom, the destination covers the repaint area.
TEST(ZoomMath, DestinationCoversTheRepaintArea)
{
    std::mt19937 rng(20261222);
    // The factors include 0 and -1 as well as both ends of the zoom range. Extents start at 1, so
    // no repaint area is empty.
    std::uniform_int_distribution<int> factor(-20, 20), pos(0, 5000), extent(1, 700);
    for (int i = 0; i < 20000; ++i) {
        const float s = FloatScale(factor(rng));
        // Holds only the random corner; the next line adds the extents to it to form the real
        // area.
        const ZoomRect area{pos(rng), pos(rng), 0, 0};
        const ZoomRect r{area.Left, area.Top, area.Left + extent(rng), area.Top + extent(rng)};
        const int64_t hp = pos(rng), vp = pos(rng);
        const ZoomRect dest = DestinationRect(NormalSource(r, hp, vp, s), s);
        // The area is in window coordinates and the destination in scrolled ones, so the scroll
        // position is added before comparing. The assertion stops at the first failure and prints
        // the round that caused it.
        ASSERT_LE(dest.Left, r.Left + hp) << i;
        ASSERT_LE(dest.Top, r.Top + vp) << i;
        ASSERT_GE(dest.Right, r.Right + hp) << i;
        ASSERT_GE(dest.Bottom, r.Bottom + vp) << i;
    }
}

TEST(ZoomMath, NearestNeighbourStretch)
{
    // StretchSource takes a destination index, the destination length and the source length.
    // Stretching 3 pixels to 9 repeats each three times; shrinking 9 to 3 takes the first of each
    // three.
    const int64_t blocks[] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    for (int64_t i = 0; i < 9; ++i)
        EXPECT_EQ(StretchSource(i, 9, 3), blocks[i]) << i;
    const int64_t runs[] = {0, 3, 6};
    for (int64_t i = 0; i < 3; ++i)
        EXPECT_EQ(StretchSource(i, 3, 9), runs[i]) << i;
    // Uneven: every source pixel appears once or twice, in order.
    int64_t previous = -1;
    // Truncating i x 5 / 7 gives 0 0 1 2 2 3 4. Steps of 0 or 1 that end at 4 prove that no source
    // pixel is skipped.
    for (int64_t i = 0; i < 7; ++i) {
        const int64_t p = StretchSource(i, 7, 5);
        EXPECT_TRUE(p == previous || p == previous + 1) << i;
        previous = p;
    }
    EXPECT_EQ(previous, 4);
}

TEST(ZoomMath, ZoomSteps)
{
    using B = ZoomButton;
    struct Case {
        int32_t before;
        B button;
        ZoomStepResult expected;
    };
    // The left button zooms in and the right one out. The steps pass over 0 and treat 1 and -1
    // alike, so 1 goes down to -2 and -1 goes up to 2. The flag is false only where a step is
    // stopped at 20 or -20; the middle button keeps the factor but still asks for a redraw.
    const Case cases[] = {
        {20, B::Left, {20, false}},  {20, B::Right, {19, true}},    {20, B::Middle, {20, true}},
        {2, B::Left, {3, true}},     {2, B::Right, {1, true}},      {2, B::Middle, {2, true}},
        {1, B::Left, {2, true}},     {1, B::Right, {-2, true}},     {1, B::Middle, {1, true}},
        {-1, B::Left, {2, true}},    {-1, B::Right, {-2, true}},    {-1, B::Middle, {-1, true}},
        {-2, B::Left, {-1, true}},   {-2, B::Right, {-3, true}},    {-2, B::Middle, {-2, true}},
        {-20, B::Left, {-19, true}}, {-20, B::Right, {-20, false}}, {-20, B::Middle, {-20, true}},
        {7, B::Left, {8, true}},     {-7, B::Right, {-8, true}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(StepZoom(k.before, k.button), k.expected) << k.before << " " << static_cast<int>(k.button);
}

TEST(ZoomMath, Captions)
{
    // Captions other than 1:1 end in a space, and the comparison includes it.
    const struct {
        const char* title;
        int32_t factor;
        const char* caption;
    } cases[] = {
        {"  1.- /tmp/a.raw", 1, "  1.- /tmp/a.raw (1:1)"},
        {"  1.- /tmp/a.raw", -1, "  1.- /tmp/a.raw (1:1)"},
        {"  1.- /tmp/a.raw", 2, "  1.- /tmp/a.raw (2:1) "},
        {"  1.- /tmp/a.raw", 20, "  1.- /tmp/a.raw (20:1) "},
        {"  2.- Resulting Density Image", -3, "  2.- Resulting Density Image (1:3) "},
        {"", 2, " (2:1) "},  // a result window before any result
        {"", -1, " (1:1)"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(ZoomCaption(k.title, k.factor), k.caption);
}

TEST(ZoomMath, ReadOutPixel)
{
    // The image is 100 columns by 50 lines, and x and y are view positions. The bounds apply after
    // scaling: at 3:1, x 299 is still column 99, but 300 would be column 100 and yields no pixel.
    const struct {
        int64_t x, y;
        int32_t factor;
        std::optional<ImagePixel> expected;
    } cases[] = {
        {0, 0, 1, ImagePixel{0, 0}},      {7, 4, 3, ImagePixel{2, 1}},
        {10, 10, -3, ImagePixel{30, 30}},                             // the double scale lies below 1/3
        {10, 0, -5, ImagePixel{49, 0}},                               // the double scale lies above 1/5
        {99, 49, 1, ImagePixel{99, 49}},  {100, 0, 1, std::nullopt},  // beyond the right edge
        {0, 50, 1, std::nullopt},         {-1, 0, 1, std::nullopt},
        {0, -3, 2, std::nullopt},         {299, 0, 3, ImagePixel{99, 0}},
        {300, 0, 3, std::nullopt},
    };
    for (const auto& k : cases)
        EXPECT_EQ(ReadOutPixel(k.x, k.y, k.factor, 100, 50), k.expected) << k.x << "," << k.y << " " << k.factor;
    // The zoom click maps with the float scale: 1:3 at x 10 is column 29.
    EXPECT_EQ(ViewToImage(10, FloatScale(-3)), 29);
    // In plain double 10 / 0.2 would round up to 50.
    EXPECT_EQ(10.0 / DoubleScale(-5), 50.0);
    // The double nearest 0.2 is slightly above it, so the exact quotient is just below 50. Plain
    // division hides this by rounding up before the truncation.
    EXPECT_EQ(ViewToImage(10, DoubleScale(-5)), 49);
}

TEST(ZoomMath, ReadOutTexts)
{
    // Line comes before column. Numbers are padded to five places, and a longer one widens the
    // text instead of being cut.
    EXPECT_EQ(PositionText(0, 0), "Line:     0  Column:     0 ");
    EXPECT_EQ(PositionText(123, 45678), "Line:   123  Column: 45678 ");
    EXPECT_EQ(PositionText(123456, 7), "Line: 123456  Column:     7 ");
    // Three equal values are shown as one gray tone; a single differing channel, as in 255, 255,
    // 254, brings the colour form.
    EXPECT_EQ(ValueText(248, 248, 248), "Gray Tone :  248 ");
    EXPECT_EQ(ValueText(0, 0, 0), "Gray Tone :    0 ");
    EXPECT_EQ(ValueText(30, 20, 10), "R:  30 G:  20 B:  10  ");
    EXPECT_EQ(ValueText(255, 255, 254), "R: 255 G: 255 B: 254  ");
    EXPECT_EQ(SizePanelText(400, 600), "Image Size: 400 lines x 600 columns  ");
}

TEST(ZoomMath, WheelAndKeySteps)
{
    // Several notches act like single steps in a row: -2 up by three goes -1, 2, 3. The flag tells
    // whether the factor changed, so 19 up by three stops at 20 with true, while 20 up by one, or
    // no notch at all, gives false.
    const struct {
        int32_t before;
        int notches;
        ZoomStepResult expected;
    } cases[] = {
        {1, 1, {2, true}},       {1, -1, {-2, true}},    {-2, 1, {-1, true}}, {-1, 1, {2, true}},   {2, -1, {1, true}},
        {1, 3, {4, true}},       {-2, 3, {3, true}},     {19, 1, {20, true}}, {20, 1, {20, false}}, {19, 3, {20, true}},
        {-20, -1, {-20, false}}, {-19, -2, {-20, true}}, {5, 0, {5, false}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(StepZoomBy(k.before, k.notches), k.expected) << k.before << " " << k.notches;
}

TEST(ZoomMath, WheelNotchesAddUpTheirParts)
{
    // A notch is 120 units, and smaller deltas are kept until they add up. In the fourth case the
    // turn to -30 discards the 100 held so far; then -30 - 100 = -130 gives one notch back.
    // Without the discard the sum would be -30 and no step would come.
    const struct {
        std::vector<int> deltas;
        std::vector<int> notches;  // after each delta
    } cases[] = {
        {{120, 120, -120}, {1, 1, -1}},      {{240, -360}, {2, -3}},
        {{40, 40, 40, 40}, {0, 0, 1, 0}},  // a touchpad's parts
        {{100, -30, -100}, {0, 0, -1}},    // the way back drops the rest
        {{-60, -60, 0, 130}, {0, -1, 0, 1}},
    };
    for (const auto& k : cases) {
        // The counter carries its remainder from call to call, so each case needs a fresh one.
        WheelNotches wheel;
        std::vector<int> got;
        for (int d : k.deltas)
            got.push_back(wheel.Add(d));
        EXPECT_EQ(got, k.notches);
    }
    EXPECT_EQ(WheelScrollPixels(120, 3, 8), 24);
    EXPECT_EQ(WheelScrollPixels(-240, 3, 8), -48);
    // Small deltas scroll in proportion, without waiting for a full notch: 15 / 120 x 3 x 8 = 3
    // pixels.
    EXPECT_EQ(WheelScrollPixels(15, 3, 8), 3);
    EXPECT_EQ(WheelScrollPixels(10, 3, 8), 2);
}

TEST(ZoomMath, AnchoredScrollKeepsThePointUnderTheAnchor)
{
    // view is the anchor's position in the scaled image at the old factor, and client its offset
    // inside the window. range is the scaled length at the new factor and extent the window's
    // length; the result is the new scroll position, held between 0 and range - extent.
    const struct {
        int64_t view, client;
        int32_t before, after;
        int64_t range, extent;
        int64_t expected;
    } cases[] = {
        {250, 50, 2, 3, 3000, 300, 325},  // pixel 125 (view 250) at 3:1 starts at 375; 375 - 50
        {251, 50, 2, 3, 3000, 300, 326},  // the pointer's place in the pixel is kept: 376.5 -> 376
        {300, 100, 1, 2, 2000, 300, 500},
        {300, 100, 1, -2, 500, 300, 50},  // 1:2: pixel 300 at view 150
        {300, 100, -2, -1, 2000, 300, 500},
        {30, 10, -3, -4, 2000, 300, 12},  // 1:3 at 30 is pixel 90; 1:4 puts it at 22
        {30, 10, 1, 2, 2000, 300, 50},
        {20, 30, 1, 2, 2000, 300, 10},
        {10, 30, 1, 2, 2000, 300, 0},        // the left end holds it
        {1990, 290, 1, 2, 2000, 300, 1700},  // the right end: range - extent
        {100, 10, 2, 1, 250, 300, 0},        // the image fits: nothing to scroll
        {5, 5, 20, 19, 40000, 300, 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(AnchoredScroll(k.view, k.client, k.before, k.after, k.range, k.extent), k.expected)
            << k.view << " " << k.client << " " << k.before << " -> " << k.after;
}

// At every magnification the read-out names the same pixel under the anchor
// before and after a wheel step, wherever the scroll range lets it stay put.
TEST(ZoomMath, AnchoredScrollAgreesWithTheReadOut)
{
    std::mt19937 rng(20240517);
    std::uniform_int_distribution<int> factor(1, 20), notch(0, 1), client(0, 599), pixel(0, 9999);
    const int64_t columns = 10000, extent = 600;
    for (int i = 0; i < 20000; ++i) {
        const int32_t before = factor(rng);
        // One step in or out at random. Steps that change nothing at 20, or that drop below 1:1,
        // are skipped next.
        const ZoomStepResult step = StepZoomBy(before, notch(rng) == 0 ? 1 : -1);
        if (!step.Redraw || step.Factor < 1)
            continue;
        const int64_t c = client(rng);
        // A view position whose read-out lies in the image.
        const int64_t view = int64_t{pixel(rng)} * before + c % before;
        const std::optional<ImagePixel> under = ReadOutPixel(view, 0, before, columns, 1);
        ASSERT_TRUE(under) << i;
        // The range must be taken at the new factor, since that is the size being scrolled after
        // the step.
        const int64_t range = ScaleToView(columns, FloatScale(step.Factor));
        const int64_t position = AnchoredScroll(view, c, before, step.Factor, range, extent);
        // view is never negative, so the integer division rounds down. From 2:1 to 3:1, view 251
        // becomes 376, and 376 / 3 is still pixel 125, the same as 251 / 2.
        const int64_t ideal = view * step.Factor / before - c;
        if (position != ideal)
            continue;  // held at an end of the range
        const std::optional<ImagePixel> after = ReadOutPixel(position + c, 0, step.Factor, columns, 1);
        ASSERT_EQ(after, under) << i << ": " << before << " -> " << step.Factor << " at " << view;
    }
}

TEST(ZoomMath, MapCoordinatesOfThePixelCentre)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The transform follows GDAL's order: x origin, x per column, x per line, y origin, y per
    // column, y per line. Half a cell is added to both indexes, so column 40 gives 440720 + 40.5 x
    // 60 = 443150.
    const struct {
        GeoTransform t;
        int64_t line, column;
        std::string text;
    } cases[] = {
        // North up, 60 m cells.
        {{440720, 60, 0, 3751320, 0, -60}, 12, 40, "Line:    12  Column:    40   x 443150.0  y 3750570.0"},
        {{440720, 60, 0, 3751320, 0, -60}, 0, 0, "Line:     0  Column:     0   x 440750.0  y 3751290.0"},
        // Degrees in cells of 2^-10: the step to two significant digits.
        {{10, 0.0009765625, 0, 50, 0, -0.0009765625}, 0, 0, "Line:     0  Column:     0   x 10.00049  y 49.99951"},
        // Rotated: the line moves x and the column moves y as well.
        {{1000, 2, 0.5, 2000, 0.5, -2}, 3, 4, "Line:     3  Column:     4   x 1010.75  y 1995.25"},
        // No step at all, far away, or not a number: still a text.
        {{5, 0, 0, 7, 0, 0}, 9, 9, "Line:     9  Column:     9   x 5.0  y 7.0"},
        {{1e13, 1, 0, -1e13, 0, -1}, 0, 0, "Line:     0  Column:     0   x 1e+13  y -1e+13"},
        {{nan, 1, 0, 0, 0, -1}, 0, 0, "Line:     0  Column:     0   x nan  y -0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PositionText(c.line, c.column, c.t), c.text);
    }
    // There is at least one decimal and at most nine, so a tiny step cannot make the text grow
    // without end.
    EXPECT_EQ(MapDecimals({0, 1, 0, 0, 0, -1}), 1);
    EXPECT_EQ(MapDecimals({0, 0.5, 0, 0, 0, -0.5}), 2);
    EXPECT_EQ(MapDecimals({0, 1e-20, 0, 0, 0, -1e-20}), 9);
}

TEST(ZoomMath, PixelCentresAreGdalsToTheBit)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> origin(-1e7, 1e7), step(-100, 100);
    for (int k = 0; k < 10000; ++k) {
        // Dividing by 7 and 3 gives the rotation terms long fractions, so a different order of
        // additions is likely to show in the last bits.
        const GeoTransform t = {origin(random), step(random),     step(random) / 7,
                                origin(random), step(random) / 3, step(random)};
        const auto line = static_cast<int64_t>(random() % 100000), column = static_cast<int64_t>(random() % 100000);
        double x = 0, y = 0;
        // GDAL takes the column before the line, the reverse of PixelCentre. The cast only
        // satisfies a parameter not declared const; the transform is read, not changed.
        GDALApplyGeoTransform(const_cast<double*>(t.data()), static_cast<double>(column) + 0.5,
                              static_cast<double>(line) + 0.5, &x, &y);
        ASSERT_EQ(PixelCentre(t, line, column), (MapPoint{x, y})) << k;
    }
}

// Fit to window: the largest step whose scaled image is no larger than the view,
// worked by hand (1:3 has the float scale 0.33333334, above a third).
TEST(ZoomMath, FitPicksTheLargestStepThatShowsTheWholeImage)
{
    // Scaled sizes are truncated before they are compared: 1001 columns at 1:3 give 333 and fit,
    // while 1002 give 334 and need 1:4. An image too large even at 1:20 still gets -20, and one
    // without columns or lines gets 1.
    const struct {
        int64_t columns, lines, width, height;
        int32_t factor;
    } rows[] = {
        {600, 400, 600, 400, 1},
        {600, 400, 599, 400, -2},
        {600, 400, 1200, 800, 2},
        {600, 400, 1800, 799, 1},
        {600, 400, 250, 300, -3},
        {10, 10, 200, 200, 20},
        {10, 10, 205, 199, 19},
        {10, 10, 10000, 10000, 20},
        {100, 50, 300, 151, 3},
        {100, 50, 299, 200, 2},
        {1000, 1000, 333, 333, -3},
        {1001, 1001, 333, 333, -3},
        {1002, 1000, 333, 500, -4},
        {30000, 30000, 1000, 800, -20},
        {30000, 30000, 1500, 1500, -20},
        {30000, 30000, 1579, 1579, -19},
        {1, 1, 0, 0, -2},
        {0, 10, 100, 100, 1},
        {10, 0, 100, 100, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FitZoomFactor(r.columns, r.lines, r.width, r.height), r.factor)
            << r.columns << " x " << r.lines << " in " << r.width << " x " << r.height;
}

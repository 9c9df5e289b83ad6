// Window sizes given as lengths on a map's grid, turned into pixels.

#include <gtest/gtest.h>

#include <string>

#include "density/DensityBands.h"

namespace {

// Builds a north-up grid by default: the line step is stored as -height, so callers pass a
// positive height, and one rotation value fills both off-diagonal terms of the transform. The
// reference system gets a non-empty name here, so a test that needs an unnamed one must clear it
// afterwards.
GeoReference Grid(double width, double height, LengthUnit unit, double rotation = 0)
{
    GeoReference place;
    place.Transform = GeoTransform{440720, width, rotation, 3751320, rotation, -height};
    place.ReferenceSystem = "PROJCRS[...]";
    place.Unit = unit;
    return place;
}

// The second member is metres per unit. The two feet differ by about two parts in a million, so
// the expected texts tell them apart by name.
const LengthUnit kMetre{"metre", 1, false};
const LengthUnit kUsFoot{"US survey foot", 1200.0 / 3937, false};
const LengthUnit kFoot{"foot", 0.3048, false};

// A number is digits with at most one decimal point, followed directly by m, km, ft or nothing.
// Signs, spaces, exponents and capitals are refused, and an empty unit means pixels.
TEST(MapUnits, LengthsAreTyped)
{
    struct Case {
        const char* text;
        bool parsed;
        double value;
        const char* unit;
    };
    const Case cases[] = {
        {"1000m", true, 1000, "m"}, {"1.5km", true, 1.5, "km"}, {"300ft", true, 300, "ft"}, {"33", true, 33, ""},
        {"3.3", true, 3.3, ""},     {"0.5", true, 0.5, ""},     {"-5m", false, 0, ""},      {"5 m", false, 0, ""},
        {"1e3m", false, 0, ""},     {"m", false, 0, ""},        {"", false, 0, ""},         {"inf", false, 0, ""},
        {"12mi", false, 0, ""},     {"1.2.3", false, 0, ""},    {"10M", false, 0, ""},
    };
    for (const Case& c : cases) {
        const std::optional<WindowLength> length = ParseWindowLength(c.text);
        EXPECT_EQ(length.has_value(), c.parsed) << c.text;
        // EXPECT_EQ does not stop the test, so this keeps a wrongly refused text from being
        // dereferenced.
        if (length && c.parsed) {
            EXPECT_EQ(length->Value, c.value) << c.text;
            EXPECT_EQ(length->Unit, c.unit) << c.text;
        }
    }
}

TEST(MapUnits, WholePixelsRoundAtHalfAPixel)
{
    struct Case {
        const char* text;
        GeoReference place;
        int32_t pixels;
        const char* note;
    };
    // Feet count as the grid's own foot: 300ft on 10 US survey ft is exactly 30 pixels. Metres are
    // converted: 1km is 3280.83 US feet, so 328 pixels. The 25ft row also rules out rounding
    // halves to even, which would give 2.
    const Case cases[] = {
        {"1000m", Grid(30, 30, kMetre), 33, "radius 33 pixels of 30 m"},
        {"1.5km", Grid(30, 30, kMetre), 50, "radius 50 pixels of 30 m"},
        {"45m", Grid(30, 30, kMetre), 2, "radius 2 pixels of 30 m"},              // 1.5 pixels: up
        {"44.99m", Grid(30, 30, kMetre), 1, "radius 1 pixels of 30 m"},           // just under
        {"30m", Grid(30, 30.00000000001, kMetre), 1, "radius 1 pixels of 30 m"},  // square within 1e-9
        {"7", Grid(30, 30, kMetre), 7, "radius 7 pixels of 30 m"},                // pixels stay pixels
        {"300ft", Grid(10, 10, kUsFoot), 30, "radius 30 pixels of 10 US survey ft"},
        {"1km", Grid(10, 10, kUsFoot), 328, "radius 328 pixels of 10 US survey ft"},  // 328.083 US feet
        {"25ft", Grid(10, 10, kFoot), 3, "radius 3 pixels of 10 ft"},                 // 2.5: up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MapGrid grid;
        std::string why;
        ASSERT_TRUE(MapGridOf(c.place, grid, &why)) << why;
        const std::optional<WindowLength> length = ParseWindowLength(c.text);
        ASSERT_TRUE(length);
        // No row expects -1, so a call that succeeds without writing its result fails below.
        int32_t pixels = -1;
        ASSERT_TRUE(WholePixelsOf(*length, grid, 23169, pixels, &why)) << why;
        EXPECT_EQ(pixels, c.pixels);
        EXPECT_EQ(LengthChoiceText("radius", pixels, grid), c.note);
    }
    // A Gaussian's sigma stays a real number of pixels.
    MapGrid grid;
    ASSERT_TRUE(MapGridOf(Grid(30, 30, kMetre), grid, nullptr));
    double sigma = 0;
    // 100 / 30 stays 3.33 here, where WholePixelsOf would give 3.
    ASSERT_TRUE(LengthInPixels(*ParseWindowLength("100m"), grid, sigma, nullptr));
    EXPECT_DOUBLE_EQ(sigma, 100.0 / 30);
}

TEST(MapUnits, GridsAndLengthsThatCannotBeUsedAreRefusedWithTheReason)
{
    GeoReference none;
    GeoReference geographic = Grid(0.00025, 0.00025, {"", 0, true});
    GeoReference unnamed = Grid(30, 30, {});
    // Without a name the missing name is the reason given, although the unit is empty too; the row
    // that keeps its name gets as far as the unit.
    unnamed.ReferenceSystem.clear();
    struct Case {
        const char* text;
        GeoReference place;
        const char* says;
    };
    // 29m is 0.97 pixels and would round to 1, yet it is refused, so the one-pixel minimum applies
    // before rounding. 5000km is about 166667 pixels, far over the limit passed in.
    const Case cases[] = {
        {"1000m", none, "the input is not georeferenced"},
        {"1000m", Grid(30, 20, kMetre), "the input's pixels are not square (30 x 20 map units)"},
        {"1000m", Grid(30, 30.0001, kMetre), "not square"},
        {"1000m", Grid(30, 30, kMetre, 0.5), "the input's pixels are rotated"},
        {"1000m", geographic, "the input's reference system is geographic"},
        {"1000m", unnamed, "the input names no reference system"},
        {"1000m", Grid(30, 30, {}), "has no unit of length"},
        {"29m", Grid(30, 30, kMetre), "29m is under one pixel of 30 m"},
        {"0.01km", Grid(30, 30, kMetre), "under one pixel"},
        {"300ft", Grid(30, 30, kMetre), "ft is the reference system's own foot, and the input's counts in metre"},
        {"5000km", Grid(30, 30, kMetre), "more than the 23169 a window can have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        MapGrid grid;
        int32_t pixels = 0;
        // The && stops at the first refusal, so the reason checked below comes from the step that
        // failed. Each text here must parse, since the result is dereferenced unchecked.
        const bool ok =
            MapGridOf(c.place, grid, &why) && WholePixelsOf(*ParseWindowLength(c.text), grid, 23169, pixels, &why);
        EXPECT_FALSE(ok);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        // Relies on a fresh MapGrid having Pixel 0 and on a refused grid leaving it so.
        if (grid.Pixel == 0) {  // the grid itself refused
            EXPECT_NE(why.find("give the size in pixels"), std::string::npos) << why;
        }
    }
}

}  // namespace

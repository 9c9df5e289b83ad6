/*
 * Checks how the raw integers held by DensityParameters turn into typed DensitySettings and into
 * the scale of the palette. Table rows fill a fresh parameter object, convert it and compare the
 * outcome with values written by hand, so nothing carries over from row to row. Treatment, window
 * and scale are mapped independently of each other, and an integer outside the known choices falls
 * back to a fixed default instead of failing.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "density/DensitySettings.h"

namespace {

using C = Counting;
using W = SquareOrDisk;
using S = ShareScale;

// The dialog's integers, 0 while nothing is chosen, and a value it never
// sets, against the settings worked out by hand.
TEST(DensitySettings, SettingsOfTheDialogsValues)
{
    struct Case {
        int32_t treatment, shape, range, radius, scale;
        Counting count;
        SquareOrDisk window;
        int32_t size;
        ShareScale share;
    };
    // Range and radius differ in every row, so a size taken from the wrong one shows. Shape 1
    // takes the range (range 0 with radius 9 gives 0), shape 2 the radius, and other shapes give
    // size 0. Negative sizes such as -2 and -5 come through unchanged.
    const Case cases[] = {
        {0, 0, 3, 4, 0, C::AllConfigurations, W::None, 0, S::Byte},
        {1, 0, 3, 4, 1, C::Centered, W::None, 0, S::Percent},
        {2, 0, 3, 4, 2, C::AllConfigurations, W::None, 0, S::Byte},
        {7, 0, 3, 4, 7, C::AllConfigurations, W::None, 0, S::Byte},
        {-1, 0, 3, 4, -1, C::AllConfigurations, W::None, 0, S::Byte},
        {0, 1, 3, 4, 1, C::AllConfigurations, W::Square, 3, S::Percent},
        {1, 1, -2, 4, 2, C::Centered, W::Square, -2, S::Byte},
        {2, 1, 0, 9, 0, C::AllConfigurations, W::Square, 0, S::Byte},
        {0, 2, 3, 4, 2, C::AllConfigurations, W::Circle, 4, S::Byte},
        {1, 2, 3, 0, 0, C::Centered, W::Circle, 0, S::Byte},
        {2, 2, 3, -5, 1, C::AllConfigurations, W::Circle, -5, S::Percent},
        {3, 3, 3, 4, 3, C::AllConfigurations, W::None, 0, S::Byte},
        {1, -1, 3, 4, 1, C::Centered, W::None, 0, S::Percent},
    };
    for (const Case& c : cases) {
        DensityParameters p;
        // A minimum above the maximum passes through as it is: the conversion neither swaps nor
        // clamps the thresholds.
        p.MinThreshold = 60;
        p.MaxThreshold = -3;
        p.TreatmentType = c.treatment;
        p.WindowShape = c.shape;
        p.WindowRange = c.range;
        p.WindowRadius = c.radius;
        p.DynamicScale = c.scale;
        const DensitySettings s = SettingsOf(p);
        const std::string what = "treatment " + std::to_string(c.treatment) + " shape " + std::to_string(c.shape) +
                                 " scale " + std::to_string(c.scale);
        EXPECT_EQ(s.MinThreshold, 60) << what;
        EXPECT_EQ(s.MaxThreshold, -3) << what;
        EXPECT_EQ(s.Count, c.count) << what;
        EXPECT_EQ(s.Window, c.window) << what;
        EXPECT_EQ(s.Size, c.size) << what;
        EXPECT_EQ(s.Scale, c.share) << what;
    }
}

// The palette dialog and the legend read the dialog's scale the other way
// round: only 2 is 0..255.
TEST(DensitySettings, PaletteScaleOfTheDialogsValues)
{
    // At 0, 3 and -1 this gives Percent where SettingsOf gives Byte; the two mappings agree only
    // at 1 and 2, so one cannot stand in for the other.
    const struct {
        int32_t scale;
        ShareScale share;
    } cases[] = {{0, S::Percent}, {1, S::Percent}, {2, S::Byte}, {3, S::Percent}, {-1, S::Percent}};
    for (const auto& c : cases) {
        DensityParameters p;
        p.DynamicScale = c.scale;
        EXPECT_EQ(PaletteScaleOf(p), c.share) << c.scale;
    }
}

TEST(DensitySettings, ScaleMaximumOfEachScale)
{
    EXPECT_EQ(ScaleMaximum(S::Percent), 100);
    EXPECT_EQ(ScaleMaximum(S::Byte), 255);
}

}  // namespace

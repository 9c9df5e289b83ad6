/*
 * Maps the dialog's raw integers to the core's typed settings and, separately, to the palette's
 * scale, copying thresholds and sizes through unchanged.
 */
#include "density/DensitySettings.h"

DensitySettings SettingsOf(const DensityParameters& params)
{
    DensitySettings s;
    s.MinThreshold = params.MinThreshold;
    s.MaxThreshold = params.MaxThreshold;
    s.Count = params.TreatmentType == 1 ? Counting::Centered : Counting::AllConfigurations;
    // Any other shape leaves Window and Size at their defaults, None and 0, even when a range or
    // radius was entered.
    if (params.WindowShape == 1) {
        s.Window = SquareOrDisk::Square;
        s.Size = params.WindowRange;
    } else if (params.WindowShape == 2) {
        s.Window = SquareOrDisk::Circle;
        s.Size = params.WindowRadius;
    }
    s.Scale = params.DynamicScale == 1 ? ShareScale::Percent : ShareScale::Byte;
    return s;
}

ShareScale PaletteScaleOf(const DensityParameters& params)
{
    // For 0 this gives Percent where SettingsOf gives Byte, so the two tests are not
    // interchangeable.
    return params.DynamicScale == 2 ? ShareScale::Byte : ShareScale::Percent;
}

#pragma once
// What one density computation is asked for: the item's gray values, how the
// windows are counted, the window and the scale of the shares.

#include <cstdint>

#include "density/DensityParameters.h"

enum class Counting { AllConfigurations, Centered };  // every interior pixel; item pixels only
enum class ShareScale { Percent, Byte };              // 0..100, 0..255
enum class SquareOrDisk { None, Square, Circle };     // None: no window, every value 0

// The defaults are what SettingsOf gives for a dialog on which nothing is chosen.
struct DensitySettings {
    int32_t MinThreshold = 0;  // the item: MinThreshold <= gray value <= MaxThreshold
    int32_t MaxThreshold = 0;
    Counting Count = Counting::AllConfigurations;
    SquareOrDisk Window = SquareOrDisk::None;
    int32_t Size = 0;  // the square's range ((2 x Size + 1) pixels a side) or the disk's radius
    ShareScale Scale = ShareScale::Byte;
};

// S, the largest share: 100 or 255.
inline int32_t ScaleMaximum(ShareScale scale) { return scale == ShareScale::Percent ? 100 : 255; }

// The settings the dialog's values ask for: only TreatmentType 1 counts
// centred and only DynamicScale 1 gives 0..100; WindowShape 1 is the square
// of WindowRange, 2 the disk of WindowRadius, anything else no window.
DensitySettings SettingsOf(const DensityParameters& params);

// The scale the palette dialog and the legend give the dialog's values: only
// DynamicScale 2 is 0..255, anything else (0 while nothing is chosen) 0..100.
ShareScale PaletteScaleOf(const DensityParameters& params);

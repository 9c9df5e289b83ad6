#pragma once
// The values of the parameters dialog, as the dialog keeps them: its own
// integers, 0 while nothing is chosen. The core takes DensitySettings;
// SettingsOf turns these into them.

#include <cstdint>

struct DensityParameters {
    int32_t MinThreshold = 0;
    int32_t MaxThreshold = 0;
    int32_t TreatmentType = 0;  // 1 "Centered"; 2 "All configurations" (0 acts as 2)
    int32_t WindowShape = 0;    // 1 square, 2 circle; anything else computes nothing
    int32_t WindowRange = 0;    // half side of the square: (2 x range + 1) pixels
    int32_t WindowRadius = 0;   // radius of the disk
    int32_t DynamicScale = 0;   // 1 "0 - 100"; 2 "0 - 255" (0 acts as 2)
    bool Cancelled = false;
};

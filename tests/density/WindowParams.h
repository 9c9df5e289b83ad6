#pragma once
// The parameters of a treatment as the density tests write them.

#include <cstdint>

#include "density/Density.h"

// Shape 1, a square of range `size`, or 2, a disk of radius `size`; the
// treatment (1 centred, 2 every pixel), the scale (1: 0..100, 2: 0..255) and
// the item's gray values min..max.
inline DensityParameters WindowParams(int32_t shape, int32_t size, int32_t treatment, int32_t scale, int32_t min,
                                      int32_t max)
{
    DensityParameters p;
    p.MinThreshold = min;
    p.MaxThreshold = max;
    p.TreatmentType = treatment;
    p.WindowShape = shape;
    p.WindowRange = shape == 1 ? size : 0;
    p.WindowRadius = shape == 2 ? size : 0;
    p.DynamicScale = scale;
    return p;
}

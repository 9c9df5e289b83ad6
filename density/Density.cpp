// Placeholder until the density engine lands.
#include "density/Density.h"

bool ComputeDensity(const Raster&, Raster&, const DensityParameters&, const DensityOptions&, std::string* why)
{
    if (why) *why = "not implemented";
    return false;
}

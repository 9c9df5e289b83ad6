// Placeholder until the file formats land.
#include "raster/Image_Tools.h"

Raster ReadBmp(const std::string&, int32_t&, int32_t&, std::string* why)
{
    if (why) *why = "not implemented";
    return {};
}
int WriteBmp(const std::string&, const Raster&, int32_t, int32_t, unsigned, const ColorTable&) { return -1; }

// Placeholder until the file formats land.
#include "raster/RawImage.h"

DescriptorStatus ReadDescriptor(const std::string&, int32_t&, int32_t&, std::string* why)
{
    if (why) *why = "not implemented";
    return DescriptorStatus::Missing;
}
int WriteDescriptor(const std::string&, int32_t, int32_t) { return -1; }
int WriteSaveDescriptor(const std::string&, int32_t, int32_t) { return -1; }
bool ReadRaw(const std::string&, Raster&, std::string* why)
{
    if (why) *why = "not implemented";
    return false;
}
int WriteRaw(const std::string&, const Raster&, int32_t, int32_t) { return -1; }

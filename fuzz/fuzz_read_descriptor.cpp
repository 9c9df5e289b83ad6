#include "raster/RawImage.h"
// Any bytes as a descriptor file: either two usable sizes or Invalid with a reason.

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t lines = -7, columns = -7;
    std::string why;
    const DescriptorStatus status =
        ReadDescriptorFromMemory(reinterpret_cast<const char*>(data), size, "fuzz.txt", lines, columns, &why);
    switch (status) {
    case DescriptorStatus::Ok:
        if (lines < 0 || columns < 0 || int64_t{lines} * columns > kMaxImageSamples)
            __builtin_trap();
        break;
    case DescriptorStatus::Invalid:
        if (why.empty() || lines != -7 || columns != -7)
            __builtin_trap();
        break;
    case DescriptorStatus::Missing:
        __builtin_trap();  // bytes in memory are never missing
    }
    return 0;
}

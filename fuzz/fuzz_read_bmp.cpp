#include "raster/BmpFiles.h"
// Any bytes given to the bitmap reader: no crash, no over-read, no allocation
// beyond what the bytes justify, and a reason for every refusal.

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t width = -7, height = -7;
    std::string why;
    const Raster r = ReadBmpFromMemory(data, size, width, height, &why);
    if (!r) {
        if (why.empty())
            __builtin_trap();
        return 0;
    }
    // An accepted file holds every sample it returns.
    if (width < 0 || height < 0 || r.Lines() != height || r.Size() > static_cast<int64_t>(size) ||
        (r.Columns() != width && r.Columns() != 3 * width))
        __builtin_trap();
    unsigned sum = 0;
    for (int32_t i = 0; i < r.Lines() && r.Columns() > 0; ++i)
        for (int32_t j = 0; j < r.Columns(); ++j)
            sum += r[i][j];
    return static_cast<int>(sum & 0);
}

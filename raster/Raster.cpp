#include "raster/Raster.h"

#include <cstring>

Raster AllocateRaster(int32_t columns, int32_t lines)
{
    Raster r;
    if (columns < 0 || lines < 0)
        return r;
    const int64_t size = int64_t{columns} * lines;
    if (size > kMaxImageSamples)
        return r;
    // calloc: large zero blocks come straight from the system, already cleared.
    // One byte at least, so that an empty raster is still a raster.
    void* p = std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1);
    if (!p)
        return r;
    r.data_.reset(static_cast<uint8_t*>(p));
    r.lines_ = lines;
    r.columns_ = columns;
    return r;
}

void Raster::Fill(uint8_t v)
{
    if (data_ && Size() > 0)
        std::memset(data_.get(), v, static_cast<size_t>(Size()));
}

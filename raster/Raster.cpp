#include "raster/Raster.h"

#include <new>
#include <utility>

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

uint8_t* AllocateZeroBlock(size_t size)
{
    // calloc: large zero blocks come straight from the system, already cleared.
    void* p = std::calloc(size > 0 ? size : 1, 1);
    if (!p)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Large blocks on huge pages where the system offers them: a 16 MB image
    // is then filled with 8 page faults instead of 4096, which is most of the
    // time of reading or computing it. Only whole aligned huge pages inside the
    // block are marked; the rest stays as it is.
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) / kHuge * kHuge;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(size)) / kHuge * kHuge;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    return static_cast<uint8_t*>(p);
}

Raster AllocateRaster(int32_t columns, int32_t lines)
{
    Raster r;
    if (columns < 0 || lines < 0)
        return r;
    const int64_t size = int64_t{columns} * lines;
    if (size > kMaxImageSamples)
        return r;
    // One byte at least, so that an empty raster is still a raster.
    uint8_t* p = AllocateZeroBlock(static_cast<size_t>(size));
    if (!p)
        return r;
    r.owned_.reset(p);
    r.data_ = p;
    r.lines_ = lines;
    r.columns_ = columns;
    return r;
}

Raster RasterView(const uint8_t* samples, int32_t columns, int32_t lines)
{
    Raster r;
    if (!samples || columns < 0 || lines < 0 || int64_t{columns} * lines > kMaxImageSamples)
        return r;
    r.data_ = const_cast<uint8_t*>(samples);
    r.lines_ = lines;
    r.columns_ = columns;
    return r;
}

void Raster::Fill(uint8_t v)
{
    if (data_ && Size() > 0)
        std::memset(data_, v, static_cast<size_t>(Size()));
}

std::string SizeText(int64_t lines, int64_t columns) { return std::to_string(lines) + " x " + std::to_string(columns); }

std::string SizeWords(int64_t lines, int64_t columns)
{
    return std::to_string(lines) + " lines and " + std::to_string(columns) + " columns";
}

Raster::Raster(Raster&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      owned_(std::move(other.owned_)),
      lent_(std::move(other.lent_)),
      lines_(other.lines_),
      columns_(other.columns_)
{
}

Raster& Raster::operator=(Raster&& other) noexcept
{
    if (this != &other) {
        data_ = std::exchange(other.data_, nullptr);
        owned_ = std::move(other.owned_);
        lent_ = std::move(other.lent_);
        lines_ = other.lines_;
        columns_ = other.columns_;
    }
    return *this;
}

std::shared_ptr<const uint8_t> Raster::SharedData() const
{
    if (!lent_ && owned_) {
        try {
            // The holder is made before the block moves into it: a failed
            // allocation leaves the raster as it was.
            auto holder = std::make_shared<std::unique_ptr<uint8_t[], BlockDeleter>>(std::move(owned_));
            lent_ = std::shared_ptr<uint8_t>(holder, holder->get());
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return lent_;
}

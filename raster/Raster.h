#pragma once
// A matrix of unsigned 8-bit samples, line 0 at the top, indexed line first:
// raster[i][j] is line i, column j. The raster owns one contiguous block; a
// default-constructed Raster is "no raster" (what a failed allocation gives).
// The block can be lent out read-only (SharedData), so that a window shows the
// samples without a copy of its own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Largest image any reader or allocator accepts: 2^31 samples (2 GiB).
inline constexpr int64_t kMaxImageSamples = int64_t{1} << 31;

// `size` zero bytes (one at least) on huge pages where the system offers them,
// to be released by a BlockDeleter; null when the memory cannot be had. Large
// blocks come straight from the system: a page costs only once it is written.
uint8_t* AllocateZeroBlock(size_t size);

struct BlockDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

class Raster {
public:
    Raster() = default;
    Raster(Raster&& other) noexcept;
    Raster& operator=(Raster&& other) noexcept;
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    // False for "no raster"; a raster of 0 lines or 0 columns is still a raster.
    explicit operator bool() const { return data_ != nullptr; }

    int32_t Lines() const { return lines_; }
    int32_t Columns() const { return columns_; }  // line length in bytes
    int64_t Size() const { return int64_t{lines_} * columns_; }

    uint8_t* operator[](int32_t line) { return data_ + int64_t{line} * columns_; }
    const uint8_t* operator[](int32_t line) const { return data_ + int64_t{line} * columns_; }
    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    // The block, kept alive by the pointer after this raster is freed or
    // replaced; the samples stay as they are as long as no one writes through
    // the raster itself. Null for no raster, or when the memory to share it
    // cannot be had (the raster stays as it was).
    std::shared_ptr<const uint8_t> SharedData() const;

    // Sets every sample to v.
    void Fill(uint8_t v);

private:
    friend Raster AllocateRaster(int32_t columns, int32_t lines);
    friend Raster RasterView(const uint8_t* samples, int32_t columns, int32_t lines);
    uint8_t* data_ = nullptr;
    // The block is owned alone until it is first lent out, then shared: a
    // raster that is never shown costs no allocation beyond its block (under
    // an address-space limit a small one may cost a whole arena).
    mutable std::unique_ptr<uint8_t[], BlockDeleter> owned_;
    mutable std::shared_ptr<uint8_t> lent_;
    int32_t lines_ = 0;
    int32_t columns_ = 0;
};

// An image's size as messages give it, lines first: "400 x 600".
std::string SizeText(int64_t lines, int64_t columns);
// The same in words: "400 lines and 600 columns".
std::string SizeWords(int64_t lines, int64_t columns);

// A new all-zero raster of `lines` lines of `columns` samples, or no raster when
// a size is negative, exceeds kMaxImageSamples or the memory cannot be had.
Raster AllocateRaster(int32_t columns, int32_t lines);

// A raster of the caller's `lines` x `columns` samples (C order, line after
// line), which it reads in place: nothing is copied or freed, and it lends
// nothing out (SharedData gives none). For reading only (the engine's input),
// and only while the samples live; no raster for a size AllocateRaster
// refuses or no samples.
Raster RasterView(const uint8_t* samples, int32_t columns, int32_t lines);

#pragma once
// The bitmap reader and writer: uncompressed 8-bit files with a palette, and
// 24-bit files for reading.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "raster/Palette.h"
#include "raster/Raster.h"

// Reads an uncompressed 8-bit (full 256-entry palette, data at 1078) or 24-bit
// (data at 54) bitmap into a raster, top line first; 8-bit samples are the stored
// palette indices, 24-bit lines hold blue, green, red per pixel (3 x width bytes).
// Returns no raster when the file is refused; `why`, when given, then says why.
// `width` and `height` are written once the header is accepted, so a file cut
// short in its pixel data still reports its size.
Raster ReadBmp(const std::string& path, int32_t& width, int32_t& height, std::string* why = nullptr);

// The header alone, as ReadBmp checks it, and whether the file is long enough
// for its pixels: false with the reason when ReadBmp would refuse the file for
// either (it may still fail while reading them). `width`, `height` and
// `bitsPerPixel` (8 or 24) are written as ReadBmp writes the size.
bool ReadBmpHeader(const std::string& path, int32_t& width, int32_t& height, int& bitsPerPixel,
                   std::string* why = nullptr);

// Whether a bitmap can hold `lines` lines of `columns` pixels in `mode` (as
// for WriteBmp): its file size, header and palette included, fills a 32-bit field.
bool BmpCanHold(int32_t columns, int32_t lines, unsigned mode);

// The bytes before the pixels of a bitmap of `lines` lines of `columns` pixels
// in `mode` (as for WriteBmp): its header and, for 8 bits, the palette.
std::vector<uint8_t> BmpHead(int32_t columns, int32_t lines, unsigned mode, const Palette& palette);

// Writes `lines` lines of `columns` samples as an uncompressed bitmap: mode 0 or 1
// (any value below 2) 8 bits with `palette`, mode 2 24 bits from lines of blue,
// green, red. Returns 0 when the file is completely written, else -1 with the
// reason in `why`; an existing file at `path` is replaced only by a complete file.
int WriteBmp(const std::string& path, const Raster& raster, int32_t columns, int32_t lines, unsigned mode,
             const Palette& palette, std::string* why = nullptr);

// What an uncompressed bitmap's header says of its pixels: stored line k at
// Offset + k x StoredLine bytes, the bottom line first unless TopDown.
struct BmpLayout {
    int32_t Width = 0, Lines = 0;
    int BytesPerPixel = 0;  // 1 or 3
    bool TopDown = false;
    int64_t Offset = 0;      // of the first stored line
    int64_t StoredLine = 0;  // a line's bytes rounded up to a multiple of 4
};

// ReadBmpHeader's checks and reasons on the open file `fd` of `size` bytes,
// with the cap on the image's samples lifted by `anySize` (for reading by
// lines). `width` and `height` are written once the size is checked, even for
// a file cut short.
bool CheckBmpFile(int fd, int64_t size, bool anySize, BmpLayout& layout, int32_t& width, int32_t& height,
                  std::string* why = nullptr);

// As ReadBmp, on `size` bytes at `data`: the same code, for fuzzing and for tests.
Raster ReadBmpFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height, std::string* why = nullptr);

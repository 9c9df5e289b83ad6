#pragma once
// IMAGE, the picture handed to an image window, and the bitmap reader and writer.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "color/ColorTable.h"
#include "raster/Raster.h"

// Colours travel as byte triples in the order blue, green, red.
using BgrTriple = std::array<uint8_t, 3>;

class IMAGE {
public:
    enum : uint8_t { Gray = 0, Indexed = 1, Rgb = 2 };

    // Negative sizes give an image with no pixels (the window then shows nothing).
    // If the pixels cannot be allocated, Valid() is false and nothing is stored.
    IMAGE(int32_t columns, int32_t lines, uint8_t kind);

    int32_t Lines;
    int32_t Columns;
    uint8_t Kind;
    std::array<std::array<uint8_t, 4>, 256> ColorMap{};  // kind 1 only: a gray ramp

    bool Valid() const { return pixels_ != nullptr; }
    int BytesPerPixel() const { return Kind == Rgb ? 3 : 1; }
    // Pixel line y: Columns x BytesPerPixel() bytes.
    uint8_t* Row(int32_t y) { return pixels_.get() + int64_t{y} * Columns * BytesPerPixel(); }
    const uint8_t* Row(int32_t y) const { return pixels_.get() + int64_t{y} * Columns * BytesPerPixel(); }

    // x is the column, y the line; writes outside the image are ignored.
    void SetRGB(int32_t x, int32_t y, const BgrTriple& bgr);
    void SetGray(int32_t x, int32_t y, uint8_t v);
    // No bounds test: the caller keeps x and y inside the image.
    void GetRGB(int32_t x, int32_t y, BgrTriple& bgr) const;

private:
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < Columns && y >= 0 && y < Lines; }
    std::unique_ptr<uint8_t[], BlockDeleter> pixels_;
};

// The samples of `raster` as the pixels of the gray or indexed `image` of its
// size (both hold their lines back to back); nothing when the sizes differ.
void CopyRasterToImage(const Raster& raster, IMAGE& image);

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

// Writes `lines` lines of `columns` samples as an uncompressed bitmap: mode 0 or 1
// (any value below 2) 8 bits with the palette taken from `table`, mode 2 24 bits
// from lines of blue, green, red. Returns 0 when the file is completely written,
// else -1 with the reason in `why`; an existing file at `path` is replaced only
// by a complete file.
int WriteBmp(const std::string& path, const Raster& raster, int32_t columns, int32_t lines, unsigned mode,
             const ColorTable& table, std::string* why = nullptr);

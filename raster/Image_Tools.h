#pragma once
// IMAGE, the picture handed to an image window.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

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

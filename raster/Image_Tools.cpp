/*
 * Stores and reads pixels of one byte (a gray level or a colour map index) or three (blue, green,
 * red). The constructor allocates the block once; the setters and the raster copy test Valid()
 * before touching it. GetRGB makes no such test, so its caller must hold a valid image.
 */
#include "raster/Image_Tools.h"

#include <cstring>

#include "raster/Parallel.h"

IMAGE::IMAGE(int32_t columns, int32_t lines, uint8_t kind) : Lines(lines), Columns(columns), Kind(kind)
{
    if (Kind == Indexed)
        for (int i = 0; i < 256; ++i)
            ColorMap[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    const int64_t count = (columns > 0 && lines > 0) ? int64_t{columns} * lines * BytesPerPixel() : 0;
    // Returning here leaves pixels_ null, so Valid() is false.
    if (count > 3 * kMaxImageSamples)
        return;
    pixels_.reset(AllocateZeroBlock(static_cast<size_t>(count)));
}

void CopyRasterToImage(const Raster& raster, IMAGE& image)
{
    // With one byte per pixel and equal sizes, an offset names the same sample on both sides, so a
    // part may begin or end inside a line.
    if (!image.Valid() || image.BytesPerPixel() != 1 || image.Lines <= 0 || image.Columns <= 0 ||
        raster.Lines() != image.Lines || raster.Columns() != image.Columns)
        return;
    const int64_t size = int64_t{image.Lines} * image.Columns;
    const uint8_t* from = raster.Data();
    uint8_t* to = image.Row(0);
    // The image's fresh pages cost more than the copy.
    RunInParts(size, FreshMemoryParts(size), [&](int64_t, int64_t begin, int64_t end) {
        std::memcpy(to + begin, from + begin, static_cast<size_t>(end - begin));
    });
}

void IMAGE::SetRGB(int32_t x, int32_t y, const BgrTriple& bgr)
{
    if (!Valid() || !Inside(x, y))
        return;
    if (Kind == Rgb) {
        uint8_t* p = Row(y) + int64_t{x} * 3;
        p[0] = bgr[0];
        p[1] = bgr[1];
        p[2] = bgr[2];
    } else {
        // The mean rounded down: 10, 20, 40 give 70 / 3 = 23. In an indexed image it is stored as
        // the index, which the constructor's ramp maps to that same gray.
        Row(y)[x] = static_cast<uint8_t>((bgr[0] + bgr[1] + bgr[2]) / 3);
    }
}

void IMAGE::SetGray(int32_t x, int32_t y, uint8_t v)
{
    if (!Valid() || !Inside(x, y))
        return;
    if (Kind == Rgb) {
        uint8_t* p = Row(y) + int64_t{x} * 3;
        p[0] = p[1] = p[2] = v;
    } else {
        Row(y)[x] = v;
    }
}

void IMAGE::GetRGB(int32_t x, int32_t y, BgrTriple& bgr) const
{
    if (Kind == Rgb) {
        const uint8_t* p = Row(y) + int64_t{x} * 3;
        bgr = {p[0], p[1], p[2]};
    } else if (Kind == Indexed) {
        const auto& e = ColorMap[Row(y)[x]];
        bgr = {e[0], e[1], e[2]};
    } else {
        const uint8_t v = Row(y)[x];
        bgr = {v, v, v};
    }
}

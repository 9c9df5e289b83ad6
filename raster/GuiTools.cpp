#include "raster/GuiTools.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// A bitmap of columns x lines, its pixels unset, for an RGB picture. Large ones
// get their pixels in transparent huge pages: touching hundreds of megabytes of
// fresh 4 KiB pages costs several times the conversion itself.
QImage RgbBitmap(int columns, int lines)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHugePage = size_t{2} << 20;
    const size_t bytes = static_cast<size_t>(columns) * 4 * static_cast<size_t>(lines);
    if (bytes >= kHugePage) {
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (void* pixels = std::aligned_alloc(kHugePage, rounded)) {
            madvise(pixels, rounded, MADV_HUGEPAGE);
            return QImage(static_cast<uchar*>(pixels), columns, lines, qsizetype{columns} * 4, QImage::Format_RGB32,
                          [](void* p) { std::free(p); }, pixels);
        }
    }
#endif
    return QImage(columns, lines, QImage::Format_RGB32);
}

// Blue, green, red bytes to 0xffRRGGBB: on little-endian machines the 4 bytes
// from a pixel's blue on are already blue, green, red and the next byte; only
// the last pixel of a line, whose next byte may lie past the picture, is taken
// byte by byte.
std::optional<QImage> RgbToBitmap(const IMAGE& image)
{
    QImage bitmap = RgbBitmap(image.Columns, image.Lines);
    if (bitmap.isNull())
        return std::nullopt;
    const int columns = image.Columns;
    for (int y = 0; y < image.Lines; ++y) {
        const uint8_t* in = image.Row(y);
        QRgb* out = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        int x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; x + 1 < columns; ++x) {
                uint32_t p;
                std::memcpy(&p, in + 3 * x, 4);
                out[x] = p | 0xff000000u;
            }
        }
        for (; x < columns; ++x)
            out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
    }
    return bitmap;
}

}  // namespace

std::optional<QImage> ImageToBitmap(const IMAGE& image)
{
    if (image.Lines < 0 || image.Columns < 0)
        return std::nullopt;
    // A toolkit image cannot be 0 x N: an empty image stands for that size.
    if (image.Lines == 0 || image.Columns == 0)
        return QImage();
    if (!image.Valid())
        return std::nullopt;  // its pixels were never allocated
    if (image.Kind == IMAGE::Rgb)
        return RgbToBitmap(image);
    QImage bitmap(image.Columns, image.Lines, QImage::Format_RGB32);
    if (bitmap.isNull())
        return std::nullopt;

    // Colour of every byte value, for the one-byte kinds (the same rule as GetRGB).
    std::array<QRgb, 256> colorOf;
    for (int v = 0; v < 256; ++v) {
        if (image.Kind == IMAGE::Indexed) {
            const auto& e = image.ColorMap[static_cast<size_t>(v)];
            colorOf[static_cast<size_t>(v)] = qRgb(e[2], e[1], e[0]);
        } else {
            colorOf[static_cast<size_t>(v)] = qRgb(v, v, v);
        }
    }

    const int columns = image.Columns;
    for (int y = 0; y < image.Lines; ++y) {
        const uint8_t* in = image.Row(y);
        QRgb* out = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < columns; ++x)
            out[x] = colorOf[in[x]];
    }
    return bitmap;
}

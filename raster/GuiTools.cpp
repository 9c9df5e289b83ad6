#include "raster/GuiTools.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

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
            return QImage(
                static_cast<uchar*>(pixels), columns, lines, qsizetype{columns} * 4, QImage::Format_RGB32,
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

// The colour of every byte value of an indexed image (the same rule as GetRGB).
QList<QRgb> ColorTableOf(const IMAGE& image)
{
    QList<QRgb> table(256);
    for (int v = 0; v < 256; ++v) {
        const auto& e = image.ColorMap[static_cast<size_t>(v)];
        table[v] = qRgb(e[2], e[1], e[0]);
    }
    return table;
}

QImage::Format OneByteFormat(const IMAGE& image)
{
    return image.Kind == IMAGE::Indexed ? QImage::Format_Indexed8 : QImage::Format_Grayscale8;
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

    QImage bitmap(image.Columns, image.Lines, OneByteFormat(image));
    if (bitmap.isNull())
        return std::nullopt;
    if (image.Kind == IMAGE::Indexed)
        bitmap.setColorTable(ColorTableOf(image));
    for (int y = 0; y < image.Lines; ++y)
        std::memcpy(bitmap.scanLine(y), image.Row(y), static_cast<size_t>(image.Columns));
    return bitmap;
}

std::optional<QImage> ImageToBitmap(IMAGE&& image)
{
    if (image.Kind == IMAGE::Rgb || image.Lines <= 0 || image.Columns <= 0 || !image.Valid())
        return ImageToBitmap(std::as_const(image));
    // The bitmap's lines are the image's own (Columns bytes apart); the bitmap
    // deletes the image when its last copy goes.
    auto held = std::make_unique<IMAGE>(std::move(image));
    image = IMAGE(0, 0, held->Kind);
    IMAGE* const pixels = held.get();
    QImage bitmap(
        pixels->Row(0), pixels->Columns, pixels->Lines, pixels->Columns, OneByteFormat(*pixels),
        [](void* p) { delete static_cast<IMAGE*>(p); }, pixels);
    if (bitmap.isNull())
        return ImageToBitmap(std::as_const(*pixels));
    held.release();
    if (pixels->Kind == IMAGE::Indexed)
        bitmap.setColorTable(ColorTableOf(*pixels));
    return bitmap;
}

std::optional<QImage> RasterToBitmap(const Raster& raster, const QList<QRgb>& colours)
{
    if (!raster)
        return std::nullopt;
    if (raster.Lines() == 0 || raster.Columns() == 0)
        return QImage();
    using Held = std::shared_ptr<const uint8_t>;
    auto held = std::make_unique<Held>(raster.SharedData());
    if (!*held)
        return std::nullopt;
    const bool indexed = colours.size() == 256;
    QImage bitmap(
        held->get(), raster.Columns(), raster.Lines(), raster.Columns(),
        indexed ? QImage::Format_Indexed8 : QImage::Format_Grayscale8, [](void* p) { delete static_cast<Held*>(p); },
        held.get());
    if (bitmap.isNull())
        return std::nullopt;
    held.release();
    if (indexed)
        bitmap.setColorTable(colours);
    return bitmap;
}

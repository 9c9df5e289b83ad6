#include "raster/GuiTools.h"

#include <cstring>
#include <memory>
#include <utility>

namespace {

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

    if (image.Kind != IMAGE::Rgb) {
        QImage bitmap(image.Columns, image.Lines, OneByteFormat(image));
        if (bitmap.isNull())
            return std::nullopt;
        if (image.Kind == IMAGE::Indexed)
            bitmap.setColorTable(ColorTableOf(image));
        for (int y = 0; y < image.Lines; ++y)
            std::memcpy(bitmap.scanLine(y), image.Row(y), static_cast<size_t>(image.Columns));
        return bitmap;
    }

    QImage bitmap(image.Columns, image.Lines, QImage::Format_RGB32);
    if (bitmap.isNull())
        return std::nullopt;
    const int columns = image.Columns;
    for (int y = 0; y < image.Lines; ++y) {
        const uint8_t* in = image.Row(y);
        QRgb* out = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < columns; ++x, in += 3)
            out[x] = qRgb(in[2], in[1], in[0]);  // bytes are blue, green, red
    }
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

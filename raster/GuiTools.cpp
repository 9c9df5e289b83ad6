#include "raster/GuiTools.h"

#include <array>

std::optional<QImage> ImageToBitmap(const IMAGE& image)
{
    if (image.Lines < 0 || image.Columns < 0)
        return std::nullopt;
    // A toolkit image cannot be 0 x N: an empty image stands for that size.
    if (image.Lines == 0 || image.Columns == 0)
        return QImage();
    if (!image.Valid())
        return std::nullopt;  // its pixels were never allocated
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
        if (image.Kind == IMAGE::Rgb) {
            for (int x = 0; x < columns; ++x, in += 3)
                out[x] = qRgb(in[2], in[1], in[0]);  // bytes are blue, green, red
        } else {
            for (int x = 0; x < columns; ++x)
                out[x] = colorOf[in[x]];
        }
    }
    return bitmap;
}

// Placeholder until the image windows land.
#include "raster/GuiTools.h"

std::optional<QImage> ImageToBitmap(const IMAGE& image)
{
    if (image.Lines < 0 || image.Columns < 0)
        return std::nullopt;
    return QImage();
}

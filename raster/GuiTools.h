#pragma once
// Conversion of an IMAGE into a toolkit bitmap (the one Qt file of raster/).

#include <optional>

#include <QImage>
#include <QList>

#include "raster/Image_Tools.h"
#include "raster/Raster.h"

// A new bitmap of the image's columns x lines with the image's colours, or none
// for an image with a negative size. A 0-line or 0-column image gives an empty one.
// Gray images give Format_Grayscale8, indexed ones Format_Indexed8 with the
// image's colour map, RGB ones Format_RGB32.
std::optional<QImage> ImageToBitmap(const IMAGE& image);

// The same bitmap; a gray or indexed image's pixels become the bitmap's own,
// without a copy, and `image` is left with 0 lines and columns.
std::optional<QImage> ImageToBitmap(IMAGE&& image);

// A bitmap of the raster's columns x lines over the raster's own samples, read
// only, that keeps them alive while any copy of it lives: Format_Grayscale8, or
// Format_Indexed8 with `colours` when 256 are given. None for no raster; an
// empty one for 0 lines or columns.
std::optional<QImage> RasterToBitmap(const Raster& raster, const QList<QRgb>& colours = {});

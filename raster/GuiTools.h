#pragma once
// Conversion of an IMAGE into a toolkit bitmap (the one Qt file of raster/).

#include <optional>

#include <QImage>

#include "raster/Image_Tools.h"

// A new bitmap of the image's columns x lines with the image's colours, or none
// for an image with a negative size. A 0-line or 0-column image gives an empty one.
std::optional<QImage> ImageToBitmap(const IMAGE& image);

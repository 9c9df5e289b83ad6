#pragma once
// Reading the input image and writing the result image of a subcommand.

#include <memory>
#include <optional>
#include <string>

#include "cli/Command.h"
#include "color/ColorTable.h"
#include "raster/ForeignRaster.h"
#include "raster/Raster.h"
#include "raster/StripReader.h"

namespace cli {

enum class Format { Raw, Bmp, Other };

// The format a file name's extension names (case does not matter).
Format FormatOf(const std::string& path);

// What an output file is written as, from its extension (case does not matter):
// .raw, .bmp, .tif or .tiff, .png; Unknown for any other name.
enum class OutputKind { Raw, Bmp, GeoTiff, Png, Unknown };
OutputKind OutputKindOf(const std::string& path);

// Reads the input `path` into `image` through OpenRaster: a .raw (size from `sizeText`
// "LINESxCOLUMNS" when not empty, else from its descriptor), an 8-bit .bmp, or
// any other raster through GDAL, its band `band` (none for the image's only
// band) with where it lies on the ground in `place` (left empty for .raw and
// .bmp). --size (`sizeText`) suits a .raw input only, --band the other rasters.
// Whether the output file `output`, when given, can hold the input's size (a
// bitmap's file size fills 32 bits) is checked as soon as the size is known,
// before any pixel is read.
std::optional<Failure> ReadInput(const std::string& path, const std::string& sizeText,
                                 const std::optional<int32_t>& band, Raster& image, GeoReference& place,
                                 const std::string& output = {}, bool allowMosaic = false);

// As ReadInput, but the input is opened to be read by strips of lines, with
// no cap on its number of samples, and no pixel is read yet.
std::optional<Failure> OpenInputStrips(const std::string& path, const std::string& sizeText,
                                       const std::optional<int32_t>& band, bool allowMosaic,
                                       std::unique_ptr<StripReader>& reader);

// The reason a GDAL input was refused, with what to do about a VRT mosaic.
std::string ForeignInputError(const std::string& path, const std::string& why);

// The help of --allow-vrt, the same for every subcommand.
inline constexpr const char* kAllowVrtHelp =
    "open INPUT when it is a VRT mosaic, once each file it names was found to be a regular file of a format "
    "this program opens";

// What the density and the other commands say of a 24-bit bitmap.
inline constexpr const char* kNot8BitBitmap =
    "not an 8-bit bitmap (it has 24 bits per pixel); the density needs an 8-bit gray-tone image, convert it first";

// Writes `result` by the kind of `path`: .raw with its descriptor (both files
// or neither); an 8-bit .bmp whose palette is `palette`, or a gray ramp; a
// GeoTIFF on the grid of `place`, or a PNG, paletted when `palette` is given
// and gray otherwise. Nothing is written once an interrupt came.
std::optional<Failure> WriteOutput(const std::string& path, const Raster& result, const ColorTable* palette,
                                   const GeoReference& place);

}  // namespace cli

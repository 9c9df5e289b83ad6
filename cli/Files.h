#pragma once
// Reading the input image and writing the result image of a subcommand.

#include <memory>
#include <optional>
#include <string>

#include "cli/Command.h"
#include "raster/StripReader.h"

namespace cli {

enum class Format { Raw, Bmp, Other };

// The format a file name's extension names (case does not matter).
Format FormatOf(const std::string& path);

// What an output file is written as, from its extension (case does not matter):
// .raw, .bmp, .tif or .tiff, .png; Unknown for any other name.
enum class OutputKind { Raw, Bmp, GeoTiff, Png, Unknown };
OutputKind OutputKindOf(const std::string& path);

// Opens the input `path` to be read by strips of lines, with no cap on its
// number of samples, reading no pixel yet: a .raw (size from `sizeText`
// "LINESxCOLUMNS" when not empty, else from its descriptor), an 8-bit .bmp,
// or any other raster through GDAL, its band `band` (none for the image's only
// band). --size (`sizeText`) suits a .raw input only, --band the other
// rasters. Whether the output file `output`, when given, can hold the input's
// size is checked as soon as the size is known.
std::optional<Failure> OpenInputStrips(const std::string& path, const std::string& sizeText,
                                       const std::optional<int32_t>& band, bool allowMosaic,
                                       std::unique_ptr<StripReader>& reader, const std::string& output = {});

// A writer's failure on `path`: its reason, with the file's name unless it has it.
Failure WriteError(const std::string& path, const std::string& why);

// The reason a GDAL input was refused, with what to do about a VRT mosaic.
std::string ForeignInputError(const std::string& path, const std::string& why);

// The help of --allow-vrt, the same for every subcommand.
inline constexpr const char* kAllowVrtHelp =
    "open INPUT when it is a VRT mosaic, once each file it names was found to be a regular file of a format "
    "this program opens";

// What the density and the other commands say of a 24-bit bitmap.
inline constexpr const char* kNot8BitBitmap =
    "not an 8-bit bitmap (it has 24 bits per pixel); the density needs an 8-bit gray-tone image, convert it first";

}  // namespace cli

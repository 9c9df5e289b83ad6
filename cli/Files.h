#pragma once
// Reading the input image and writing the result image of a subcommand.

#include <optional>
#include <string>

#include "cli/Command.h"
#include "color/ColorTable.h"
#include "raster/ForeignRaster.h"
#include "raster/Raster.h"

namespace cli {

enum class Format { Raw, Bmp, Other };

// The format a file name's extension names (case does not matter).
Format FormatOf(const std::string& path);

// What an output file is written as, from its extension (case does not matter):
// .raw, .bmp, .tif or .tiff, .png; Unknown for any other name.
enum class OutputKind { Raw, Bmp, GeoTiff, Png, Unknown };
OutputKind OutputKindOf(const std::string& path);

// The words for an error number, or a plain "the write failed" for 0.
std::string Reason(int err);

// Reads a .raw (size from `sizeText` "LINESxCOLUMNS" when not empty, else from
// its descriptor) or an 8-bit .bmp into `image`. Whether the output file
// `output`, when given, can hold that size (a bitmap's file size fills 32 bits)
// is checked as soon as the size is known: for a .raw input, before its pixels
// are read.
std::optional<Failure> ReadInput(const std::string& path, const std::string& sizeText, Raster& image,
                                 const std::string& output = {});

// As ReadInput, and any other raster through GDAL: its band `band` (0 for the
// image's only band), with where it lies on the ground in `place` (left empty
// for .raw and .bmp). The output size check comes after the header, before
// any pixel is read.
std::optional<Failure> ReadAnyInput(const std::string& path, const std::string& sizeText, int32_t band, Raster& image,
                                    GeoReference& place, const std::string& output);

// Whether --size and --band suit the input `path`: --size is for a .raw input,
// --band for the other rasters.
std::optional<Failure> CheckInputOptions(const std::string& path, const std::string& sizeText,
                                         const std::optional<int32_t>& band);

// Writes `result` by the kind of `path`: .raw with its descriptor (both files
// or neither); an 8-bit .bmp whose palette is `palette`, or a gray ramp; a
// GeoTIFF on the grid of `place`, or a PNG, paletted when `palette` is given
// and gray otherwise. Nothing is written once an interrupt came.
std::optional<Failure> WriteOutput(const std::string& path, const Raster& result, const ColorTable* palette,
                                   const GeoReference& place);

}  // namespace cli

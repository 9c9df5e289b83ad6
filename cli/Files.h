#pragma once
// Reading the input image and writing the result image of a subcommand.

#include <optional>
#include <string>

#include "cli/Command.h"
#include "color/ColorTable.h"
#include "raster/Raster.h"

namespace cli {

enum class Format { Raw, Bmp, Other };

// The format a file name's extension names (case does not matter).
Format FormatOf(const std::string& path);

// The words for an error number, or a plain "the write failed" for 0.
std::string Reason(int err);

// Reads a .raw (size from `sizeText` "LINESxCOLUMNS" when not empty, else from
// its descriptor) or an 8-bit .bmp into `image`. Whether the output file
// `output`, when given, can hold that size (a bitmap's file size fills 32 bits)
// is checked as soon as the size is known: for a .raw input, before its pixels
// are read.
std::optional<Failure> ReadInput(const std::string& path, const std::string& sizeText, Raster& image,
                                 const std::string& output = {});

// Writes `result` as .raw with its descriptor (both files or neither), or as
// an 8-bit .bmp whose palette is `table`. Nothing is written once an interrupt came.
std::optional<Failure> WriteOutput(const std::string& path, const Raster& result, const ColorTable& table);

}  // namespace cli

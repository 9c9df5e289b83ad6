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
// its descriptor) or an 8-bit .bmp into `image`.
std::optional<Failure> ReadInput(const std::string& path, const std::string& sizeText, Raster& image);

// Writes `result` as .raw with its descriptor, or as an 8-bit .bmp whose palette
// is `table`.
std::optional<Failure> WriteOutput(const std::string& path, const Raster& result, const ColorTable& table);

}  // namespace cli

#pragma once
// What the subcommands read from their options' texts: an input's size.

#include <optional>
#include <string>

#include "job/Refusal.h"
#include "raster/OpenRaster.h"

namespace cli {

// "LINESxCOLUMNS", both decimal, not negative and at most INT32_MAX; whether
// an image may have that many samples is the opener's rule.
std::optional<RasterSize> ParseSize(const std::string& text);

// The usage error of a --size the input cannot take.
Refusal SizeUsage(const std::string& sizeText);

// The help of --allow-vrt, the same for every subcommand.
inline constexpr const char* kAllowVrtHelp =
    "open INPUT when it is a VRT mosaic, once each file it names was found to be a regular file of a format "
    "this program opens";

}  // namespace cli

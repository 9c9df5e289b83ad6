#pragma once
// The input of a job, opened to be read by strips of lines with no cap on its
// number of samples, reading no pixel yet, with the refusals every front end
// gives alike.

#include <memory>
#include <optional>
#include <string>

#include "job/DensityRequest.h"
#include "job/Refusal.h"
#include "raster/StripReader.h"

struct JobInput {
    std::string Path;
    std::optional<RasterSize> Size;  // a raw file's size, in place of its descriptor
    int32_t Band = 0;                // from 1; 0: the image's only band
    bool AllowMosaic = false;
    bool SixteenBit = false;  // UInt16 and Int16 bands are read as they are (the density's)
};

// Opens `input`: a .raw (size from its descriptor or Size), an 8-bit .bmp, or
// any other raster through GDAL, its band Band. Whether the output `output`,
// when given, can hold the input's size is checked as soon as the size is known.
std::optional<Refusal> OpenJobInput(const JobInput& input, const OptionSpelling& spelling,
                                    std::unique_ptr<StripReader>& reader, const std::string& output = {});

// The reason a GDAL input was refused, with what to do about a VRT mosaic.
std::string ForeignInputError(const std::string& path, const std::string& why, const OptionSpelling& spelling);

// What the density and the other commands say of a 24-bit bitmap.
inline constexpr const char* kNot8BitBitmap =
    "not an 8-bit bitmap (it has 24 bits per pixel); the density needs an 8-bit gray-tone image, convert it first";

#pragma once
// What is checked of an output's names before any work, so that a name the
// file system refuses, or one that would replace the input, costs no
// computation and destroys nothing.

#include <optional>
#include <string>
#include <vector>

#include "job/DensityRequest.h"
#include "job/Refusal.h"
#include "raster/OutputFormats.h"

// Whether the file name of `output`, and with `withDescriptor` that of the
// .txt descriptor beside it, fits its folder; false with the reason.
bool OutputNameFits(const std::string& output, bool withDescriptor, std::string* why);

// Whether none of `outputs` is one of the `inputs` (the same file through any
// name or link); false with the reason. Files that do not exist are none.
bool OutputsSpareInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                        std::string* why);

// The files a job writes for its output `output` of `format`: the output
// itself, or with `files` above 1 NAME-1.EXT, NAME-2.EXT ... beside it, and
// with `style` NAME.qml; refused when a name does not fit its folder, or a file
// would be `input` or, with `inputDescriptor`, the descriptor it is read with.
struct JobOutputs {
    std::vector<std::string> Files;
    std::string Style;  // empty without a style
};
std::optional<Refusal> NameJobOutputs(const std::string& output, const OutputFormat& format, size_t files, bool style,
                                      const std::string& input, bool inputDescriptor, JobOutputs& names);

// The level and the overviews of a compressed output, as a request gives
// them; refused for an output of another kind than a .tif, or a level that
// `compression` (deflate when none) does not take.
std::optional<Refusal> CompressionLevelRefusal(const OptionSpelling& spelling, const OutputFormat& format,
                                               const std::optional<std::string>& compression,
                                               const std::optional<int>& level, bool overviews);

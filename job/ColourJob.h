#pragma once
// The colouring of a density map held in a file: the values kept, each given
// the colour of its class in one of the palettes, as the density job writes a
// coloured result (the same file for the same values and place).

#include <optional>
#include <string>

#include "job/DensityJob.h"

struct ColourRequest {
    std::string Input;
    std::string Output;
    int32_t Band = 0;  // from 1; 0: the image's only band
    bool AllowMosaic = false;
    int Palette = 1;  // 1..5
    bool Smooth = false;
    ShareScale Scale = ShareScale::Percent;  // the scale the density was computed on
    bool Style = false;                      // a QGIS style NAME.qml beside a .tif
    std::optional<std::string> Compression;  // a .tif output's
    std::optional<int> CompressionLevel;     // of deflate or zstd
    bool Overviews = false;                  // a .tif output's internal overviews, Cloud-Optimized
    int Threads = 0;                         // the GeoTIFF's compression threads; 0: every core
    OptionSpelling Spelling = BatchToolSpelling();
};

// Reads the input twice (the values that occur, then the pixels) and writes
// the coloured output with the input's grid and NoData; every output in
// place, or none replaced.
std::optional<Refusal> RunColourJob(const ColourRequest& request, const JobEvents& events);

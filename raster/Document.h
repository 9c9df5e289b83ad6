#pragma once
// The document state of the main window: the opened image, the density result,
// their size and what the result holds. Plain C++, so commands can be tested
// without a window. Invariant: LineCount and ColumnCount describe both rasters
// whenever a command can run.

#include <cstdint>
#include <optional>
#include <string>

#include "raster/FileNames.h"
#include "raster/GeoReference.h"
#include "raster/Raster.h"

// What the result raster holds; the values are those the saved states were
// always numbered by.
enum class ResultKind : int32_t { Nothing = 0, Density = 1, Coloured = 3 };

struct Document {
    Raster OriginalRaster;
    Raster ResultRaster;
    // Where the opened image lies on the ground: what a GeoTIFF save writes the
    // result on, and what the position read-out turns into map coordinates.
    // Empty for raw and bitmap images.
    GeoReference OriginalPlace;
    int32_t LineCount = 0;
    int32_t ColumnCount = 0;
    ResultKind ResultState = ResultKind::Nothing;
    // The value of the result's NoData pixels when it was computed leaving the
    // opened image's NoData out; none for any other result.
    std::optional<uint8_t> ResultNoData;
    std::string ChosenFileName;
    std::string DescriptorFileName;
    std::string HistogramFileName;
    std::string ImageTitle;  // "  1.- " + ImagePath
    std::string ImagePath;
    std::string ImageDirectory;  // folder of the last raw image opened
    std::string ResultTitle;
    std::string ResultCaption;  // ResultTitle + "  (1:1) "
    std::string SavePath;

    // The folder the save dialogs start in: that of the last raw image opened,
    // else, when only other images were, that of the image opened (rather than
    // wherever the program was started).
    std::string SaveFolder() const { return ImageDirectory.empty() ? ExtractFileDir(ImagePath) : ImageDirectory; }
};

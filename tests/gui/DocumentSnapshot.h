/*
 * Copies a main window's document state into plain values, so that snapshots taken before and
 * after a command compare with ==, and gives GoogleTest a short text for a failed comparison.
 */
#pragma once
// Everything the open and save commands may change, to compare before and after.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "views/ImageWindow.h"

struct DocumentSnapshot {
    // ImageForm must not be null, since two of the texts are read through it.
    explicit DocumentSnapshot(const TMainForm& form)
        : lines(form.LineCount),
          columns(form.ColumnCount),
          resultState(static_cast<int32_t>(form.ResultState)),
          hasOriginal(static_cast<bool>(form.OriginalRaster)),
          hasResult(static_cast<bool>(form.ResultRaster)),
          original(Samples(form.OriginalRaster)),
          result(Samples(form.ResultRaster)),
          texts{form.ChosenFileName,   form.DescriptorFileName,
                form.ImageTitle,       form.ImagePath,
                form.ImageDirectory,   form.SavePath,
                form.ImageForm->Title, form.ImageForm->windowTitle().toStdString()},
          transform(form.OriginalPlace.Transform),
          referenceSystem(form.OriginalPlace.ReferenceSystem),
          noData(form.OriginalPlace.NoData)
    {
    }

    static std::vector<uint8_t> Samples(const Raster& r)
    {
        // An unset raster gives an empty vector, as one of size zero would; hasOriginal and
        // hasResult tell them apart.
        if (!r)
            return {};
        return {r.Data(), r.Data() + r.Size()};
    }

    bool operator==(const DocumentSnapshot&) const = default;

    int32_t lines, columns, resultState;
    bool hasOriginal, hasResult;
    std::vector<uint8_t> original, result;
    // Filled in the constructor's order; PrintTo reads the image title at index 2.
    std::vector<std::string> texts;
    std::optional<GeoTransform> transform;
    std::string referenceSystem;
    std::optional<double> noData;
};

// A summary only: snapshots that differ just in samples or paths print alike.
inline void PrintTo(const DocumentSnapshot& s, std::ostream* os)
{
    *os << s.lines << " x " << s.columns << ", state " << s.resultState << ", title \""
        << (s.texts.size() > 2 ? s.texts[2] : "") << '"';
}

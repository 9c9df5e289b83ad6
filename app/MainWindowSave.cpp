#include "app/MainWindow.h"

// The save command's GeoTIFF writing.

#include <optional>

#include "color/ColorTable.h"
#include "color/Coloring.h"
#include "color/PaletteForm.h"
#include "job/ResultFile.h"

int TMainForm::WriteResultGeoTiff(bool coloured, std::string* why)
{
    // The file the batch tool writes for the same result: on the opened
    // image's grid, with the result's own NoData when it was computed leaving
    // NoData out (the input's gray value is not one of its shares), and a
    // coloured result's palette with the classes of its colouring.
    const std::optional<int32_t> noData = ResultNoData ? std::optional<int32_t>(*ResultNoData) : std::nullopt;
    StripOutput out = ResultOutput(SavePath, LineCount, ColumnCount, OriginalPlace, noData);
    ::Palette colours;  // the type, not the palette dialog
    if (coloured) {
        colours = PaletteOf(Palette->ColorTable);
        ColourResult(out, legendClasses_, legendScale_, colours, {});
    }
    return WriteResultRaster(ResultRaster, out, why) ? 0 : -1;
}

#include "app/MainWindow.h"

// The save command's GeoTIFF writing.

#include <optional>

#include "color/ColorTable.h"
#include "color/Coloring.h"
#include "raster/ForeignRaster.h"

int TMainForm::WriteResultGeoTiff(const ColorTable* palette, std::string& why)
{
    GeoReference grid = OriginalPlace;
    // The input's gray value is not one of the result's shares; the result's
    // own NoData is, when it was computed leaving NoData out.
    grid.NoData.reset();
    if (ResultNoData)
        grid.NoData = *ResultNoData;
    const auto colours = palette ? std::optional(PaletteOf(*palette)) : std::nullopt;
    return WriteGeoTiff(SavePath, ResultRaster, grid, colours ? &*colours : nullptr, &why) ? 0 : -1;
}

#pragma once
// A density result as a file: what the batch tool, Python, QGIS and the
// application's save all write for the same result, so that their files are
// the same to the byte.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "color/ColorTable.h"
#include "density/DensitySettings.h"
#include "raster/GeoReference.h"
#include "raster/Palette.h"
#include "raster/Raster.h"
#include "raster/StripWriter.h"

// The output of a result of `lines` x `columns` on `place`. It carries a
// NoData value only when `noData` is given, since the result holds shares,
// not the input's gray values.
StripOutput ResultOutput(const std::string& path, int64_t lines, int32_t columns, GeoReference place,
                         std::optional<int32_t> noData);

// Its bands: one per class in a GeoTIFF, each described by its class's name
// ("MIN-MAX"); other kinds have one band.
void NameBands(StripOutput& out, int bands, const std::vector<std::string>& classNames);

// A coloured result: `colours` as its palette (it must outlive the writing),
// and in a GeoTIFF the classes of `table` (as the palette dialog loads them,
// on `scale`) with their bounds and colours in band 1's description
// and its CLASSES metadata, for readers that do not know the palettes.
void ColourResult(StripOutput& out, const ColorTable& table, ShareScale scale, const Palette& colours,
                  const std::vector<std::string>& classNames);

// The colours of palette `palette` (1..5) on `scale` for a result
// whose values `seen` occur: `classes` gets the palette's classes as its
// dialog loads them, `colours` the file's palette, every occurring value
// with its colour (blended with `smooth`). False with the reason when a value
// is left without one.
bool PaletteColours(int palette, ShareScale scale, bool smooth, const std::array<bool, 256>& seen, ColorTable& classes,
                    Palette& colours, std::string* why);

// Writes a result held whole (the application's) through the strip writer of `out`.
bool WriteResultRaster(const Raster& result, const StripOutput& out, std::string* why);

// A writer's failure on `path`: its reason, with the file's name unless it has it.
std::string WriteErrorText(const std::string& path, const std::string& why);

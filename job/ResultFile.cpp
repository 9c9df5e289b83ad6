/*
 * Describes a density result as a StripOutput and writes one that is held whole. ResultOutput
 * comes first, since NameBands and ColourResult choose by its Path what the format can carry.
 * PaletteColours prepares the classes and palette that ColourResult takes, and WriteResultRaster
 * commits only after every strip is written.
 */
#include "job/ResultFile.h"

#include <algorithm>

#include "color/Coloring.h"
#include "color/Legend.h"
#include "color/Palettes.h"
#include "raster/OutputFormats.h"
#include "raster/Refuse.h"

StripOutput ResultOutput(const std::string& path, int64_t lines, int32_t columns, GeoReference place,
                         std::optional<int32_t> noData)
{
    StripOutput out;
    out.Path = path;
    out.Lines = lines;
    out.Columns = columns;
    place.NoData.reset();
    if (noData)
        place.NoData = *noData;
    out.Place = std::move(place);
    return out;
}

namespace {

bool IsGeoTiff(const StripOutput& out)
{
    const OutputFormat* format = OutputFormatOf(out.Path);
    return format && format->Kind == OutputKind::GeoTiff;
}

}  // namespace

void NameBands(StripOutput& out, int bands, const std::vector<std::string>& classNames)
{
    out.Bands = bands;
    out.BandNames = IsGeoTiff(out) ? classNames : std::vector<std::string>();
}

void ColourResult(StripOutput& out, const ColorTable& table, ShareScale scale, const Palette& colours,
                  const std::vector<std::string>& classNames)
{
    out.Bands = 1;
    out.Colours = &colours;
    // Cleared before the format is tested, so that names set earlier do not stay on an output that
    // is no GeoTIFF.
    out.BandNames.clear();
    out.Metadata.clear();
    if (!IsGeoTiff(out))
        return;
    std::string bounds;
    // Classes 0 to 10 and 11 to 20 would read "0-10, 11-20".
    for (const LegendClass& row : LegendClasses(table, scale))
        bounds += (bounds.empty() ? "" : ", ") + row.Lower + "-" + row.Upper;
    out.BandNames = {"density" + (classNames.empty() ? std::string() : " " + classNames[0]) + ", classes " + bounds};
    out.Metadata = {{"CLASSES", ClassesMetadata(table, scale)}};
}

bool PaletteColours(int palette, ShareScale scale, bool smooth, const std::array<bool, 256>& seen, ColorTable& classes,
                    Palette& colours, std::string* why)
{
    ColorTable table;
    // Palettes count from 1 for the caller and from 0 here.
    LoadPalette(table, palette - 1, scale);
    // Copied before the occurring colours are recorded in the table, so the classes stay as
    // loaded. They are set even when false is returned; colours is not.
    classes = table;
    // The tables of the program's palettes give every value a colour of its own.
    if (!RecordOccurringColors(seen, smooth, table))
        return Refuse(why, "the colour table leaves some values without a colour");
    colours = PaletteOf(table);
    return true;
}

bool WriteResultRaster(const Raster& result, const StripOutput& out, std::string* why)
{
    std::unique_ptr<StripWriter> writer = OpenStripWriter(out, why);
    if (!writer)
        return false;
    // A few MB at a time, as the batch tool hands over its strips.
    const int64_t columns = std::max(result.Columns(), 1);
    const int64_t step = std::max<int64_t>(1, (int64_t{4} << 20) / columns);
    for (int64_t line = 0; line < result.Lines(); line += step) {
        const int64_t count = std::min<int64_t>(step, result.Lines() - line);
        // One pointer stands for count lines, which relies on the raster keeping its lines back to
        // back.
        if (!writer->Write(result.Columns() > 0 ? result[static_cast<int32_t>(line)] : nullptr, count, why))
            return false;
    }
    return writer->Commit(why);
}

std::string WriteErrorText(const std::string& path, const std::string& why)
{
    // A reason that already names the file is left alone, so that the path does not appear twice.
    return why.find(path) == std::string::npos ? path + ": " + why : why;
}

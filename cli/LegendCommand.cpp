// densimap-cli legend: the colour legend of a palette, as the palette dialog
// shows its classes, written as a PNG or an SVG file.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "cli/Command.h"
#include "cli/Options.h"
#include "job/OutputFiles.h"
#include "job/ResultFile.h"
#include "color/ColorTable.h"
#include "color/Legend.h"
#include "raster/FileNames.h"
#include "color/Palettes.h"

namespace cli {

namespace {

// Checks a legend request, loads the chosen palette into a ColorTable and has WriteLegend draw it
// to the output file. AddLegendCommand binds the options to one static LegendRequest, which
// RunLegend reads once parsing is done. The parser has by then enforced the ranges of the palette
// and the scale, so RunLegend checks only the output's name.
struct LegendRequest {
    std::string Output;
    int Palette = 0;  // 1..5
    bool Smooth = false;
    int32_t Scale = 100;
};

std::optional<Refusal> RunLegend(const LegendRequest& request)
{
    // The extension is compared in lower case, so "legend.PNG" is accepted as well.
    const std::string ext = LowerExtension(request.Output);
    if (ext != ".png" && ext != ".svg")
        return UsageError("the legend must be a .png or .svg file, not '" + request.Output + "'");
    // Done before the palette is loaded, so that an unusable name is refused before any drawing.
    if (std::string why; !OutputNameFits(request.Output, false, &why))
        return FileError(why);
    // The parser lets only 100 and 255 through, so whatever is not 255 is the percentage.
    const ShareScale scale = request.Scale == 255 ? ShareScale::Byte : ShareScale::Percent;
    ColorTable table;
    // The option counts palettes from 1 and LoadPalette from 0: --palette 5 loads index 4.
    LoadPalette(table, request.Palette - 1, scale);
    if (std::string why; !WriteLegend(table, scale, request.Smooth, request.Output, &why))
        return FileError(WriteErrorText(request.Output, why));
    return std::nullopt;
}

}  // namespace

Command AddLegendCommand(CLI::App& app)
{
    // Lives as long as the program: the parser writes into it.
    static LegendRequest request;
    CLI::App* legend = app.add_subcommand(
        "legend",
        "Write the colour legend of palette N to OUTPUT (.png or .svg): a row per class, its colour and bounds.");
    legend->add_option("OUTPUT", request.Output, "the legend: .png or .svg")->required();
    // Being required, the option always replaces the default 0, which would otherwise become index
    // -1 in RunLegend.
    legend->add_option("--palette", request.Palette, "colour table N (1 to 5), as density's --palette")
        ->required()
        ->check(CLI::Range(1, 5))
        ->type_name("N");
    legend->add_flag("--smooth", request.Smooth, "each swatch shows the blends of its values, as density's --smooth");
    legend->add_option("--scale", request.Scale, "the bounds' scale: 100 (a percentage) or 255")
        ->check(OneOf({100, 255}))
        ->capture_default_str();
    return {legend, [] { return RunLegend(request); }};
}

}  // namespace cli

// densimap-cli density: the density image of an input file into an output file.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/Command.h"
#include "cli/Files.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/OutputName.h"
#include "cli/Progress.h"
#include "color/Coloring.h"
#include "color/Palettes.h"
#include "density/Density.h"

namespace cli {

namespace {

struct DensityRequest {
    std::string Input, Output, Size;
    int32_t Min = 0, Max = 0;
    std::optional<int32_t> Range, Radius;
    bool Centered = false;
    int32_t Scale = 100;
    int Threads = 0;
    ProgressMode Progress = ProgressMode::Auto;
    std::optional<int> Palette;  // 1..5
    bool Smooth = false;
    std::optional<int32_t> Band;  // from 1; none: the image's only band
    bool AllowVrt = false;
    std::optional<int32_t> NoDataOut;  // 0..255
};

// What a result written on the input's grid carries: the input's place, and a
// NoData value only when asked for, since the result holds shares, not gray values.
GeoReference ResultPlace(GeoReference place, std::optional<int32_t> noData)
{
    place.NoData.reset();
    if (noData)
        place.NoData = *noData;
    return place;
}

DensityParameters ParametersOf(const DensityRequest& request)
{
    DensityParameters params;
    params.MinThreshold = request.Min;
    params.MaxThreshold = request.Max;
    params.TreatmentType = request.Centered ? 1 : 2;
    params.WindowShape = request.Range ? 1 : 2;
    params.WindowRange = request.Range.value_or(0);
    params.WindowRadius = request.Radius.value_or(0);
    params.DynamicScale = request.Scale == 100 ? 1 : 2;
    return params;
}

std::optional<Failure> RunDensity(const DensityRequest& request)
{
    if (!request.Range && !request.Radius)
        return Usage("one of --square RANGE or --circle RADIUS is required");
    const DensityParameters params = ParametersOf(request);
    if (std::string why; !DensityParametersServed(params, &why))
        return Usage(why);
    const OutputKind output = OutputKindOf(request.Output);
    if (output == OutputKind::Unknown)
        return Usage("the output must be a .raw, .bmp, .tif or .png file, not '" + request.Output + "'");
    if (request.Palette && output == OutputKind::Raw)
        return Usage("--palette needs a .bmp, .tif or .png output: a raw file carries no colours");
    if (request.Smooth && !request.Palette)
        return Usage("--smooth applies only with --palette N");
    if (request.NoDataOut && output != OutputKind::GeoTiff)
        return Usage("--nodata-out needs a .tif output: only a GeoTIFF carries a NoData value");
    if (auto failure = CheckOutputName(request.Output, output == OutputKind::Raw))
        return failure;
    Raster image;
    GeoReference place;
    if (auto failure =
            ReadInput(request.Input, request.Size, request.Band, image, place, request.Output, request.AllowVrt))
        return failure;
    if (Interrupted())
        return Interruption(InterruptSignal());

    Raster result = AllocateRaster(image.Columns(), image.Lines());
    if (!result)
        return FileError(request.Input + ": not enough memory for the result image");
    DensityOptions options;
    options.Threads = request.Threads;
    options.Cancel = &Interrupted();
    ProgressLine progress(std::string(kProgram) + ": density", request.Progress);
    options.Progress = [&progress](int64_t done, int64_t total) { progress.Update(done, total); };
    std::string why;
    const bool computed = ComputeDensity(image, result, params, options, &why);
    progress.Finish(computed);
    if (!computed)
        return Interrupted() ? Interruption(InterruptSignal()) : FileError(request.Input + ": " + why);
    // The table the application's save would write after the same colouring,
    // in a run that has coloured nothing before.
    ColorTable table;
    if (request.Palette) {
        LoadPalette(table, *request.Palette - 1, params.DynamicScale);
        if (!RecordColoring(result, result.Lines(), result.Columns(), request.Smooth, table))
            return FileError(request.Input + ": not enough memory to colour the result image");
    }
    if (auto failure = WriteOutput(request.Output, result, request.Palette ? &table : nullptr,
                                   ResultPlace(place, request.NoDataOut)))
        return failure;
    if (output != OutputKind::GeoTiff && (place.Transform || !place.ReferenceSystem.empty()))
        std::fprintf(stderr,
                     "%s: note: %s carries no georeferencing, so the input's map grid is lost; write a .tif output "
                     "to keep it\n",
                     kProgram, request.Output.c_str());
    return std::nullopt;
}

}  // namespace

Command AddDensityCommand(CLI::App& app)
{
    // Lives as long as the program: the parser writes into it.
    static DensityRequest request;
    CLI::App* density = app.add_subcommand("density", "Compute the density image of INPUT into OUTPUT.");
    density
        ->add_option("INPUT", request.Input,
                     "8-bit image: .raw (size from its .txt descriptor or --size), .bmp, or any raster GDAL reads "
                     "(GeoTIFF, PNG, PGM, JPEG ...)")
        ->required();
    density
        ->add_option("OUTPUT", request.Output,
                     "result: .raw (with a .txt descriptor beside it), 8-bit .bmp, .tif (a GeoTIFF on the input's "
                     "grid) or 8-bit .png")
        ->required();
    const CLI::Validator anyNumber = WholeNumber(INT32_MIN, INT32_MAX);
    density->add_option("--min", request.Min, "lowest gray value of the item (inclusive)")
        ->required()
        ->check(anyNumber);
    density->add_option("--max", request.Max, "highest gray value of the item (inclusive)")
        ->required()
        ->check(anyNumber);
    CLI::Option* square =
        density->add_option("--square", request.Range, "square window of (2 x RANGE + 1) pixels on a side")
            ->type_name("RANGE")
            ->check(anyNumber);
    CLI::Option* circle = density->add_option("--circle", request.Radius, "digital disk window of radius RADIUS")
                              ->type_name("RADIUS")
                              ->check(anyNumber);
    square->excludes(circle);
    density->add_flag("--centered", request.Centered,
                      "count only where the centre pixel is an item pixel (others get 0)");
    density->add_option("--scale", request.Scale, "result scale: 100 (a percentage) or 255")
        ->check(OneOf({100, 255}))
        ->capture_default_str();
    density->add_option("--size", request.Size, "size of a .raw input, e.g. 400x600, instead of its descriptor")
        ->type_name("LINESxCOLUMNS");
    density->add_option("--threads", request.Threads, "worker threads, 1 to 1024 (default: all cores)")
        ->check(WholeNumber(1, 1024))
        ->type_name("N");
    AddProgressOptions(*density, request.Progress);
    density
        ->add_option("--palette", request.Palette,
                     "colour table N (1 to 5): the palette of a .bmp, .tif or .png output gets each value's colour, "
                     "as the application saves a coloured result")
        ->check(CLI::Range(1, 5))
        ->type_name("N");
    density->add_flag("--smooth", request.Smooth, "with --palette: blend the colours of neighbouring classes");
    density->add_option("--band", request.Band, "the band of INPUT to analyse, from 1 (default: its only band)")
        ->check(WholeNumber(1, INT32_MAX))
        ->type_name("N");
    density->add_flag("--allow-vrt", request.AllowVrt, kAllowVrtHelp);
    density
        ->add_option("--nodata-out", request.NoDataOut,
                     "with a .tif output: mark the value V (0 to 255) as the result's NoData")
        ->check(WholeNumber(0, 255))
        ->type_name("V");
    return {density, [] { return RunDensity(request); }};
}

}  // namespace cli

// densimap-cli density: the density image of an input file into an output file.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/Command.h"
#include "cli/Files.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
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
};

std::optional<Failure> RunDensity(const DensityRequest& request)
{
    if (!request.Range && !request.Radius)
        return Usage("one of --square RANGE or --circle RADIUS is required");
    if (request.Range && *request.Range < 0)
        return Usage("The range of the square must be 0 or more.");
    if (request.Radius && *request.Radius < 1)
        return Usage("The radius of the circle must be at least 1.");
    if (FormatOf(request.Output) == Format::Other)
        return Usage("the output must be a .raw or a .bmp file, not '" + request.Output + "'");
    if (FormatOf(request.Input) == Format::Bmp && !request.Size.empty())
        return Usage("--size applies to a .raw input only; a bitmap carries its size");

    Raster image;
    if (auto failure = ReadInput(request.Input, request.Size, request.Output, image))
        return failure;
    if (Interrupted())
        return Interruption(InterruptSignal());

    DensityParameters params;
    params.MinThreshold = request.Min;
    params.MaxThreshold = request.Max;
    params.TreatmentType = request.Centered ? 1 : 2;
    params.WindowShape = request.Range ? 1 : 2;
    params.WindowRange = request.Range.value_or(0);
    params.WindowRadius = request.Radius.value_or(0);
    params.DynamicScale = request.Scale == 100 ? 1 : 2;

    Raster result = AllocateRaster(image.Columns(), image.Lines());
    if (!result)
        return FileError(request.Input + ": not enough memory for the result image");
    DensityOptions options;
    options.Threads = request.Threads;
    options.Cancel = &Interrupted();
    std::string why;
    if (!ComputeDensity(image, result, params, options, &why))
        return Interrupted() ? Interruption(InterruptSignal()) : FileError(request.Input + ": " + why);
    return WriteOutput(request.Output, result);
}

}  // namespace

Command AddDensityCommand(CLI::App& app)
{
    // Lives as long as the program: the parser writes into it.
    static DensityRequest request;
    CLI::App* density = app.add_subcommand("density", "Compute the density image of INPUT into OUTPUT.");
    density->add_option("INPUT", request.Input, "8-bit image: .raw (size from its .txt descriptor or --size) or .bmp")
        ->required();
    density->add_option("OUTPUT", request.Output, "result: .raw (with a .txt descriptor beside it) or 8-bit .bmp")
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
    return {density, [] { return RunDensity(request); }};
}

}  // namespace cli

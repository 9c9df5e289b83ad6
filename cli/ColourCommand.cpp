// densimap-cli colour: a density map in the colours of a palette.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "cli/Command.h"
#include "cli/Files.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "job/ColourJob.h"
#include "raster/OutputFormats.h"

namespace cli {

namespace {

// Adds the colour subcommand to the parser and runs it. AddColourCommand binds the options to one
// static ColourOptions; after the parse, the returned Run hands it to RunColour, which copies it
// into a ColourRequest and passes that with its JobEvents to RunColourJob. The parser's checks
// must come first, since RunColour checks no values itself. A refusal travels back as the return
// value, and an empty optional means success.
struct ColourOptions {
    std::string Input, Output;
    int Palette = 1;
    bool Smooth = false;
    int32_t Scale = 100;
    bool Style = false;
    std::optional<int32_t> Band;
    bool AllowVrt = false;
    std::optional<std::string> Compress;
    std::optional<int> CompressLevel;
    bool Overviews = false;
    int Threads = 0;
    ProgressMode Progress = ProgressMode::Auto;
};

std::optional<Refusal> RunColour(const ColourOptions& o)
{
    ColourRequest request;
    request.Input = o.Input;
    request.Output = o.Output;
    // 0 stands for no --band given: the parser takes bands from 1, so the two cannot be confused.
    request.Band = o.Band.value_or(0);
    request.AllowMosaic = o.AllowVrt;
    request.Palette = o.Palette;
    request.Smooth = o.Smooth;
    // The check of --scale lets through 100 and 255 only, so whatever is not 100 here is 255.
    request.Scale = o.Scale == 100 ? ShareScale::Percent : ShareScale::Byte;
    request.Style = o.Style;
    request.Compression = o.Compress;
    request.CompressionLevel = o.CompressLevel;
    request.Overviews = o.Overviews;
    request.Threads = o.Threads;
    ProgressLine progress(std::string(kProgram) + ": colour", o.Progress);
    JobEvents events;
    events.Cancel = &Interrupted();
    events.BeginCommit = BeginWriting;
    // The lambda holds progress by reference, so progress must outlive the job's run; both stay
    // within this function.
    events.Progress = [&progress](int64_t done, int64_t total) { progress.Update(done, total); };
    std::optional<Refusal> refusal = RunColourJob(request, events);
    progress.Finish(!refusal);
    // A Stopped refusal is exchanged for the one that carries the signal's message. Other
    // refusals, or none, pass through unchanged.
    if (refusal && refusal->Kind == RefusalKind::Stopped)
        return Interruption();
    return refusal;
}

}  // namespace

Command AddColourCommand(CLI::App& app)
{
    // Lives as long as the program: the parser writes into it.
    static ColourOptions options;
    CLI::App* colour = app.add_subcommand(
        "colour", "Colour the density map INPUT with a palette into OUTPUT, as density --palette writes it.");
    // Positionals are filled in the order they are added, so INPUT must stay before OUTPUT.
    colour->add_option("INPUT", options.Input, "an 8-bit density map, as density writes it")->required();
    colour
        ->add_option("OUTPUT", options.Output,
                     "result: 8-bit .bmp, .tif (a GeoTIFF on the input's grid) or .png, with the colours in its "
                     "palette")
        ->required();
    colour->add_option("--palette", options.Palette, "colour table N (1 to 5)")
        ->check(CLI::Range(1, 5))
        ->type_name("N")
        ->required();
    colour->add_flag("--smooth", options.Smooth, "blend the colours of neighbouring classes");
    colour->add_option("--scale", options.Scale, "the scale the density was computed on: 100 or 255")
        ->check(OneOf({100, 255}))
        ->capture_default_str();
    colour->add_flag("--style", options.Style,
                     "with a .tif output: write NAME.qml beside it, a QGIS style with its colours and classes");
    colour->add_option("--band", options.Band, "the band of INPUT to colour, from 1 (default: its only band)")
        ->check(WholeNumber(1, INT32_MAX))
        ->type_name("N");
    colour->add_flag("--allow-vrt", options.AllowVrt, kAllowVrtHelp);
    colour
        ->add_option("--compress", options.Compress,
                     "compression of a .tif output: " + GeoTiffCompressionsText() + " (default deflate)")
        ->check(CLI::IsMember(GeoTiffCompressions()))
        ->type_name("NAME");
    AddTiffLayoutOptions(*colour, options.CompressLevel, options.Overviews);
    colour->add_option("--threads", options.Threads, "compression threads, 1 to 1024 (default: all cores)")
        ->check(WholeNumber(1, 1024))
        ->type_name("N");
    AddProgressOptions(*colour, options.Progress);
    // The lambda needs no capture since options is static; it reads the values at the call, after
    // the parse has set them.
    return {colour, [] { return RunColour(options); }};
}

}  // namespace cli

// densimap-cli histogram and graytones: the gray-value counts of an input file.

#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/Command.h"
#include "cli/Files.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "job/CountJob.h"
#include "stats/GrayCounts.h"

namespace cli {

namespace {

// Counts the gray values of an image and prints either the whole histogram or the number of tones.
// Both subcommands fill a StatsRequest of their own through AddInput and get their counts from
// ReadCounts, which runs the count job and passes on its refusal. Printing starts only after the
// counting has succeeded, so a refused or interrupted job leaves no partial counts on standard
// output.
struct StatsRequest {
    std::string Input, Size;
    std::optional<int32_t> Band;  // from 1; none: the image's only band
    bool AllowVrt = false;
    bool DensityRules = false;
};

// The counts are summed strip by strip: an image of any size is counted in a
// few tens of megabytes.
std::optional<Refusal> ReadCounts(const StatsRequest& request, GrayCounts& counts)
{
    // Band 0 stands for "no band given"; it cannot clash with a user's choice, since the option's
    // check refuses numbers below 1.
    JobInput input{request.Input, std::nullopt, request.Band.value_or(0), request.AllowVrt};
    if (!request.Size.empty()) {
        // Without --size, input.Size stays empty; a text that does not parse is a usage error
        // before the input is opened.
        input.Size = ParseSize(request.Size);
        if (!input.Size)
            return SizeUsage(request.Size);
    }
    JobEvents events;
    // The job gets the address of the flag the signal handler sets, so a signal can stop the
    // counting midway.
    events.Cancel = &Interrupted();
    // A stopped job's refusal is replaced by Interruption(), whose message names the signal; other
    // refusals pass unchanged.
    if (auto refusal = RunCountJob(input, BatchToolSpelling(), events, counts))
        return refusal->Kind == RefusalKind::Stopped ? Interruption() : *refusal;
    return std::nullopt;
}

std::optional<Refusal> RunHistogram(const StatsRequest& request)
{
    GrayCounts counts;
    if (auto failure = ReadCounts(request, counts))
        return failure;
    // The rules are applied to the finished counts, so the image is read in the same way with or
    // without them.
    if (request.DensityRules)
        counts = DensityHistogram(counts);
    for (int64_t count : counts)
        std::printf("%" PRId64 "\n", count);
    return std::nullopt;
}

std::optional<Refusal> RunGrayTones(const StatsRequest& request)
{
    GrayCounts counts;
    if (auto failure = ReadCounts(request, counts))
        return failure;
    std::printf("%d\n", GrayToneCount(counts));
    return std::nullopt;
}

// The options keep references to the request's fields, so the request must outlive the parsing;
// both callers pass a static one.
void AddInput(CLI::App* command, StatsRequest& request)
{
    command
        ->add_option("INPUT", request.Input,
                     "8-bit image: .raw (size from its .txt descriptor or --size), .bmp, or any raster GDAL reads "
                     "(GeoTIFF, PNG, PGM, JPEG ...)")
        ->required();
    command->add_option("--size", request.Size, "size of a .raw input, e.g. 400x600, instead of its descriptor")
        ->type_name("LINESxCOLUMNS");
    command->add_option("--band", request.Band, "the band of INPUT to count, from 1 (default: its only band)")
        ->check(WholeNumber(1, INT32_MAX))
        ->type_name("N");
    command->add_flag("--allow-vrt", request.AllowVrt, kAllowVrtHelp);
}

}  // namespace

Command AddHistogramCommand(CLI::App& app)
{
    // Lives as long as the program: the parser writes into it.
    static StatsRequest request;
    CLI::App* histogram = app.add_subcommand(
        "histogram", "Print how many pixels of INPUT have each gray value 0..255, one count per line.");
    AddInput(histogram, request);
    histogram->add_flag("--density-rules", request.DensityRules,
                        "leave the value 0 out (its count is printed as 0), as the histogram of a density image does");
    return {histogram, [] { return RunHistogram(request); }};
}

Command AddGrayTonesCommand(CLI::App& app)
{
    // Separate from the histogram's request. DensityRules has no flag here and is not read by
    // RunGrayTones, so the value 0 counts as a tone when it occurs.
    static StatsRequest request;
    CLI::App* graytones =
        app.add_subcommand("graytones", "Print the number of gray tones of INPUT: the values that occur, 0 included.");
    AddInput(graytones, request);
    return {graytones, [] { return RunGrayTones(request); }};
}

}  // namespace cli

// densimap-cli density: the density image of an input file into an output file.

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Command.h"
#include "cli/Files.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "job/DensityJob.h"
#include "job/Region.h"
#include "raster/OutputFormats.h"

namespace cli {

namespace {

// The options as given, before they become a request.
struct DensityOptions {
    // An empty Size means that --size was not given; RequestOf then leaves the request's size
    // alone.
    std::string Input, Output, Size;
    // Optional, so that RequestOf can tell a bound that was not given from one given as 0.
    std::optional<int32_t> Min, Max;
    std::vector<std::string> Classes;  // "MIN:MAX" each, in place of --min and --max
    // The window options in the order given, each a comma-separated list of sizes.
    std::vector<std::pair<WindowKind, std::string>> Windows;
    std::string Type = "byte";
    bool Centered = false;
    int32_t Scale = 100;
    // 0 stands for no --threads given, as the parser takes only 1 to 1024.
    int Threads = 0;
    ProgressMode Progress = ProgressMode::Auto;
    std::optional<int> Palette;
    bool Smooth = false;
    bool Style = false;
    std::optional<int32_t> Band;
    bool AllowVrt = false;
    std::optional<int32_t> NoDataOut;
    // Kept as text: the parser's validators only accept or refuse, and RequestOf parses the
    // accepted text again into the request's own types.
    std::optional<std::string> Memory, Compress, NoData, Edges, Region;
    std::optional<int> CompressLevel;
    bool Overviews = false;
    int32_t MinValid = 50;
};

// A size of --square or --circle (whole pixels), --gaussian (pixels) or one side
// of --ring: a number, or a length with its unit; the reason it is not.
std::string WindowSizeUsage(const std::string& text, bool whole)
{
    // A letter at the end marks a unit: 1.5km goes to ParseWindowLength, 10 does not if a whole
    // number is wanted. The cast matters because isalpha is undefined for a negative char, which a
    // byte of UTF-8 text can be.
    const bool unit = !text.empty() && std::isalpha(static_cast<unsigned char>(text.back()));
    if (!unit && whole) {
        // The validator takes its text by reference and may rewrite it, so it gets a copy. The
        // range is all of int32_t: a negative size passes here and is left for the job to refuse.
        std::string copy = text;
        return WholeNumber(INT32_MIN, INT32_MAX)(copy);
    }
    // Reached by any size with a unit, and by a plain number where fractions are allowed, as 2.5
    // for --gaussian. An empty result means the size is accepted.
    if (ParseWindowLength(text))
        return {};
    return "give " + std::string(whole ? "a whole number of pixels" : "a number of pixels") +
           " or a length with its unit (1000m, 1.5km, 300ft), not '" + text + "'";
}

// The texts of a comma-separated list.
std::vector<std::string> Items(const std::string& list)
{
    // Commas separate and nothing is trimmed or dropped: an empty list gives one empty item, and
    // 5, gives 5 and an empty item. Refusing those is left to the caller's check of each item.
    std::vector<std::string> items;
    size_t from = 0;
    // For 5,10 the comma at 1 gives the item 5 and moves from to 2; no further comma is found, the
    // loop ends, and the rest from 2 on, 10, is added below it.
    for (size_t comma = list.find(','); comma != std::string::npos; comma = list.find(',', from)) {
        items.push_back(list.substr(from, comma - from));
        from = comma + 1;
    }
    items.push_back(list.substr(from));
    return items;
}

// Checks the whole text of one window option, item by item, and answers with the reason for the
// first item that fails. RequestOf splits the same text again without checking, so both must cut
// at the same commas and colons.
CLI::Validator WindowSizes(WindowKind kind)
{
    auto check = [kind](std::string& text) -> std::string {
        for (const std::string& item : Items(text)) {
            if (kind == WindowKind::Ring) {
                // The first colon divides the radii: 0:10 gives 0 and 10. With a second colon, as
                // in 1:2:3, the outer side is 2:3, which the size check then has to judge. That R1
                // is below R2 is not checked here.
                const size_t colon = item.find(':');
                if (colon == std::string::npos)
                    return "give a ring as R1:R2, its inner and outer radii, not '" + item + "'";
                for (const std::string& side : {item.substr(0, colon), item.substr(colon + 1)})
                    if (std::string why = WindowSizeUsage(side, true); !why.empty())
                        return why;
                continue;
            }
            // Only a Gaussian's SIGMA may be a fraction of a pixel; squares and disks take whole
            // pixels unless a unit is given.
            if (std::string why = WindowSizeUsage(item, kind != WindowKind::Gaussian); !why.empty())
                return why;
        }
        return {};
    };
    return CLI::Validator(check, "", "SIZE");
}

// One size as the request takes it: a whole number of pixels (signed, for the
// job to refuse below its bounds) or a length.
WindowLength LengthOf(const std::string& text)
{
    // Lengths and numbers that ParseWindowLength takes are used as they are. What it does not take
    // must be a whole number.
    if (const std::optional<WindowLength> length = ParseWindowLength(text))
        return *length;
    // stol throws on text that is no number, so the text must have passed WindowSizeUsage first.
    // The empty unit marks a size in pixels.
    return WindowLength{static_cast<double>(std::stol(text)), ""};
}

// Accepts exactly what ParseItemClass can parse. RequestOf dereferences that parse's result
// without a test, so a looser check here would let it read an empty optional.
CLI::Validator ClassRange()
{
    auto check = [](std::string& text) -> std::string {
        return ParseItemClass(text) ? std::string() : ItemClassUsage(text);
    };
    return CLI::Validator(check, "", "MIN:MAX");
}

// Takes none or a whole number wide enough for both signed and unsigned 16-bit samples, -32768 to
// 65535, since the sample type is not known during the parse.
CLI::Validator NoDataValue()
{
    auto check = [](std::string& text) -> std::string {
        // The input's own range is checked once it is open: 0..255 for bytes.
        if (text == "none" || WholeNumber(-32768, 65535)(text).empty())
            return {};
        return "give a gray value from 0 to 255 (a sample of a 16-bit input) or none, not '" + text + "'";
    };
    return CLI::Validator(check, "", "V|none");
}

// Only tests that the text parses, and discards the region; RequestOf parses it once more to store
// it.
CLI::Validator RegionText()
{
    auto check = [](std::string& text) -> std::string {
        if (ParseRegion(text))
            return {};
        return "give LINE,COLUMN,LINES,COLUMNS, four whole numbers (the sizes at least 1), not '" + text + "'";
    };
    return CLI::Validator(check, "", "REGION");
}

// Compares with the names in GeoTiffCompressions, case included, so a name added to that list is
// accepted here without a change.
CLI::Validator CompressionName()
{
    auto check = [](std::string& text) -> std::string {
        for (const std::string& name : GeoTiffCompressions())
            if (text == name)
                return {};
        return "give " + GeoTiffCompressionsText() + ", not '" + text + "'";
    };
    return CLI::Validator(check, "", "NAME");
}

// The request the options make, or the usage error of options that the
// parser cannot tell apart.
std::optional<Refusal> RequestOf(const DensityOptions& o, DensityRequest& r)
{
    // These three tests come before any field is filled. The later code relies on them: past this
    // point there is at least one window, and either classes or both bounds.
    if (o.Windows.empty())
        return UsageError("one of --square RANGE or --circle RADIUS (or --ring R1:R2, --gaussian SIGMA) is required");
    if (!o.Classes.empty() && (o.Min || o.Max))
        return UsageError("--class replaces --min and --max: give either");
    // Names the bound that is missing: with --min alone it asks for --max. With neither given it
    // asks for --min first.
    if (o.Classes.empty() && (!o.Min || !o.Max))
        return UsageError(std::string(o.Min ? "--max" : "--min") + " is required (or give --class MIN:MAX)");
    r.Input = o.Input;
    r.Output = o.Output;
    if (!o.Size.empty()) {
        r.Size = ParseSize(o.Size);
        // --size has no check in the parser, so a text that does not parse is refused here.
        if (!r.Size)
            return SizeUsage(o.Size);
    }
    r.Band = o.Band.value_or(0);
    r.AllowMosaic = o.AllowVrt;
    // Dereferencing both bounds is sound because the test above returned if either was missing.
    // The loop that follows then adds nothing, as there are no class texts.
    if (o.Classes.empty())
        r.Classes.push_back({*o.Min, *o.Max});
    for (const std::string& text : o.Classes)
        r.Classes.push_back(*ParseItemClass(text));
    // True even for a single --class, so that one named class stays distinct from a --min and
    // --max pair, which fills Classes with one entry too.
    r.NamedClasses = !o.Classes.empty();
    // The order of the result's windows is set here: --square 5,10 followed by --circle 3 gives
    // square 5, square 10, circle 3.
    for (const auto& [kind, list] : o.Windows)
        for (const std::string& item : Items(list)) {
            WindowChoice choice;
            choice.Kind = kind;
            if (kind == WindowKind::Ring) {
                const size_t colon = item.find(':');
                choice.Inner = LengthOf(item.substr(0, colon));
                choice.Size = LengthOf(item.substr(colon + 1));
            } else {
                choice.Size = LengthOf(item);
            }
            r.Windows.push_back(choice);
        }
    // The parser admits only byte and float32, so anything but float32 is byte.
    r.Values = o.Type == "float32" ? ValueType::Float32 : ValueType::Byte;
    r.Count = o.Centered ? Counting::Centered : Counting::AllConfigurations;
    r.Scale = o.Scale == 100 ? ShareScale::Percent : ShareScale::Byte;
    // Without --nodata the request keeps its own default, which is not the same as none: none asks
    // for every cell to be counted.
    if (o.NoData)
        r.NoData = *o.NoData == "none" ? NoDataChoice::None : NoDataChoice::Value;
    if (r.NoData == NoDataChoice::Value)
        r.NoDataValue = std::stoi(*o.NoData);
    r.NoDataOut = o.NoDataOut;
    r.MinValid = o.MinValid;
    // Left alone when --edges is absent, because the default depends on whether NoData is left
    // out.
    if (o.Edges)
        r.EdgeRule = *o.Edges == "partial" ? Edges::Partial : Edges::Zero;
    if (o.Region)
        r.Part = ParseRegion(*o.Region);
    if (o.Memory)
        r.MemoryBudget = ParseMemorySize(*o.Memory);
    r.Compression = o.Compress;
    r.CompressionLevel = o.CompressLevel;
    r.Overviews = o.Overviews;
    r.Threads = o.Threads;
    r.Palette = o.Palette;
    r.Smooth = o.Smooth;
    r.Style = o.Style;
    return std::nullopt;
}

// The job's refusal as the batch tool gives it: a stop as the signal that caused it.
Refusal Given(const Refusal& refusal) { return refusal.Kind == RefusalKind::Stopped ? Interruption() : refusal; }

// Goes from options to request, then plans the job, then runs it, and stops at the first refusal.
// Usage errors from RequestOf are returned as they are; refusals of Plan and Run go through Given,
// since a signal can stop either.
std::optional<Refusal> RunDensityCommand(const DensityOptions& options)
{
    DensityRequest request;
    if (auto failure = RequestOf(options, request))
        return failure;
    JobEvents events;
    // Used as it stands while planning, when there is no progress line yet that a note could break
    // into.
    events.Note = [](const std::string& note) { std::fprintf(stderr, "%s: note: %s\n", kProgram, note.c_str()); };
    events.Cancel = &Interrupted();
    events.BeginCommit = BeginWriting;
    std::unique_ptr<DensityJob> job;
    if (auto refusal = DensityJob::Plan(request, events, job))
        return Given(*refusal);
    // Made only after Plan has succeeded, because its label shows the budget of the planned job.
    // The events given to Plan therefore carry no Progress.
    ProgressLine progress(std::string(kProgram) + ": density (memory " + MemoryText(job->Budget()) + ")",
                          options.Progress);
    events.Progress = [&progress](int64_t done, int64_t total) { progress.Update(done, total); };
    // A note ends the progress line first, so that it starts a line of its own.
    events.Note = [&progress, note = events.Note](const std::string& text) {
        // This wrapper may call note without calling itself: the capture copied the earlier, plain
        // Note before the assignment replaced it.
        progress.Finish(true);
        note(text);
    };
    std::optional<Refusal> refusal = job->Run(events);
    // Ends the line on success and on failure alike, before the refusal is returned. The argument
    // is true when the job succeeded.
    progress.Finish(!refusal);
    if (refusal)
        return Given(*refusal);
    return std::nullopt;
}

// The input, the output and the item: one range of gray values, or classes.
void AddItemOptions(CLI::App* density, DensityOptions& request)
{
    // INPUT is added before OUTPUT, and that order decides which path is which on the command
    // line.
    density
        ->add_option("INPUT", request.Input,
                     "image: .raw (size from its .txt descriptor or --size), .bmp, or any raster GDAL reads "
                     "(GeoTIFF, PNG, PGM, JPEG ...) of 8-bit or 16-bit samples (UInt16, Int16)")
        ->required();
    density
        ->add_option("OUTPUT", request.Output,
                     "result: .raw (with a .txt descriptor beside it), 8-bit .bmp, .tif (a GeoTIFF on the input's "
                     "grid) or 8-bit .png")
        ->required();
    const CLI::Validator anyNumber = WholeNumber(INT32_MIN, INT32_MAX);
    // Neither bound is required in the parser, as --class can take their place; RequestOf decides
    // which combination is complete.
    density->add_option("--min", request.Min, "lowest gray value of the item (inclusive)")->check(anyNumber);
    density->add_option("--max", request.Max, "highest gray value of the item (inclusive)")->check(anyNumber);
    density
        ->add_option("--class", request.Classes,
                     "in place of --min and --max, repeated for up to 16 classes read in one pass: the item's gray "
                     "values MIN to MAX; one band per class in a .tif (described \"MIN-MAX\"), else one file per "
                     "class (NAME-1.raw, NAME-2.raw ...)")
        ->check(ClassRange())
        ->type_name("MIN:MAX");
}

// The windows, repeatable and mixable, and the values of the result.
void AddWindowOptions(CLI::App* density, DensityOptions& request)
{
    // Repeatable and mixable: the bands follow the order of the options, and of the sizes in each.
    const struct {
        const char* name;
        WindowKind kind;
        const char* help;
        const char* type;
    } windows[] = {
        {"--square", WindowKind::Square,
         "square window of (2 x RANGE + 1) pixels on a side; RANGE in pixels or as a length on a georeferenced "
         "input's map (1000m, 1.5km, or ft in a reference system of feet); several as 5,10",
         "RANGE"},
        {"--circle", WindowKind::Circle,
         "digital disk window of radius RADIUS (pixels or a length); several as 10,33,100", "RADIUS"},
        {"--ring", WindowKind::Ring,
         "the cells of the disk of radius R2 not in the disk of radius R1 (0 <= R1 < R2; 0: the centre cell), "
         "pixels or lengths; several as 0:10,10:33",
         "R1:R2"},
        {"--gaussian", WindowKind::Gaussian,
         "Gaussian weights of SIGMA (pixels, or a length), exp(-d^2 / (2 SIGMA^2)) in integers on the square of "
         "3 SIGMA around the pixel; several as 3,10",
         "SIGMA"},
    };
    // All window options append to the one list request.Windows, each with its kind, instead of
    // filling a field of their own; that is how their mutual order survives.
    for (const auto& w : windows) {
        // Copied for the lambda to hold by value: it runs during the parse, when this function has
        // returned and the table with w is gone. request is held by reference and must still exist
        // then, which the static in AddDensityCommand provides.
        const WindowKind kind = w.kind;
        // trigger_on_parse runs the callback as each option is met. Otherwise the callbacks would
        // run after the parse, option by option, and --circle 3 --square 5 --circle 7 would lose
        // its order.
        density
            ->add_option_function<std::string>(
                w.name, [kind, &request](const std::string& text) { request.Windows.emplace_back(kind, text); }, w.help)
            ->trigger_on_parse()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->check(WindowSizes(kind))
            ->type_name(w.type);
    }
    density
        ->add_option("--type", request.Type,
                     "the values of the result: byte (shares on the --scale) or float32 (fractions 0 to 1, NaN for "
                     "NoData; a .tif output)")
        ->check(CLI::IsMember({"byte", "float32"}))
        ->capture_default_str()
        ->type_name("byte|float32");
    density->add_flag("--centered", request.Centered,
                      "count only where the centre pixel is an item pixel (others get 0)");
    // RequestOf tests only for 100 and takes the rest as 255, so a third scale needs a change
    // there as well as in this check.
    density->add_option("--scale", request.Scale, "result scale: 100 (a percentage) or 255")
        ->check(OneOf({100, 255}))
        ->capture_default_str();
}

// A raw input's size, the threads and the progress.
void AddRunOptions(CLI::App* density, DensityOptions& request)
{
    density->add_option("--size", request.Size, "size of a .raw input, e.g. 400x600, instead of its descriptor")
        ->type_name("LINESxCOLUMNS");
    density->add_option("--threads", request.Threads, "worker threads, 1 to 1024 (default: all cores)")
        ->check(WholeNumber(1, 1024))
        ->type_name("N");
    AddProgressOptions(*density, request.Progress);
}

// The colours of the output.
void AddColourOptions(CLI::App* density, DensityOptions& request)
{
    density
        ->add_option("--palette", request.Palette,
                     "colour table N (1 to 5): the palette of a .bmp, .tif or .png output gets each value's colour, "
                     "as the application saves a coloured result")
        ->check(CLI::Range(1, 5))
        ->type_name("N");
    density->add_flag("--smooth", request.Smooth, "with --palette: blend the colours of neighbouring classes");
    density->add_flag("--style", request.Style,
                      "with --palette and a .tif output: write NAME.qml beside it, a QGIS style with its colours and "
                      "classes");
}

// Which band of the input, and whether a mosaic may be read.
void AddBandOptions(CLI::App* density, DensityOptions& request)
{
    // Starting at 1 keeps 0 free, which RequestOf puts in the request when no band was given.
    density->add_option("--band", request.Band, "the band of INPUT to analyse, from 1 (default: its only band)")
        ->check(WholeNumber(1, INT32_MAX))
        ->type_name("N");
    density->add_flag("--allow-vrt", request.AllowVrt, kAllowVrtHelp);
}

// NoData: the cells left out of the windows, the edges, and what the result gets.
void AddNoDataOptions(CLI::App* density, DensityOptions& request)
{
    density
        ->add_option("--nodata-out", request.NoDataOut,
                     "the value V (0 to 255) of the result's NoData pixels where NoData is left out of the windows "
                     "(default 255; required on the 0..255 scale), declared by a .tif output; else, with a .tif "
                     "output, only marked as its NoData")
        ->check(WholeNumber(0, 255))
        ->type_name("V");
    density
        ->add_option("--nodata", request.NoData,
                     "the gray value V (0 to 255, or a sample of a 16-bit INPUT) of cells to leave out of the "
                     "windows, or none to count every cell (default: the NoData value INPUT declares)")
        ->check(NoDataValue())
        ->type_name("V|none");
    // Has a plain default, not an optional: 50 reaches the request even when NoData is not left
    // out, so its presence says nothing about what the user gave.
    density
        ->add_option("--min-valid", request.MinValid,
                     "leaving NoData out: the percent of a window's cells that must be valid, else the pixel gets "
                     "the output NoData")
        ->check(WholeNumber(0, 100))
        ->capture_default_str()
        ->type_name("P");
    density
        ->add_option("--edges", request.Edges,
                     "zero: pixels whose window leaves the image get 0; partial: the cells beyond the edges count as "
                     "NoData (default: partial when NoData is left out, else zero)")
        ->check(CLI::IsMember({"zero", "partial"}))
        ->type_name("zero|partial");
}

// The part computed, the memory, and the layout of a .tif output.
void AddOutputOptions(CLI::App* density, DensityOptions& request)
{
    density
        ->add_option("--region", request.Region,
                     "compute only this part of the result, from line LINE and column COLUMN (from 0), LINES x "
                     "COLUMNS pixels, reading the lines its windows reach, and write it on its place of the input's "
                     "grid: parts run apart join into the whole result")
        ->check(RegionText())
        ->type_name("LINE,COLUMN,LINES,COLUMNS");
    // The validator holds the lower bound, kLeastMemoryBudget; without the option MemoryBudget is
    // not set and the job's Budget tells what was chosen.
    density
        ->add_option("--memory", request.Memory,
                     "what the image data may take in memory, as 512M or 4G (default: a quarter of this machine's "
                     "memory, at most 2G and at most half of what an address-space limit leaves; --progress shows "
                     "it); an image of any height is served in strips")
        ->check(MemorySize(kLeastMemoryBudget))
        ->type_name("SIZE");
    density
        ->add_option("--compress", request.Compress,
                     "compression of a .tif output: deflate (default), zstd, lzw or none")
        ->check(CompressionName())
        ->type_name("NAME");
    AddTiffLayoutOptions(*density, request.CompressLevel, request.Overviews);
}
}  // namespace

// Registers the options group by group on one static DensityOptions, which the groups' bindings
// and the returned Run share. Run has to be called after the parse, and in a second parse the
// window options would append to the list already there.
Command AddDensityCommand(CLI::App& app)
{
    // Lives as long as the program: the parser writes into it.
    static DensityOptions request;
    CLI::App* density = app.add_subcommand("density", "Compute the density image of INPUT into OUTPUT.");
    AddItemOptions(density, request);
    AddWindowOptions(density, request);
    AddRunOptions(density, request);
    AddColourOptions(density, request);
    AddBandOptions(density, request);
    AddNoDataOptions(density, request);
    AddOutputOptions(density, request);
    return {density, [] { return RunDensityCommand(request); }};
}

}  // namespace cli

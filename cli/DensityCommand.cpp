// densimap-cli density: the density image of an input file into an output file.

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Command.h"
#include "cli/Files.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/OutputName.h"
#include "cli/Progress.h"
#include "cli/Region.h"
#include "color/Coloring.h"
#include "color/Legend.h"
#include "color/Palettes.h"
#include "density/Density.h"
#include "density/Streaming.h"
#include "raster/FileNames.h"
#include "raster/ForeignRaster.h"
#include "raster/AtomicFile.h"
#include "raster/GdalWriteResources.h"
#include "raster/StripWriter.h"

namespace cli {

namespace {

struct DensityRequest {
    std::string Input, Output, Size;
    std::optional<int32_t> Min, Max;
    std::vector<std::string> Classes;  // "MIN:MAX" each, in place of --min and --max
    std::optional<int32_t> Range, Radius;
    bool Centered = false;
    int32_t Scale = 100;
    int Threads = 0;
    ProgressMode Progress = ProgressMode::Auto;
    std::optional<int> Palette;  // 1..5
    bool Smooth = false;
    bool Style = false;           // a QGIS style NAME.qml beside a coloured .tif
    std::optional<int32_t> Band;  // from 1; none: the image's only band
    bool AllowVrt = false;
    std::optional<int32_t> NoDataOut;  // 0..255
    std::optional<std::string> Memory, Compress;
    std::optional<std::string> NoData;  // 0..255 or "none"; none given: the input's declared one
    int32_t MinValid = 50;
    std::optional<std::string> Edges;   // "zero" or "partial"
    std::optional<std::string> Region;  // "LINE,COLUMN,LINES,COLUMNS"
};

constexpr int64_t kMostDefaultBudget = int64_t{2} << 30;
constexpr int64_t kLeastBudget = int64_t{1} << 20;

// What a result written on the input's grid carries: the input's place, and a
// NoData value only when asked for, since the result holds shares, not gray values.
GeoReference ResultPlace(GeoReference place, std::optional<int32_t> noData)
{
    place.NoData.reset();
    if (noData)
        place.NoData = *noData;
    return place;
}

// The most classes one run computes.
constexpr size_t kMostClasses = 16;

// "MIN:MAX" as its two thresholds; none when the text is not two whole numbers.
std::optional<std::pair<int32_t, int32_t>> ClassOf(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string low = text.substr(0, colon), high = text.substr(colon + 1);
    const CLI::Validator number = WholeNumber(INT32_MIN, INT32_MAX);
    if (!number(low).empty() || !number(high).empty())
        return std::nullopt;
    return std::make_pair(static_cast<int32_t>(std::stol(low)), static_cast<int32_t>(std::stol(high)));
}

CLI::Validator ClassRange()
{
    auto check = [](std::string& text) -> std::string {
        return ClassOf(text) ? std::string() : "give a class as MIN:MAX, two whole numbers, not '" + text + "'";
    };
    return CLI::Validator(check, "", "MIN:MAX");
}

DensityParameters ParametersOf(const DensityRequest& request, int32_t min, int32_t max)
{
    DensityParameters params;
    params.MinThreshold = min;
    params.MaxThreshold = max;
    params.TreatmentType = request.Centered ? 1 : 2;
    params.WindowShape = request.Range ? 1 : 2;
    params.WindowRange = request.Range.value_or(0);
    params.WindowRadius = request.Radius.value_or(0);
    params.DynamicScale = request.Scale == 100 ? 1 : 2;
    return params;
}

// The default memory budget: a quarter of the machine's memory, at most 2G and
// at least 64M, and never more than half of the address space a limit leaves.
int64_t DefaultMemoryBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    int64_t budget = pages > 0 && pageSize > 0 ? int64_t{pages} * pageSize / 4 : kMostDefaultBudget;
    budget = std::clamp(budget, int64_t{64} << 20, kMostDefaultBudget);
    if (const auto left = AddressSpaceLeft())
        budget = std::min(budget, *left / 2);
    return budget;
}

// "1.5G", "512M": a budget as the progress line and the messages give it.
std::string MemoryText(int64_t bytes)
{
    const char* units[] = {"", "K", "M", "G", "T"};
    double value = static_cast<double>(bytes);
    int k = 0;
    while (value >= 1024 && k < 4) {
        value /= 1024;
        ++k;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 && k > 0 && value != static_cast<int>(value) ? "%.1f%s" : "%.0f%s",
                  value, units[k]);
    return text;
}

// How the budget is shared: what the writer and GDAL's block cache (for a GDAL
// input) hold is set aside first, and the engine's strips get the rest.
struct BudgetShares {
    int64_t Strips = 0;
    int64_t BlockCache = 0;
};

std::optional<Failure> ShareBudget(int64_t budget, bool gdalInput, StripOutput& output, BudgetShares& shares)
{
    // The writer's buffers and threads within a quarter of it.
    output.MemoryLimit = budget / 4;
    const int64_t writer = StripWriterBytes(output);
    // A row of the input's blocks where it fits: each block is then decoded once.
    shares.BlockCache = gdalInput ? std::clamp(budget / 8, int64_t{256} << 10, int64_t{64} << 20) : 0;
    shares.Strips = budget - writer - shares.BlockCache;
    if (shares.Strips > 0)
        return std::nullopt;
    return FileError("the memory budget of " + MemoryText(budget) + " cannot hold the buffers of the reader and of " +
                     output.Path + "'s writer (" + MemoryText(writer + shares.BlockCache) + "); give --memory " +
                     MemoryText(2 * (writer + shares.BlockCache)) + " or more");
}

CLI::Validator NoDataValue()
{
    auto check = [](std::string& text) -> std::string {
        if (text == "none" || WholeNumber(0, 255)(text).empty())
            return {};
        return "give a gray value from 0 to 255 or none, not '" + text + "'";
    };
    return CLI::Validator(check, "", "V|none");
}

CLI::Validator RegionText()
{
    auto check = [](std::string& text) -> std::string {
        if (ParseRegion(text))
            return {};
        return "give LINE,COLUMN,LINES,COLUMNS, four whole numbers (the sizes at least 1), not '" + text + "'";
    };
    return CLI::Validator(check, "", "REGION");
}

CLI::Validator CompressionName()
{
    auto check = [](std::string& text) -> std::string {
        for (const char* name : {"deflate", "zstd", "lzw", "none"})
            if (text == name)
                return {};
        return "give deflate, zstd, lzw or none, not '" + text + "'";
    };
    return CLI::Validator(check, "", "NAME");
}

// The NoData the run leaves out of the windows: --nodata V, none with --nodata
// none, else what the input declares when it is a gray value (said once).
std::optional<Failure> NoDataOf(const DensityRequest& request, const GeoReference& place,
                                std::optional<uint8_t>& noData)
{
    if (request.NoData) {
        if (*request.NoData != "none")
            noData = static_cast<uint8_t>(std::stoi(*request.NoData));
        return std::nullopt;
    }
    if (!place.NoData)
        return std::nullopt;
    const double declared = *place.NoData;
    if (declared >= 0 && declared <= 255 && declared == static_cast<int>(declared)) {
        noData = static_cast<uint8_t>(declared);
        std::fprintf(stderr,
                     "%s: note: %s declares %d as NoData: those cells are left out of the windows (--nodata none "
                     "counts them as a gray value)\n",
                     kProgram, request.Input.c_str(), static_cast<int>(declared));
    }
    return std::nullopt;
}

// The rule of a run, once the input's NoData is known; a usage error for a
// combination that cannot mark the NoData pixels.
std::optional<Failure> RuleOf(const DensityRequest& request, std::optional<uint8_t> noData, NoDataRule& rule)
{
    rule.NoData = noData;
    rule.PartialEdges = request.Edges ? *request.Edges == "partial" : noData.has_value();
    rule.MinValidPercent = request.MinValid;
    if (!rule.Aware())
        return std::nullopt;
    if (request.NoDataOut)
        rule.OutputNoData = static_cast<uint8_t>(*request.NoDataOut);
    else if (request.Scale == 255)
        return Usage(
            "on the 0..255 scale every value is a possible share, so the NoData pixels need a value of "
            "their own: give --nodata-out V, or --nodata none to count every cell");
    return std::nullopt;
}

// What a request makes, once its options were found to go together.
struct DensityJob {
    // One class per band of a GeoTIFF, else per file, named "MIN-MAX".
    std::vector<DensityParameters> Classes;
    std::vector<std::string> ClassNames;  // none for --min and --max
    OutputKind Output = OutputKind::Unknown;
    bool OneFile = true;               // every class in OUTPUT
    std::vector<std::string> Outputs;  // OUTPUT, or NAME-1.EXT, NAME-2.EXT ...
    std::string StyleName;             // NAME.qml with --style
};

// The usage errors of a request and the names of its outputs, before any file is opened.
std::optional<Failure> CheckRequest(const DensityRequest& request, DensityJob& job)
{
    if (!request.Range && !request.Radius)
        return Usage("one of --square RANGE or --circle RADIUS is required");
    if (!request.Classes.empty() && (request.Min || request.Max))
        return Usage("--class replaces --min and --max: give either");
    if (request.Classes.empty() && (!request.Min || !request.Max))
        return Usage(std::string(request.Min ? "--max" : "--min") + " is required (or give --class MIN:MAX)");
    if (request.Classes.size() > kMostClasses)
        return Usage("at most " + std::to_string(kMostClasses) + " classes (--class) in one run");
    std::vector<DensityParameters>& classes = job.Classes;
    if (request.Classes.empty())
        classes.push_back(ParametersOf(request, *request.Min, *request.Max));
    for (const std::string& text : request.Classes) {
        const auto [low, high] = *ClassOf(text);
        classes.push_back(ParametersOf(request, low, high));
        job.ClassNames.push_back(std::to_string(low) + "-" + std::to_string(high));
    }
    const DensityParameters& params = classes.front();
    if (std::string why; !DensityParametersServed(params, &why))
        return Usage(why);
    if (request.Palette && classes.size() > 1)
        return Usage("--palette colours one class: give a single --class, or leave --palette out");
    const OutputKind output = job.Output = OutputKindOf(request.Output);
    if (output == OutputKind::Unknown)
        return Usage("the output must be a .raw, .bmp, .tif or .png file, not '" + request.Output + "'");
    if (request.Palette && output == OutputKind::Raw)
        return Usage("--palette needs a .bmp, .tif or .png output: a raw file carries no colours");
    if (request.Smooth && !request.Palette)
        return Usage("--smooth applies only with --palette N");
    if (request.Style && (!request.Palette || output != OutputKind::GeoTiff))
        return Usage("--style needs --palette N and a .tif output: the style gives the GeoTIFF's colours to QGIS");
    job.StyleName = request.Style ? ChangeFileExt(request.Output, ".qml") : std::string();
    if (request.Style)
        if (auto failure = CheckOutputName(job.StyleName, false))
            return failure;
    if (request.Compress && output != OutputKind::GeoTiff)
        return Usage("--compress applies to a .tif output only");
    // Several classes go to one GeoTIFF, or to NAME-1.EXT, NAME-2.EXT ... beside OUTPUT.
    const bool oneFile = job.OneFile = output == OutputKind::GeoTiff || classes.size() == 1;
    for (size_t c = 0; c < (oneFile ? 1 : classes.size()); ++c)
        job.Outputs.push_back(
            oneFile ? request.Output
                    : ChangeFileExt(request.Output, "-" + std::to_string(c + 1) +
                                                        std::filesystem::path(request.Output).extension().string()));
    for (const std::string& name : job.Outputs)
        if (auto failure = CheckOutputName(name, output == OutputKind::Raw))
            return failure;
    return std::nullopt;
}

// With `serves` telling whether a budget serves the window, the refusal of
// `budget`, naming the least budget that serves it.
template <class Serves>
Failure BudgetRefusal(const std::string& input, int64_t budget, const Serves& serves)
{
    int64_t least = budget;
    while (least < (int64_t{1} << 50) && !serves(least))
        least *= 2;
    for (int64_t step = least / 2; step >= (int64_t{64} << 10); step /= 2)
        if (serves(least - step))
            least -= step;
    least = (least + (int64_t{1} << 20) - 1) >> 20 << 20;  // whole MB, as one types it
    return FileError(input + ": the window's lines do not fit in the memory budget of " + MemoryText(budget) + ": " +
                     std::to_string(least) + " bytes are needed; give --memory " + MemoryText(least) + " or more");
}

std::optional<Failure> RunDensity(const DensityRequest& request)
{
    DensityJob job;
    if (auto failure = CheckRequest(request, job))
        return failure;
    const std::vector<DensityParameters>& classes = job.Classes;
    const std::vector<std::string>& classNames = job.ClassNames;
    const std::vector<std::string>& outputs = job.Outputs;
    const DensityParameters& params = classes.front();
    const OutputKind output = job.Output;
    const bool oneFile = job.OneFile;
    const std::optional<Region> region = request.Region ? ParseRegion(*request.Region) : std::nullopt;
    std::unique_ptr<StripReader> reader;
    // A region's output is checked once the region is known to lie in the image.
    if (auto failure = OpenInputStrips(request.Input, request.Size, request.Band, request.AllowVrt, reader,
                                       region ? std::string() : request.Output))
        return failure;
    // The image computed (the region and the halo its windows reach, or the
    // whole input) and the result written (the region, or the whole).
    const int64_t halo = std::max(request.Range.value_or(0), request.Radius.value_or(0));
    Region whole{0, 0, reader->Lines(), reader->Columns()};
    const RegionCrop crop = region ? CropFor(*region, halo, whole.Lines, whole.Columns) : RegionCrop{whole, 0, 0};
    if (region) {
        if (std::string refusal = RegionRefusal(*region, whole.Lines, whole.Columns); !refusal.empty())
            return FileError(request.Input + ": " + refusal);
        if (std::string refusal =
                OutputSizeRefusal(request.Output, region->Lines, static_cast<int32_t>(region->Columns));
            !refusal.empty())
            return FileError(refusal);
    }
    const Region& target = region ? *region : whole;
    const int64_t lines = crop.Crop.Lines;
    const auto columns = static_cast<int32_t>(crop.Crop.Columns);
    std::optional<uint8_t> noData;
    if (auto failure = NoDataOf(request, reader->Place(), noData))
        return failure;
    NoDataRule rule;
    if (auto failure = RuleOf(request, noData, rule))
        return failure;
    // Known once the input's own NoData is: a NoData left out marks its pixels in any output.
    if (!rule.Aware() && request.NoDataOut && output != OutputKind::GeoTiff)
        return Usage(
            "--nodata-out needs a .tif output, or NoData left out of the windows (--nodata V, --edges partial): "
            "only a GeoTIFF carries a NoData value");

    StripOutput out;
    out.Path = request.Output;
    out.Lines = target.Lines;
    out.Columns = static_cast<int32_t>(target.Columns);
    out.Place = ResultPlace(RegionPlace(reader->Place(), target),
                            rule.Aware() ? std::optional<int32_t>(rule.OutputNoData) : request.NoDataOut);
    out.Compression = request.Compress.value_or("deflate");
    out.Threads = request.Threads;
    const int64_t budget = request.Memory ? *MemoryBytes(*request.Memory) : DefaultMemoryBudget();
    BudgetShares shares;
    const bool gdalInput = FormatOf(request.Input) == Format::Other;
    const auto kinds = static_cast<int>(classes.size());
    if (auto failure = ShareBudget(budget, gdalInput, out, shares))
        return failure;
    StreamOptions options;
    options.MemoryBudget = shares.Strips;
    options.Threads = request.Threads;
    options.Cancel = &Interrupted();
    options.Rule = rule;
    // A window the budget cannot serve is refused before any file is touched,
    // with the least budget that serves it, the writer's and reader's shares included.
    const auto serves = [&](int64_t total) {
        StripOutput trial = out;
        BudgetShares split;
        return !ShareBudget(total, gdalInput, trial, split) &&
               StripLinesFor(split.Strips, lines, columns, params, request.Threads, nullptr, rule, kinds) > 0;
    };
    if (lines > 0 && columns > 0 && !serves(budget))
        return BudgetRefusal(request.Input, budget, serves);
    if (shares.BlockCache > 0)
        LimitBlockCache(shares.BlockCache);
    const StripRead read = CropRead(*reader, crop.Crop);

    // The colour table holds a colour for each value that occurs, and a
    // bitmap's or a PNG's table comes before its pixels: with a palette, a
    // first pass finds the values.
    const int passes = request.Palette ? 2 : 1;
    ProgressLine progress(std::string(kProgram) + ": density (memory " + MemoryText(budget) + ")", request.Progress);
    int64_t linesBefore = 0;
    options.Progress = [&](int64_t written, int64_t) { progress.Update(linesBefore + written, passes * lines); };
    std::string why;
    const auto stopped = [&](const std::string& what) {
        progress.Finish(false);
        return Interrupted() ? Interruption(InterruptSignal()) : FileError(what);
    };
    ColorTable table;
    ColorTable loaded;  // the palette's classes, which the colouring replaces in `table`
    Palette colours;
    if (request.Palette) {
        LoadPalette(table, *request.Palette - 1, params.DynamicScale);
        loaded = table;
        std::array<bool, 256> seen{};
        const auto note = [&seen, &target](const uint8_t* strip, int64_t count, std::string*) {
            NoteOccurringValues(strip, count * target.Columns, seen);
            return true;
        };
        if (!StreamDensity(lines, columns, params, options, read, RegionWrite(crop, target, note), &why))
            return stopped(request.Input + ": " + why);
        // The tables of the program's palettes give every value a colour of its own.
        if (!RecordOccurringColors(seen, request.Smooth, table))
            return stopped(request.Input + ": the colour table leaves some values without a colour");
        colours = PaletteOf(table);
        out.Colours = &colours;
        linesBefore = lines;
    }
    out.Bands = oneFile ? static_cast<int>(classes.size()) : 1;
    out.BandNames = output == OutputKind::GeoTiff ? classNames : std::vector<std::string>();
    if (request.Palette && output == OutputKind::GeoTiff) {
        // The classes' bounds and colours for readers that do not know the palettes.
        std::string bounds;
        for (const LegendClass& row : LegendClasses(loaded, params.DynamicScale))
            bounds += (bounds.empty() ? "" : ", ") + row.Lower + "-" + row.Upper;
        out.BandNames = {"density" + (classNames.empty() ? std::string() : " " + classNames[0]) + ", classes " +
                         bounds};
        out.Metadata = {{"CLASSES", ClassesMetadata(loaded, params.DynamicScale)}};
    }
    std::vector<std::unique_ptr<StripWriter>> writers;
    for (const std::string& name : outputs) {
        out.Path = name;
        writers.push_back(OpenStripWriter(out, &why));
        if (!writers.back())
            return stopped(WriteError(name, why).message);
    }
    // The bands of one GeoTIFF are written together, once the strip's last class is done.
    std::vector<const uint8_t*> strips(classes.size());
    std::vector<StripWrite> writes;
    for (size_t c = 0; c < classes.size(); ++c)
        writes.push_back(RegionWrite(crop, target, [&, c](const uint8_t* strip, int64_t count, std::string* why) {
            if (!oneFile)
                return writers[c]->Write(strip, count, why);
            strips[c] = strip;
            return c + 1 < classes.size() || writers[0]->WriteBands(strips.data(), count, why);
        }));
    // Lines without samples are written all at once: the engine has none to give.
    if (columns == 0) {
        for (auto& writer : writers)
            if (!writer->Write(nullptr, target.Lines, &why))
                return stopped(why);
    } else if (!StreamDensityClasses(lines, columns, classes, options, read, writes, &why)) {
        return stopped(why.find(request.Output) != std::string::npos ? why : request.Input + ": " + why);
    }
    // Putting the files in place is the one step a signal does not stop: it
    // ends the program, and the files stay as they were.
    if (!BeginWriting())
        return stopped("");
    for (size_t k = 0; k < writers.size(); ++k)
        if (!writers[k]->Commit(&why))
            return stopped(WriteError(outputs[k], why).message);
    if (request.Style) {
        const std::string style = QgisPalettedStyle(loaded, params.DynamicScale, colours);
        AtomicFile qml(job.StyleName);
        if (!qml.Open() || !qml.Write(style.data(), style.size()) || !qml.Commit())
            return stopped(WriteError(job.StyleName, qml.Error()).message);
    }
    progress.Finish(true);
    if (output != OutputKind::GeoTiff && (out.Place.Transform || !out.Place.ReferenceSystem.empty()))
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
    density->add_option("--min", request.Min, "lowest gray value of the item (inclusive)")->check(anyNumber);
    density->add_option("--max", request.Max, "highest gray value of the item (inclusive)")->check(anyNumber);
    density
        ->add_option("--class", request.Classes,
                     "in place of --min and --max, repeated for up to 16 classes read in one pass: the item's gray "
                     "values MIN to MAX; one band per class in a .tif (described \"MIN-MAX\"), else one file per "
                     "class (NAME-1.raw, NAME-2.raw ...)")
        ->check(ClassRange())
        ->type_name("MIN:MAX");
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
    density->add_flag("--style", request.Style,
                      "with --palette and a .tif output: write NAME.qml beside it, a QGIS style with its colours and "
                      "classes");
    density->add_option("--band", request.Band, "the band of INPUT to analyse, from 1 (default: its only band)")
        ->check(WholeNumber(1, INT32_MAX))
        ->type_name("N");
    density->add_flag("--allow-vrt", request.AllowVrt, kAllowVrtHelp);
    density
        ->add_option("--nodata-out", request.NoDataOut,
                     "the value V (0 to 255) of the result's NoData pixels where NoData is left out of the windows "
                     "(default 255; required on the 0..255 scale), declared by a .tif output; else, with a .tif "
                     "output, only marked as its NoData")
        ->check(WholeNumber(0, 255))
        ->type_name("V");
    density
        ->add_option("--nodata", request.NoData,
                     "the gray value V (0 to 255) of cells to leave out of the windows, or none to count every cell "
                     "(default: the NoData value INPUT declares)")
        ->check(NoDataValue())
        ->type_name("V|none");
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
    density
        ->add_option("--region", request.Region,
                     "compute only this part of the result, from line LINE and column COLUMN (from 0), LINES x "
                     "COLUMNS pixels, reading the lines its windows reach, and write it on its place of the input's "
                     "grid: parts run apart join into the whole result")
        ->check(RegionText())
        ->type_name("LINE,COLUMN,LINES,COLUMNS");
    density
        ->add_option("--memory", request.Memory,
                     "what the image data may take in memory, as 512M or 4G (default: a quarter of this machine's "
                     "memory, at most 2G and at most half of what an address-space limit leaves; --progress shows "
                     "it); an image of any height is served in strips")
        ->check(MemorySize(kLeastBudget))
        ->type_name("SIZE");
    density
        ->add_option("--compress", request.Compress,
                     "compression of a .tif output: deflate (default), zstd, lzw or none")
        ->check(CompressionName())
        ->type_name("NAME");
    return {density, [] { return RunDensity(request); }};
}

}  // namespace cli

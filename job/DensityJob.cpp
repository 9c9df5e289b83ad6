/*
 * Computes density maps of one or more gray-value classes over one or more windows, in two stages.
 * Plan checks the request, opens the input, turns the windows into pixels, places the region with
 * its halo and divides the memory budget. Run then streams the bands from the engine to the
 * writers, after an extra pass to find the occurring values when a palette is wanted. Both stages
 * share one State, and each step reads fields that earlier steps filled, so their order matters.
 * An empty optional means success throughout.
 */
#include "job/DensityJob.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "color/Coloring.h"
#include "color/Legend.h"
#include "color/Palettes.h"
#include "density/Density.h"
#include "density/Disk.h"
#include "density/Streaming.h"
#include "job/JobInput.h"
#include "job/OutputFiles.h"
#include "job/Region.h"
#include "job/TreatmentRule.h"
#include "job/ResultFile.h"
#include "raster/AtomicFile.h"
#include "raster/FileNames.h"
#include "raster/ForeignRaster.h"
#include "raster/OutputFormats.h"
#include "raster/Parallel.h"
#include "raster/Refuse.h"
#include "raster/StripWriter.h"

namespace {

// How the budget is shared: what the writer and GDAL's block cache (for a GDAL
// input) hold is set aside first, and the engine's strips get the rest.
struct BudgetShares {
    int64_t Strips = 0;
    int64_t BlockCache = 0;
};

// `held`: what the reader holds whatever its strips (a GDAL file's index of its blocks).
bool ShareBudget(int64_t budget, bool gdalInput, int64_t held, StripOutput& output, BudgetShares& shares,
                 const OptionSpelling& spelling, std::string* why)
{
    // The writer's buffers and threads within a quarter of it.
    output.MemoryLimit = budget / 4;
    // Asked after MemoryLimit is set, so that the estimate is made for the limited writer.
    const int64_t writer = StripWriterBytes(output);
    // A row of the input's blocks where it fits: each block is then decoded once.
    shares.BlockCache = gdalInput ? std::clamp(budget / 8, int64_t{256} << 10, int64_t{64} << 20) : 0;
    // The cache share is an eighth of the budget within fixed bounds: 256 MB gives 32 MB, 1 GB
    // would give 128 MB but is held to 64 MB, and 1 MB is raised from 128 KB to 256 KB. For an
    // input not read through GDAL it is 0.
    const int64_t fixed = writer + shares.BlockCache + held;
    shares.Strips = budget - fixed;
    // A remainder of exactly 0 is refused too, since the engine would have nothing for its strips.
    // After a refusal `shares.Strips` is 0 or negative and must not be used as a budget.
    if (shares.Strips > 0)
        return true;
    const std::string index = held > 0 ? ", " + MemoryText(held) + " of them the index of the input's blocks" : "";
    return Refuse(why, "the memory budget of " + MemoryText(budget) + " cannot hold the buffers of the reader and of " +
                           output.Path + "'s writer (" + MemoryText(fixed) + index + "); give " +
                           spelling.Name(JobOption::Memory, MemoryText(2 * fixed)) + " or more");
}

}  // namespace

// Reads the first window alone, or a default one when the list is empty. The size is taken as a
// pixel count whatever its unit, so a length in map units must be converted before this call.
DensitySettings ParametersOf(const DensityRequest& request, const ItemClass& item)
{
    const WindowChoice window = request.Windows.empty() ? WindowChoice{} : request.Windows.front();
    DensitySettings params;
    params.MinThreshold = item.Min;
    params.MaxThreshold = item.Max;
    params.Count = request.Count;
    params.Window = window.Kind == WindowKind::Square ? SquareOrDisk::Square : SquareOrDisk::Circle;
    params.Size = static_cast<int32_t>(window.Size.Value);
    params.Scale = request.Scale;
    return params;
}

// Classes form the outer loop and windows the inner one, so a band's index is class * windows +
// window. With 2 classes and 3 windows, the last window of the second class is band 1 * 3 + 2 = 5,
// counted from 0. Band names, numbered outputs and the bands of a GeoTIFF all follow this order.
std::vector<DensityBand> BandsOf(const DensityRequest& request, const std::vector<DensityWindow>& windows)
{
    std::vector<DensityBand> bands;
    for (const ItemClass& item : request.Classes)
        for (const DensityWindow& window : windows) {
            DensityBand band;
            band.Min = item.Min;
            band.Max = item.Max;
            band.Window = window;
            band.Centered = request.Count == Counting::Centered;
            band.Scale = request.Scale == ShareScale::Percent ? 100 : 255;
            band.Type = request.Values;
            bands.push_back(band);
        }
    return bands;
}

// Carries a job from planning to running. CheckRequest fills the format, band count and output
// names; OpenInput the reader, bands, target and crop; PlanMemory the layout, budget and engine
// options. Run still changes the layout and the options. Format is null until CheckRequest has
// found one, and later steps use it without testing.
struct DensityJob::State {
    DensityRequest Request;
    // The bands, class by class and window by window, one per band of a
    // GeoTIFF, else per file; named "MIN-MAX" with NamedClasses and one
    // window, "MIN-MAX, circle 33" with several.
    DensityBands Bands;
    size_t BandCount = 0;  // known before the windows' sizes are
    std::vector<std::string> BandNames;
    const OutputFormat* Format = nullptr;
    bool OneFile = true;               // every class in Output
    std::vector<std::string> Outputs;  // Output, or NAME-1.EXT, NAME-2.EXT ...
    std::string StyleName;             // NAME.qml with Style

    std::unique_ptr<StripReader> Reader;
    Region Target;    // the result written: the region, or the whole
    RegionCrop Crop;  // the image computed: the region and the halo its windows reach
    StripOutput Out;
    int64_t Budget = 0;
    StreamOptions Options;
};

namespace {

// Names an option as the calling front end spells it, so that the same checks can serve front ends
// with different option styles.
std::string Say(const DensityRequest& request, JobOption option, const std::string& value = {})
{
    return request.Spelling.Name(option, value);
}

// A value of `option` outside 0..255, the gray values.
std::optional<Refusal> GrayRefusal(const DensityRequest& r, JobOption option, int32_t value)
{
    if (value >= 0 && value <= 255)
        return std::nullopt;
    return UsageError(Say(r, option) + " must be a gray value from 0 to 255, not " + std::to_string(value));
}

// A NoData value outside the samples of the input's type.
std::optional<Refusal> NoDataValueRefusal(const DensityRequest& r, SampleType samples)
{
    const int32_t v = r.NoDataValue, least = LeastSample(samples), most = MostSample(samples);
    // Bytes go through GrayRefusal so that the message speaks of gray values; other types are
    // described by their own sample range.
    if (samples == SampleType::UInt8)
        return GrayRefusal(r, JobOption::NoData, v);
    if (v >= least && v <= most)
        return std::nullopt;
    return UsageError(Say(r, JobOption::NoData) + " must be a sample of the input's " + SampleTypeName(samples) +
                      " type, from " + std::to_string(least) + " to " + std::to_string(most) + ", not " +
                      std::to_string(v));
}

// The values each option may take, for front ends whose parser does not bound them.
std::optional<Refusal> CheckBounds(const DensityRequest& r)
{
    if (r.Threads < 0 || r.Threads > kMostThreads)
        return UsageError(Say(r, JobOption::Threads) + " must be from 1 to " + std::to_string(kMostThreads) +
                          ", or 0 for all cores, not " + std::to_string(r.Threads));
    // The sample type may be unknown at this point. The check is then left to NoDataRuleOf, which
    // runs once the input is open.
    if (r.NoData == NoDataChoice::Value && r.Samples)
        if (auto refusal = NoDataValueRefusal(r, *r.Samples))
            return refusal;
    if (r.NoDataOut)
        if (auto refusal = GrayRefusal(r, JobOption::NoDataOut, *r.NoDataOut))
            return refusal;
    if (r.MinValid < 0 || r.MinValid > 100)
        return UsageError(kMinValidRefusal);
    if (r.Band < 0)
        return UsageError(Say(r, JobOption::Band) + " must be 1 or more, not " + std::to_string(r.Band));
    if (r.Palette && (*r.Palette < 1 || *r.Palette > kPaletteNumbers))
        return UsageError(Say(r, JobOption::Palette) + " must be from 1 to " + std::to_string(kPaletteNumbers) +
                          ", not " + std::to_string(*r.Palette));
    // Only a budget that was given is bounded here; without one, PlanMemory takes the default.
    if (r.MemoryBudget && *r.MemoryBudget < kLeastMemoryBudget)
        return UsageError(Say(r, JobOption::Memory) + " must be at least " + MemoryText(kLeastMemoryBudget) + ", not " +
                          std::to_string(*r.MemoryBudget) + " bytes");
    // Tests the shape of the region alone. Whether it lies in the image is settled in OpenInput,
    // where the image's size is known.
    if (r.Part && (r.Part->Line < 0 || r.Part->Column < 0 || r.Part->Lines < 1 || r.Part->Columns < 1))
        return UsageError(Say(r, JobOption::Region) +
                          " must be LINE, COLUMN, LINES, COLUMNS: four whole numbers, the sizes at least 1");
    if (r.Compression && GdalCompression(*r.Compression).empty())
        return UsageError(Say(r, JobOption::Compress) + " must be " + GeoTiffCompressionsText() + ", not '" +
                          *r.Compression + "'");
    return std::nullopt;
}

// The outputs of a request, once its options were found to go together.
std::optional<Refusal> NameOutputs(DensityJob::State& job)
{
    // Reads Format and BandCount, so CheckRequest must have set both before this call.
    const DensityRequest& request = job.Request;
    if (request.Style) {
        // The style's name is checked before the options that follow it.
        if (std::string why; !OutputNameFits(ChangeFileExt(request.Output, ".qml"), false, &why))
            return FileError(why);
    }
    if (request.Compression && !job.Format->Compressed)
        return UsageError(Say(request, JobOption::Compress) + " applies to a .tif output only");
    if (auto refusal = CompressionLevelRefusal(request.Spelling, *job.Format, request.Compression,
                                               request.CompressionLevel, request.Overviews))
        return refusal;
    // Several classes go to one GeoTIFF, or to NAME-1.EXT, NAME-2.EXT ... beside OUTPUT.
    job.OneFile = job.Format->SeveralBands || job.BandCount == 1;
    JobOutputs names;
    const bool descriptor = KindByName(request.Input) == RasterKind::Raw && !request.Size;
    // One name is asked for when all bands share a file, otherwise one per band: 3 classes over 2
    // windows need 6 names where the format holds a single band.
    if (auto refusal = NameJobOutputs(request.Output, *job.Format, job.OneFile ? 1 : job.BandCount, request.Style,
                                      request.Input, descriptor, names))
        return refusal;
    job.Outputs = std::move(names.Files);
    job.StyleName = std::move(names.Style);
    return std::nullopt;
}

}  // namespace

namespace {

// The option that gives a window of this kind.
JobOption WindowOption(WindowKind kind)
{
    // Indexed by the numeric value of WindowKind, so the entries must keep the enumeration's
    // order. A new kind needs an entry here and in the `what` table of WindowsInPixels, which is
    // indexed the same way.
    static const JobOption options[] = {JobOption::Square, JobOption::Circle, JobOption::Ring, JobOption::Gaussian};
    return options[static_cast<int>(kind)];
}

// A window's size in pixels as typed: whole for all but the Gaussian's sigma.
std::optional<Refusal> PixelsOf(const DensityRequest& request, const WindowChoice& choice, DensityWindow& window)
{
    const JobOption option = WindowOption(choice.Kind);
    window.Kind = choice.Kind;
    const auto whole = [&](const WindowLength& length, int32_t& pixels) -> std::optional<Refusal> {
        // The round trip through an integer finds fractions: 33.0 comes back equal and passes,
        // 33.5 comes back as 33 and is refused. The upper bound protects the narrowing to 32 bits
        // that follows. A whole negative number passes this test; judging the window itself is
        // left to DensityBandsServed, which is asked later.
        if (length.Value != static_cast<double>(static_cast<int64_t>(length.Value)) || length.Value > INT32_MAX)
            return UsageError(Say(request, option, LengthText(length)) +
                              ": give a whole number of pixels, or a length with its unit (1000m, 1.5km)");
        pixels = static_cast<int32_t>(length.Value);
        return std::nullopt;
    };
    // Sigma may keep its fraction, so the Gaussian leaves before the whole-number test, and its
    // Size and Inner stay at their defaults.
    if (choice.Kind == WindowKind::Gaussian) {
        window.Sigma = choice.Size.Value;
        return std::nullopt;
    }
    if (auto refusal = whole(choice.Size, window.Size))
        return refusal;
    return choice.Kind == WindowKind::Ring ? whole(choice.Inner, window.Inner) : std::nullopt;
}

// The windows whose sizes are all in pixels, each checked; a window with a
// length is checked once the input's grid is known.
std::optional<Refusal> CheckPixelWindows(const DensityRequest& request)
{
    for (const WindowChoice& choice : request.Windows) {
        // A ring is put off as soon as one of its two radii has a unit, because both are needed to
        // judge it.
        if (!choice.Size.InPixels() || (choice.Kind == WindowKind::Ring && !choice.Inner.InPixels()))
            continue;
        DensityWindow window;
        if (auto refusal = PixelsOf(request, choice, window))
            return refusal;
        // A trial set of one band, whose class and sample type stay at their defaults, as only the
        // window is in question. OpenInput asks again with the real bands and the input's sample
        // type.
        DensityBands one;
        one.Bands = {DensityBand{}};
        one.Bands[0].Window = window;
        if (std::string why; !DensityBandsServed(one, &why))
            return UsageError(why);
    }
    return std::nullopt;
}

}  // namespace

// Covers what can be judged from the parameters alone, without looking at the output's name or
// opening the input. Missing classes or windows are refused first, so code that runs after a
// successful check can count on at least one of each.
std::optional<Refusal> CheckDensityParameters(const DensityRequest& request)
{
    if (request.Classes.empty())
        return UsageError("give the item's gray values: " + Say(request, JobOption::Min, "V") + " and " +
                          Say(request, JobOption::Max, "V") + ", or " + Say(request, JobOption::Class, "MIN:MAX"));
    if (request.Classes.size() > static_cast<size_t>(kMostClasses))
        return UsageError("at most " + std::to_string(kMostClasses) + " classes (" + Say(request, JobOption::Class) +
                          ") in one run");
    if (request.Windows.empty())
        return UsageError("give a window: " + Say(request, JobOption::Square, "RANGE") + ", " +
                          Say(request, JobOption::Circle, "RADIUS") + ", " + Say(request, JobOption::Ring, "R1:R2") +
                          " or " + Say(request, JobOption::Gaussian, "SIGMA"));
    if (request.Windows.size() > static_cast<size_t>(kMostWindows))
        return UsageError("at most " + std::to_string(kMostWindows) + " windows in one run");
    if (auto refusal = CheckBounds(request))
        return refusal;
    if (auto refusal = CheckPixelWindows(request))
        return refusal;
    // The product counts bands, not classes: one class over two windows gives 2 and is refused as
    // well.
    if (request.Palette && request.Classes.size() * request.Windows.size() > 1)
        return UsageError(Say(request, JobOption::Palette) + " colours one class: give a single " +
                          Say(request, JobOption::Class) + " and a single window, or leave " +
                          Say(request, JobOption::Palette) + " out");
    if (request.Palette && request.Values != ValueType::Byte)
        return UsageError(Say(request, JobOption::Palette) + " colours byte shares: give " +
                          Say(request, JobOption::Type, "byte") + ", or leave " + Say(request, JobOption::Palette) +
                          " out");
    return std::nullopt;
}

namespace {

// The usage errors of a request and the names of its outputs, before any file is opened.
std::optional<Refusal> CheckRequest(DensityJob::State& job)
{
    const DensityRequest& request = job.Request;
    if (auto refusal = CheckDensityParameters(request))
        return refusal;
    // At least 1, since CheckDensityParameters has refused empty lists. The count is needed now to
    // name the outputs, while the bands themselves wait for the input's grid.
    job.BandCount = request.Classes.size() * request.Windows.size();
    job.Format = OutputFormatOf(request.Output);
    if (!job.Format)
        return UsageError("the output must be " + OutputNamesText() + ", not '" + request.Output + "'");
    if (request.Values != ValueType::Byte && !job.Format->Floats)
        return UsageError(Say(request, JobOption::Type, "float32") + " needs a .tif output: " + job.Format->Name +
                          " holds bytes, not 32-bit float fractions");
    if (request.Palette && !job.Format->Colours)
        return UsageError(Say(request, JobOption::Palette) +
                          " needs a .bmp, .tif or .png output: a raw file carries no colours");
    if (request.Smooth && !request.Palette)
        return UsageError(Say(request, JobOption::Smooth) + " applies only with " +
                          Say(request, JobOption::Palette, "N"));
    // Since a style requires a palette here, Run can write the style from the classes and colours
    // of the palette pass without testing for them.
    if (request.Style && (!request.Palette || job.Format->Kind != OutputKind::GeoTiff))
        return UsageError(Say(request, JobOption::Style) + " needs " + Say(request, JobOption::Palette, "N") +
                          " and a .tif output: the style gives the GeoTIFF's colours to QGIS");
    return NameOutputs(job);
}

}  // namespace

// Runs the checks that Plan begins with on a temporary state, so a front end gets the same
// refusals early. The output names worked out on the way are discarded with that state.
std::optional<Refusal> CheckDensityRequest(const DensityRequest& request)
{
    DensityJob::State job;
    job.Request = request;
    return CheckRequest(job);
}

// Settles which input value counts as NoData, how edges are treated and which byte marks NoData in
// the result. A value in the request is checked against the sample type; a declared one is taken
// from the input and announced through `note`, which may be empty; with any other choice there is
// none. `rule` is reset before it is filled, so nothing of its earlier content survives a success.
std::optional<Refusal> NoDataRuleOf(const DensityRequest& request, const GeoReference& place, SampleType samples,
                                    BandNoData& rule, const std::function<void(const std::string&)>& note)
{
    std::optional<int32_t> noData;
    if (request.NoData == NoDataChoice::Value) {
        if (auto refusal = NoDataValueRefusal(request, samples))
            return refusal;
        noData = request.NoDataValue;
    } else if (request.NoData == NoDataChoice::Declared) {
        noData = DeclaredNoData(place, samples);
        if (noData && note)
            note(request.Input + " declares " + std::to_string(*noData) +
                 " as NoData: those cells are left out of the windows (" +
                 Say(request, JobOption::NoData, request.Spelling.None) + " counts them as " +
                 (samples == SampleType::UInt8 ? "a gray value" : "a sample") + ")");
    }
    rule = BandNoData{};
    rule.NoData = noData;
    // Left at the default, partial edges follow NoData: on when there is a NoData value, off when
    // there is none. An explicit choice wins in both cases.
    rule.PartialEdges = request.EdgeRule == Edges::Default ? noData.has_value() : request.EdgeRule == Edges::Partial;
    rule.MinValidPercent = request.MinValid;
    // With nothing to leave out, no output marker is set here, even if the request gives one;
    // OpenInput and PlanMemory deal with that case.
    if (!rule.Aware())
        return std::nullopt;
    // The narrowing to a byte relies on CheckBounds having held this value to 0..255. Without a
    // given value only bytes on the 0..255 scale are refused: percent shares stop at 100 and leave
    // bytes free, and float results mark NoData as NaN.
    if (request.NoDataOut)
        rule.OutputNoData = static_cast<uint8_t>(*request.NoDataOut);
    else if (request.Scale == ShareScale::Byte && request.Values == ValueType::Byte)
        return UsageError(
            "on the 0..255 scale every value is a possible share, so the NoData pixels need a value of "
            "their own: give " +
            Say(request, JobOption::NoDataOut, "V") + ", or " + Say(request, JobOption::NoData, request.Spelling.None) +
            " to count every cell");
    return std::nullopt;
}

// The form for 8-bit input. It asks the general rule with byte samples, so a NoData value from the
// request has passed the 0..255 check and survives the narrowing below. `rule` is left untouched
// on a refusal.
std::optional<Refusal> NoDataRuleOf(const DensityRequest& request, const GeoReference& place, NoDataRule& rule,
                                    const std::function<void(const std::string&)>& note)
{
    BandNoData bands;
    if (auto refusal = NoDataRuleOf(request, place, SampleType::UInt8, bands, note))
        return refusal;
    rule = NoDataRule{};
    if (bands.NoData)
        rule.NoData = static_cast<uint8_t>(*bands.NoData);
    rule.PartialEdges = bands.PartialEdges;
    rule.MinValidPercent = bands.MinValidPercent;
    rule.OutputNoData = bands.OutputNoData;
    return std::nullopt;
}

namespace {

// With `serves` telling whether a budget serves the window, the refusal of
// `budget`, naming the least budget that serves it.
template <class Serves>
Refusal BudgetRefusal(const DensityRequest& request, int64_t budget, const Serves& serves)
{
    // Doubles the budget until it serves. The bound of 2^50 bytes ends the search when no budget
    // would do.
    int64_t least = budget;
    while (least < (int64_t{1} << 50) && !serves(least))
        least *= 2;
    // Closes in from above with halving steps, keeping `least` at a budget that serves. For a 64
    // MB budget and a need of 100 MB, doubling reaches 128; the steps of 64 and 32 fail, 16, 8 and
    // 4 succeed and give 112, 104 and 100, and the smaller ones fail. This counts on a larger
    // budget never serving worse than a smaller one. The search ends at steps of 64 KB.
    for (int64_t step = least / 2; step >= (int64_t{64} << 10); step /= 2)
        if (serves(least - step))
            least -= step;
    // Rounds up, never down, so that the budget named is not below the one found: 100 MB and one
    // byte become 101 MB.
    least = (least + (int64_t{1} << 20) - 1) >> 20 << 20;  // whole MB, as one types it
    return FileError(request.Input + ": the window's lines do not fit in the memory budget of " + MemoryText(budget) +
                     ": " + std::to_string(least) + " bytes are needed; give " +
                     Say(request, JobOption::Memory, MemoryText(least)) + " or more");
}

}  // namespace

// Appends one window per choice, in request order, so the caller passes an empty vector. After a
// refusal the vector may hold the windows that came before the refused one.
std::optional<Refusal> WindowsInPixels(const DensityRequest& request, const GeoReference& place,
                                       const std::function<void(const std::string&)>& note,
                                       std::vector<DensityWindow>& windows)
{
    static const char* const what[] = {"range", "radius", "radius", "sigma"};
    for (const WindowChoice& choice : request.Windows) {
        const JobOption option = WindowOption(choice.Kind);
        const bool ring = choice.Kind == WindowKind::Ring;
        const std::string given =
            Say(request, option, (ring ? LengthText(choice.Inner) + ":" : std::string()) + LengthText(choice.Size));
        WindowChoice pixels = choice;
        // The grid is asked for only when a length has a unit, so an input without a usable map
        // grid still serves windows given in pixels.
        if (!choice.Size.InPixels() || (ring && !choice.Inner.InPixels())) {
            MapGrid grid;
            std::string why;
            if (!MapGridOf(place, grid, &why))
                return FileError(request.Input + ": " + given + ": " + why);
            // The inner radius of a ring may be 0 pixels: it is the centre cell.
            const auto convert = [&](const WindowLength& length, WindowLength& into, bool mayBeZero) {
                // A ring may mix units: a radius already in pixels keeps its value while the other
                // is converted.
                if (length.InPixels())
                    return true;
                double real = 0;
                int32_t whole = 0;
                // An inner radius of 0 skips WholePixelsOf and leaves `whole` at 0. The outer
                // radius, and the size of a square or circle, get no such exemption.
                const bool ok =
                    choice.Kind == WindowKind::Gaussian
                        ? LengthInPixels(length, grid, real, &why)
                        : (mayBeZero && length.Value == 0) || WholePixelsOf(length, grid, kMaxDiskRadius, whole, &why);
                into = WindowLength{choice.Kind == WindowKind::Gaussian ? real : whole, ""};
                return ok;
            };
            if (!convert(choice.Size, pixels.Size, false) || (ring && !convert(choice.Inner, pixels.Inner, true)))
                return FileError(request.Input + ": " + given + ": " + why);
            if (note) {
                std::string text = given + ": ";
                if (ring)
                    text += "radii " + LengthText(pixels.Inner) + " and " + LengthText(pixels.Size) + " pixels of " +
                            PixelSizeText(grid);
                else
                    text += LengthChoiceText(what[static_cast<int>(choice.Kind)], pixels.Size.Value, grid);
                note(text);
            }
        }
        // Typed and converted sizes both pass through PixelsOf, so the whole-number rule and the
        // filling of the window stay in one place.
        DensityWindow window;
        if (auto refusal = PixelsOf(request, pixels, window))
            return refusal;
        windows.push_back(window);
    }
    return std::nullopt;
}

// Returns a name for every band or none at all: with one window and unnamed classes the list is
// empty. Class 10 to 20 is "10-20" when named with a single window, and gains the window's text as
// soon as there are several.
std::vector<std::string> BandNamesOf(const DensityRequest& request, const std::vector<DensityBand>& bands,
                                     size_t windows)
{
    std::vector<std::string> names;
    for (const DensityBand& band : bands) {
        const std::string item = std::to_string(band.Min) + "-" + std::to_string(band.Max);
        if (windows > 1)
            names.push_back(item + ", " + WindowText(band.Window));
        else if (request.NamedClasses)
            names.push_back(item);
    }
    return names;
}

namespace {

// The input opened, its windows in pixels, the region placed on it, the NoData rule known.
std::optional<Refusal> OpenInput(DensityJob::State& job, const JobEvents& events)
{
    const DensityRequest& request = job.Request;
    const JobInput input{request.Input, request.Size, request.Band, request.AllowMosaic, true};
    // A region's output is checked once the region is known to lie in the image.
    if (auto refusal = OpenJobInput(input, request.Spelling, job.Reader, request.Part ? std::string() : request.Output))
        return refusal;
    std::vector<DensityWindow> windows;
    if (auto refusal = WindowsInPixels(request, job.Reader->Place(), events.Note, windows))
        return refusal;
    // The sample type is set before DensityBandsServed is asked, because the answer concerns these
    // bands on this type of input.
    job.Bands.Samples = job.Reader->Samples();
    job.Bands.Bands = BandsOf(request, windows);
    job.BandNames = BandNamesOf(request, job.Bands.Bands, windows.size());
    if (std::string why; !DensityBandsServed(job.Bands, &why))
        return FileError(request.Input + ": " + why);
    // All bands are computed from one crop, so the halo must suit the window that reaches
    // farthest.
    int64_t halo = 0;
    for (const DensityWindow& window : windows)
        halo = std::max(halo, WindowReach(window));
    const Region whole{0, 0, job.Reader->Lines(), job.Reader->Columns()};
    job.Target = whole;
    job.Crop = RegionCrop{whole, 0, 0};
    if (request.Part) {
        std::string why;
        // Comes before the cast of the region's columns to 32 bits: a region inside the image is
        // no wider than the image, so the cast loses nothing.
        if (!RegionInImage(*request.Part, whole.Lines, whole.Columns, &why))
            return FileError(request.Input + ": " + why);
        if (!OutputCanHold(request.Output, request.Part->Lines, static_cast<int32_t>(request.Part->Columns), &why))
            return FileError(why);
        // Target is what gets written, Crop what gets computed. The halo lets windows at the
        // region's border see the cells beyond it, and RegionWrite later passes on the target's
        // part alone.
        job.Target = *request.Part;
        job.Crop = CropFor(*request.Part, halo, whole.Lines, whole.Columns);
    }
    if (auto refusal = NoDataRuleOf(request, job.Reader->Place(), job.Bands.Samples, job.Bands.Rule, events.Note))
        return refusal;
    // Known once the input's own NoData is: a NoData left out marks its pixels in any output.
    if (!job.Bands.Rule.Aware() && request.NoDataOut && !job.Format->Georeferenced)
        return UsageError(Say(request, JobOption::NoDataOut) +
                          " needs a .tif output, or NoData left out of the windows (" +
                          Say(request, JobOption::NoData, "V") + ", " + Say(request, JobOption::Edges, "partial") +
                          "): only a GeoTIFF carries a NoData value");
    return std::nullopt;
}

// The output's layout and the budget shared out, or why the budget cannot serve the window.
std::optional<Refusal> PlanMemory(DensityJob::State& job, const JobEvents& events)
{
    const DensityRequest& request = job.Request;
    const BandNoData& rule = job.Bands.Rule;
    const std::optional<int32_t> outputNoData = ResultNoData(rule, request.NoDataOut);
    // The output takes its size and place from the target, not from the crop, so the halo never
    // reaches the file.
    job.Out = ResultOutput(request.Output, job.Target.Lines, static_cast<int32_t>(job.Target.Columns),
                           RegionPlace(job.Reader->Place(), job.Target), outputNoData);
    job.Out.Values = request.Values;
    // Float fractions mark their NoData as NaN.
    if (request.Values == ValueType::Float32 && job.Out.Place.NoData)
        job.Out.Place.NoData = std::numeric_limits<double>::quiet_NaN();
    job.Out.Compression = request.Compression.value_or("deflate");
    job.Out.CompressionLevel = request.CompressionLevel.value_or(0);
    job.Out.Overviews = request.Overviews;
    job.Out.Threads = request.Threads;
    job.Budget = request.MemoryBudget ? *request.MemoryBudget : DefaultMemoryBudget();
    const bool gdalInput = KindByName(request.Input) == RasterKind::Other;
    BudgetShares shares;
    std::string why;
    const int64_t held = job.Reader->HeldBytes();
    // Works on the job's own layout and thereby sets the writer's memory limit for Run; the trials
    // below use copies.
    if (!ShareBudget(job.Budget, gdalInput, held, job.Out, shares, request.Spelling, &why))
        return FileError(why);
    job.Options.MemoryBudget = shares.Strips;
    job.Options.Threads = request.Threads;
    job.Options.Cancel = events.Cancel;
    // With one file the band callbacks of StreamBands share an array of strips and a single
    // writer; with several files each callback has a writer to itself.
    job.Options.WritersApart = !job.OneFile;
    // The engine's memory is judged on the crop, halo included, because that is what it computes.
    const int64_t lines = job.Crop.Crop.Lines;
    const auto columns = static_cast<int32_t>(job.Crop.Crop.Columns);
    // A window the budget cannot serve is refused before any file is touched,
    // with the least budget that serves it, the writer's and reader's shares included.
    const auto servesOn = [&](int64_t total, int threads) {
        // ShareBudget changes the layout it is given, so each trial works on a copy. Null is
        // passed for the reasons, as only the yes or no matters here.
        StripOutput trial = job.Out;
        BudgetShares split;
        return ShareBudget(total, gdalInput, held, trial, split, request.Spelling, nullptr) &&
               StripLinesFor(split.Strips, lines, columns, job.Bands, threads, nullptr) > 0;
    };
    // An image without lines or columns skips the trial, as it has no strips to fit.
    if (lines > 0 && columns > 0 && !servesOn(job.Budget, request.Threads)) {
        // Each worker holds lines of its own: where the threads were not given,
        // fewer of them serve a small budget that all the cores would not.
        int threads = request.Threads == 0 ? CoreCount() / 2 : 0;
        // On 16 cores the counts tried are 8, 4, 2 and 1, and the first that fits is kept. When
        // the request fixed the number of threads, `threads` starts at 0, so the loop is skipped
        // and the refusal follows at once.
        while (threads >= 1 && !servesOn(job.Budget, threads))
            threads /= 2;
        // The budget to suggest is worked out for the threads the request gave, or for a single
        // one when it left the choice open: the least that could work.
        if (threads < 1)
            return BudgetRefusal(request, job.Budget,
                                 [&](int64_t total) { return servesOn(total, std::max(request.Threads, 1)); });
        job.Options.Threads = threads;
    }
    // Applied once the plan is accepted, so that a refused request leaves the block cache's limit
    // alone.
    if (shares.BlockCache > 0)
        LimitBlockCache(shares.BlockCache);
    return std::nullopt;
}

}  // namespace

DensityJob::DensityJob(std::unique_ptr<State> state) : state_(std::move(state)) {}
DensityJob::~DensityJob() = default;

int64_t DensityJob::Budget() const { return state_->Budget; }

// The outputs in band order, then the style's file if there is one.
std::vector<std::string> DensityJob::Files() const
{
    std::vector<std::string> files = state_->Outputs;
    if (!state_->StyleName.empty())
        files.push_back(state_->StyleName);
    return files;
}

// `job` is assigned only after every step has succeeded. On a refusal the caller's pointer keeps
// its value, and the state is released together with any reader it had opened.
std::optional<Refusal> DensityJob::Plan(const DensityRequest& request, const JobEvents& events,
                                        std::unique_ptr<DensityJob>& job)
{
    auto state = std::make_unique<State>();
    state->Request = request;
    if (auto refusal = CheckRequest(*state))
        return refusal;
    if (auto refusal = OpenInput(*state, events))
        return refusal;
    if (auto refusal = PlanMemory(*state, events))
        return refusal;
    job.reset(new DensityJob(std::move(state)));
    return std::nullopt;
}

namespace {

// The failure of a step: stopped when the caller asked the work to stop, else
// the step's reason.
Refusal Failed(const JobEvents& events, std::string message, const std::string& reason)
{
    // The engine reports a cancel as a plain failure, so the flag decides which kind of refusal
    // the caller sees.
    if (events.Cancel && events.Cancel->load())
        return StoppedWork();
    return CoreRefusal(std::move(message), reason);
}

// The palette's pass: the colour table holds a colour for each value that
// occurs, and a bitmap's or a PNG's table comes before its pixels, so a first
// pass finds the values. `loaded` gets the palette's classes, `colours` the
// file's palette.
std::optional<Refusal> ColourPass(DensityJob::State& job, const JobEvents& events, ColorTable& loaded, Palette& colours)
{
    const DensityRequest& request = job.Request;
    std::array<bool, 256> seen{};
    const Region& target = job.Target;
    // Counts values over the target's width because RegionWrite hands on the region's cells;
    // values computed only in the halo do not enter the palette.
    const auto note = [&seen, &target](const uint8_t* strip, int64_t count, std::string*) {
        NoteOccurringValues(strip, count * target.Columns, seen);
        return true;
    };
    std::string why;
    // A single write callback is enough: CheckDensityParameters allows a palette for one band
    // only.
    if (!StreamDensityBands(job.Crop.Crop.Lines, static_cast<int32_t>(job.Crop.Crop.Columns), job.Bands, job.Options,
                            CropRead(*job.Reader, job.Crop.Crop), {RegionWrite(job.Crop, target, note)}, &why))
        return Failed(events, request.Input + ": " + why, why);
    if (!PaletteColours(*request.Palette, request.Scale, request.Smooth, seen, loaded, colours, &why))
        return Failed(events, request.Input + ": " + why, why);
    return std::nullopt;
}

// Every band computed and handed to its writer; the bands of one GeoTIFF
// are written together, once the strip's last band is done.
std::optional<Refusal> StreamBands(DensityJob::State& job, const JobEvents& events,
                                   std::vector<std::unique_ptr<StripWriter>>& writers)
{
    const DensityRequest& request = job.Request;
    const size_t bands = job.Bands.Bands.size();
    std::string why;
    // Lines without samples are written all at once: the engine has none to give.
    if (job.Crop.Crop.Columns == 0) {
        for (auto& writer : writers)
            if (!writer->Write(nullptr, job.Target.Lines, &why))
                return Failed(events, why, why);
        return std::nullopt;
    }
    std::vector<const uint8_t*> strips(bands);
    std::vector<StripWrite> writes;
    const int64_t bytes = ValueBytes(request.Values);
    // For one file, each band's callback stores its strip and the last one writes them all: with 3
    // bands, callbacks 0 and 1 just return true and callback 2 calls WriteBands. This needs the
    // callbacks of a strip to come in band order and the earlier strips to stay valid until the
    // last. `c` is captured by value, since the loop variable is gone when the engine calls.
    for (size_t c = 0; c < bands; ++c)
        writes.push_back(RegionWrite(
            job.Crop, job.Target,
            [&, c](const uint8_t* strip, int64_t count, std::string* w) {
                if (!job.OneFile)
                    return writers[c]->Write(strip, count, w);
                strips[c] = strip;
                return c + 1 < bands || writers[0]->WriteBands(strips.data(), count, w);
            },
            bytes));
    // A message that already names the output is kept as it is; any other gets the input's name in
    // front, so a write failure is not blamed on the input.
    if (!StreamDensityBands(job.Crop.Crop.Lines, static_cast<int32_t>(job.Crop.Crop.Columns), job.Bands, job.Options,
                            CropRead(*job.Reader, job.Crop.Crop), writes, &why))
        return Failed(events, why.find(request.Output) != std::string::npos ? why : request.Input + ": " + why, why);
    return std::nullopt;
}

}  // namespace

std::optional<Refusal> DensityJob::Run(const JobEvents& events)
{
    State& job = *state_;
    const DensityRequest& request = job.Request;
    const int64_t lines = job.Crop.Crop.Lines;
    const int passes = request.Palette ? 2 : 1;
    int64_t linesBefore = 0;
    job.Options.Cancel = events.Cancel;
    // Set anew in each Run, because it refers to locals of this call. `linesBefore` is captured by
    // reference, so raising it after the palette pass moves the count on: with 1000 lines and a
    // palette, the second pass reports from 1000 up to 2000 of 2000. Lines are those of the crop.
    job.Options.Progress = [&](int64_t written, int64_t) {
        if (events.Progress)
            events.Progress(linesBefore + written, passes * lines);
    };
    const ShareScale scale = job.Request.Scale;
    ColorTable loaded;  // the palette's classes
    Palette colours;
    // The palette pass must finish before the writers are opened, because the colour table is part
    // of the layout they are created from.
    if (request.Palette) {
        if (auto refusal = ColourPass(job, events, loaded, colours))
            return refusal;
        linesBefore = lines;
        ColourResult(job.Out, loaded, scale, colours, job.BandNames);
    } else {
        NameBands(job.Out, job.OneFile ? static_cast<int>(job.Bands.Bands.size()) : 1, job.BandNames);
    }
    std::string why;
    std::vector<std::unique_ptr<StripWriter>> writers;
    // All writers are opened before the bands are computed, so an output that cannot be opened
    // ends the run before that work. They share one layout, in which only the path changes.
    for (const std::string& name : job.Outputs) {
        job.Out.Path = name;
        writers.push_back(OpenStripWriter(job.Out, &why));
        if (!writers.back())
            return Failed(events, WriteErrorText(name, why), why);
    }
    if (auto refusal = StreamBands(job, events, writers))
        return refusal;
    // Putting the files in place is the one step a stop does not interrupt:
    // past this point the files are replaced, or stay as they were.
    if ((events.Cancel && events.Cancel->load()) || (events.BeginCommit && !events.BeginCommit()))
        return StoppedWork();
    for (size_t k = 0; k < writers.size(); ++k)
        if (!writers[k]->Commit(&why))
            return Failed(events, WriteErrorText(job.Outputs[k], why), why);
    if (request.Style) {
        const std::string style = QgisClassedStyle(loaded, scale, colours);
        AtomicFile qml(job.StyleName);
        if (!qml.Open() || !qml.Write(style.data(), style.size()) || !qml.Commit())
            return Failed(events, WriteErrorText(job.StyleName, qml.Error()), qml.Error());
    }
    // Given only after the outputs are in place, and only when the input has a transform or a
    // reference system to lose.
    if (!job.Format->Georeferenced && (job.Out.Place.Transform || !job.Out.Place.ReferenceSystem.empty()) &&
        events.Note)
        events.Note(request.Output +
                    " carries no georeferencing, so the input's map grid is lost; write a .tif "
                    "output to keep it");
    return std::nullopt;
}

// Plans and runs in one call, for callers that need neither the file list nor the budget in
// between.
std::optional<Refusal> RunDensityJob(const DensityRequest& request, const JobEvents& events)
{
    std::unique_ptr<DensityJob> job;
    if (auto refusal = DensityJob::Plan(request, events, job))
        return refusal;
    return job->Run(events);
}

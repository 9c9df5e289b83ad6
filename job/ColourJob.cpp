/*
 * Makes a coloured copy of a density map held in a file. The request is checked before the input
 * is opened, then one reader serves two passes: the first marks which byte values occur, a palette
 * is built from those marks, and the second hands the pixels unchanged to a writer that already
 * has the colour table. The cancel flag is polled before each strip and again before the commit.
 * The optional style is built from the same classes and colours as the map.
 */
#include "job/ColourJob.h"

#include <algorithm>
#include <array>
#include <vector>

#include "color/Coloring.h"
#include "color/Legend.h"
#include "job/JobInput.h"
#include "job/OutputFiles.h"
#include "job/ResultFile.h"
#include "job/TreatmentRule.h"
#include "raster/AtomicFile.h"
#include "raster/Refuse.h"

namespace {

std::string Say(const ColourRequest& request, JobOption option, const std::string& value = {})
{
    return request.Spelling.Name(option, value);
}

// When no refusal is returned, `format` is non-null. It is looked up before the checks on colours,
// style and compression, since each of them reads it.
std::optional<Refusal> CheckColourRequest(const ColourRequest& request, const OutputFormat*& format)
{
    if (request.Palette < 1 || request.Palette > kPaletteNumbers)
        return UsageError(Say(request, JobOption::Palette) + ": " + std::to_string(request.Palette) +
                          " is out of range: give a number from 1 to " + std::to_string(kPaletteNumbers));
    // Band 0 passes although the message starts at 1: it is the default, for a request that names
    // no band.
    if (request.Band < 0)
        return UsageError(Say(request, JobOption::Band) + ": " + std::to_string(request.Band) +
                          " is out of range: give a number from 1 to " + std::to_string(INT32_MAX));
    format = OutputFormatOf(request.Output);
    if (!format)
        return UsageError("the output must be " + OutputNamesText() + ", not '" + request.Output + "'");
    if (!format->Colours)
        return UsageError("a coloured map needs a .bmp, .tif or .png output: a raw file carries no colours");
    if (request.Style && format->Kind != OutputKind::GeoTiff)
        return UsageError(Say(request, JobOption::Style) +
                          " needs a .tif output: the style gives the GeoTIFF's colours to QGIS");
    if (request.Compression && !format->Compressed)
        return UsageError(Say(request, JobOption::Compress) + " applies to a .tif output only");
    // An empty answer from GdalCompression marks a name that is not among the accepted ones.
    if (request.Compression && GdalCompression(*request.Compression).empty())
        return UsageError(Say(request, JobOption::Compress) + ": give " + GeoTiffCompressionsText() + ", not '" +
                          *request.Compression + "'");
    return CompressionLevelRefusal(request.Spelling, *format, request.Compression, request.CompressionLevel,
                                   request.Overviews);
}

// Reads the whole input a few MB at a time, handing each strip to `take`.
template <class Take>
bool ReadStrips(StripReader& reader, const JobEvents& events, int64_t done, int64_t total, const Take& take,
                std::string* why)
{
    // At least 1, so that the division below has a divisor when the image has no columns.
    const int64_t columns = std::max(reader.Columns(), 1);
    // Strips hold about 4 MB, but never fewer lines than a block of the reader. With 10000
    // columns, 4194304 / 10000 gives 419 lines; blocks of 512 lines raise that to 512. A row wider
    // than 4 MB makes the quotient 0, and the floor of 1 keeps the loop moving.
    const int64_t step = std::max<int64_t>(std::max<int64_t>(1, reader.BlockLines()), (int64_t{4} << 20) / columns);
    std::vector<uint8_t> strip;
    for (int64_t line = 0; line < reader.Lines(); line += step) {
        if (events.Cancel && events.Cancel->load())
            return Refuse(why, "The treatment was cancelled.");
        const int64_t count = std::min(step, reader.Lines() - line);
        strip.resize(static_cast<size_t>(count * reader.Columns()));
        if (!reader.Read(line, count, strip.data(), why) || !take(strip.data(), count, why))
            return false;
        // `done` shifts the count of a later pass: for 1000 lines the first pass reports up to
        // 1000 of 2000, the second goes on from there.
        if (events.Progress)
            events.Progress(done + line + count, total);
    }
    return true;
}

}  // namespace

std::optional<Refusal> RunColourJob(const ColourRequest& request, const JobEvents& events)
{
    const OutputFormat* format = nullptr;
    if (auto refusal = CheckColourRequest(request, format))
        return refusal;
    JobOutputs names;
    const bool descriptor = KindByName(request.Input) == RasterKind::Raw;
    if (auto refusal = NameJobOutputs(request.Output, *format, 1, request.Style, request.Input, descriptor, names))
        return refusal;
    std::unique_ptr<StripReader> reader;
    const JobInput input{request.Input, std::nullopt, request.Band, request.AllowMosaic};
    if (auto refusal = OpenJobInput(input, request.Spelling, reader, request.Output))
        return refusal;
    // A cancel seen inside ReadStrips comes back as an ordinary failure, so the flag is read again
    // here to report stopped work instead of an error.
    const auto stopped = [&](const std::string& message, const std::string& why) -> Refusal {
        if (events.Cancel && events.Cancel->load())
            return StoppedWork();
        return CoreRefusal(message, why);
    };
    const int64_t lines = reader->Lines();
    std::string why;
    std::array<bool, 256> seen{};
    // The callback cannot fail, so a false result comes from the reader or from a cancel.
    if (!ReadStrips(
            *reader, events, 0, 2 * lines,
            [&](const uint8_t* strip, int64_t count, std::string*) {
                NoteOccurringValues(strip, count * reader->Columns(), seen);
                return true;
            },
            &why))
        return stopped(request.Input + ": " + why, why);
    ColorTable classes;
    Palette colours;
    if (!PaletteColours(request.Palette, request.Scale, request.Smooth, seen, classes, colours, &why))
        return stopped(request.Input + ": " + why, why);
    const std::optional<uint8_t> noData = GrayNoData(reader->Place());
    StripOutput out = ResultOutput(request.Output, lines, reader->Columns(), reader->Place(),
                                   noData ? std::optional<int32_t>(*noData) : std::nullopt);
    out.Compression = request.Compression.value_or("deflate");
    out.CompressionLevel = request.CompressionLevel.value_or(0);
    out.Overviews = request.Overviews;
    out.Threads = request.Threads;
    // The colours go into `out` before the writer is opened, because the writer is created from
    // the layout as it stands then.
    ColourResult(out, classes, request.Scale, colours, {});
    std::unique_ptr<StripWriter> writer = OpenStripWriter(out, &why);
    if (!writer)
        return stopped(WriteErrorText(request.Output, why), why);
    if (!ReadStrips(
            *reader, events, lines, 2 * lines,
            [&](const uint8_t* strip, int64_t count, std::string* w) { return writer->Write(strip, count, w); }, &why))
        return stopped(WriteErrorText(request.Output, why), why);
    // BeginCommit is asked only when no cancel is pending; if it answers false, the writer is
    // dropped without a Commit.
    if ((events.Cancel && events.Cancel->load()) || (events.BeginCommit && !events.BeginCommit()))
        return StoppedWork();
    if (!writer->Commit(&why))
        return stopped(WriteErrorText(request.Output, why), why);
    if (request.Style) {
        const std::string style = QgisClassedStyle(classes, request.Scale, colours);
        AtomicFile qml(names.Style);
        if (!qml.Open() || !qml.Write(style.data(), style.size()) || !qml.Commit())
            return stopped(WriteErrorText(names.Style, qml.Error()), qml.Error());
    }
    return std::nullopt;
}

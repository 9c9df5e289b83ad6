/*
 * Opens a job's input as a reader of strips, or words the refusal in the option names of the
 * calling front end. Options that do not suit the kind of file, as its name tells it, are refused
 * before the opener is called. What the opener reports is then sorted into usage, file and memory
 * refusals.
 */
#include "job/JobInput.h"

#include <climits>

#include "raster/StripWriter.h"

std::string ForeignInputError(const std::string& path, const std::string& why, const OptionSpelling& spelling)
{
    // The hint is added only when the reason equals kMosaicNotAllowed, so that constant must reach
    // here unchanged.
    return path + ": " + why +
           (why == kMosaicNotAllowed ? "; give " + spelling.Name(JobOption::AllowVrt, "") + " to open it" : "");
}

namespace {

std::string SizeUsage(const JobInput& input, const OptionSpelling& spelling)
{
    // Without a size the message quotes an empty text.
    const std::string given =
        input.Size ? std::to_string(input.Size->Lines) + "x" + std::to_string(input.Size->Columns) : std::string();
    return spelling.Name(JobOption::Size, "") + " must be LINESxCOLUMNS, each from 0 to " + std::to_string(INT32_MAX) +
           ", not '" + given + "'";
}

// What a job says of an input the opener did not open.
Refusal OpenFailure(const JobInput& input, const OptionSpelling& spelling, const OpenOutcome& opened)
{
    const std::string& path = input.Path;
    // The status is looked at first: a missing size or band is answered by naming the option to
    // give. Other failures go on to the refusal's own reason below.
    switch (opened.Status) {
    case OpenStatus::NeedsSize:
        return FileError(opened.Reason + "; give the size with " + spelling.Name(JobOption::Size, "LINESxCOLUMNS"));
    case OpenStatus::NeedsBand:
        return FileError(path + ": " + opened.Reason + " with " + spelling.Name(JobOption::Band, "N") + " (1 to " +
                         std::to_string(opened.Header.Bands.size()) + ")");
    case OpenStatus::Opened:
    case OpenStatus::Refused:
        break;
    }
    switch (opened.Refusal) {
    case OpenRefusal::SizeNotUsable:
        return UsageError(SizeUsage(input, spelling));
    case OpenRefusal::NotEightBit:
        return FileError(path + ": " + kNot8BitBitmap);
    // These reasons are passed on without the path in front, unlike the general case at the end.
    case OpenRefusal::InvalidDescriptor:
    case OpenRefusal::SizeChecked:
        return FileError(opened.Reason);
    case OpenRefusal::ReadFailed:
        if (opened.Kind == RasterKind::Raw)  // the raw reader's reasons name the file
            return FileError(opened.Reason);
        if (opened.Kind == RasterKind::Other)
            return FileError(ForeignInputError(path, opened.Reason, spelling));
        // The remaining kind takes the general message, path first.
        break;
    case OpenRefusal::NoMemory:
        return {RefusalKind::Memory, path + ": " + opened.Reason};
    case OpenRefusal::None:
    case OpenRefusal::BandRefused:
        break;
    }
    return FileError(path + ": " + opened.Reason);
}

}  // namespace

// `reader` is set only on success and left as it was on a refusal. An empty `output` means that no
// output limits the size.
std::optional<Refusal> OpenJobInput(const JobInput& input, const OptionSpelling& spelling,
                                    std::unique_ptr<StripReader>& reader, const std::string& output)
{
    const RasterKind kind = KindByName(input.Path);
    if (kind != RasterKind::Raw && input.Size)
        return UsageError(spelling.Name(JobOption::Size, "") +
                          " applies to a .raw input only; bitmaps and other images carry their size");
    // Band 0 stands for no choice, so even an explicit band 1 is refused for a .raw or .bmp input.
    if (kind != RasterKind::Other && input.Band != 0)
        return UsageError(spelling.Name(JobOption::Band, "") +
                          " applies to images of several bands; a .raw or .bmp input has one");
    OpenRequest request;
    request.AnySize = true;
    request.Path = input.Path;
    request.Size = input.Size;
    request.Band = input.Band;
    request.AllowMosaic = input.AllowMosaic;
    request.SixteenBit = input.SixteenBit;
    if (!output.empty())
        request.CheckSize = [&output](int32_t lines, int32_t columns, std::string* why) {
            return OutputCanHold(output, lines, columns, why);
        };
    OpenedStrips opened = OpenStrips(request);
    if (opened.Status != OpenStatus::Opened)
        return OpenFailure(input, spelling, opened);
    reader = std::move(opened.Reader);
    return std::nullopt;
}

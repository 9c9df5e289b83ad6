// The input and output files of the subcommands.

#include "cli/Files.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

#include "raster/OpenRaster.h"
#include "raster/StripWriter.h"

namespace cli {

namespace {

// Turns file names and option texts into a request for the raster opener, and the opener's
// refusals into messages that name the option to change. OpenInputStrips is the path through it:
// RequestOf checks the options against the format and parses the size, OpenStrips does the
// opening, and OpenFailure words what went wrong. Extensions alone decide the formats here; no
// file content is looked at for that.
std::string Extension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

OutputKind OutputKindOf(const std::string& path)
{
    const std::string ext = Extension(path);
    if (ext == ".raw")
        return OutputKind::Raw;
    if (ext == ".bmp")
        return OutputKind::Bmp;
    if (ext == ".tif" || ext == ".tiff")
        return OutputKind::GeoTiff;
    if (ext == ".png")
        return OutputKind::Png;
    return OutputKind::Unknown;
}

// Leaves the naming rule to KindByName and folds each kind but raw and bitmap into Other, the one
// format for which RequestOf accepts --band.
Format FormatOf(const std::string& path)
{
    switch (KindByName(path)) {
    case RasterKind::Raw:
        return Format::Raw;
    case RasterKind::Bitmap:
        return Format::Bmp;
    default:
        return Format::Other;
    }
}

namespace {

// "LINESxCOLUMNS", both decimal, not negative and at most INT32_MAX; whether
// an image may have that many samples is the opener's rule.
std::optional<RasterSize> ParseSize(const std::string& text)
{
    const size_t x = text.find_first_of("xX");
    // Both sides of the first x must hold text. A second x ends up in the columns part and fails
    // the digit test there, as in "10x20x3".
    if (x == std::string::npos || x == 0 || x + 1 == text.size())
        return std::nullopt;
    auto number = [](const std::string& s) -> std::optional<int64_t> {
        // INT32_MAX has ten digits, so a longer text is refused before the conversion; ten digits
        // always fit std::stoll, which therefore cannot throw here. Leading zeros count towards
        // the ten.
        if (s.empty() || s.size() > 10 ||
            !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        return std::stoll(s);
    };
    const auto lines = number(text.substr(0, x));
    const auto columns = number(text.substr(x + 1));
    // Ten digits can still pass INT32_MAX, as 9999999999 does, so the values are compared as
    // 64-bit numbers before the casts narrow them.
    if (!lines || !columns || *lines > INT32_MAX || *columns > INT32_MAX)
        return std::nullopt;
    return RasterSize{static_cast<int32_t>(*lines), static_cast<int32_t>(*columns)};
}

// The usage error of a --size the input cannot take. Read by strips, an image
// of any number of samples is served.
Failure SizeUsage(const std::string& sizeText)
{
    return Usage("--size must be LINESxCOLUMNS, each from 0 to " + std::to_string(INT32_MAX) + ", not '" + sizeText +
                 "'");
}

}  // namespace

std::string ForeignInputError(const std::string& path, const std::string& why)
{
    return path + ": " + why + (why == kMosaicNotAllowed ? "; give --allow-vrt to open it" : "");
}

namespace {

// The request of an input from the options, or the usage error they make.
std::optional<Failure> RequestOf(const std::string& path, const std::string& sizeText,
                                 const std::optional<int32_t>& bandOption, bool allowMosaic, OpenRequest& request)
{
    const Format format = FormatOf(path);
    if (format != Format::Raw && !sizeText.empty())
        return Usage("--size applies to a .raw input only; bitmaps and other images carry their size");
    if (format != Format::Other && bandOption)
        return Usage("--band applies to images of several bands; a .raw or .bmp input has one");
    request.Path = path;
    // An empty text leaves Size unset, which is how the opener learns that no size was given.
    if (!sizeText.empty()) {
        request.Size = ParseSize(sizeText);
        if (!request.Size)
            return SizeUsage(sizeText);
    }
    // 0 stands for no band chosen; the bands themselves count from 1.
    request.Band = bandOption.value_or(0);
    request.AllowMosaic = allowMosaic;
    return std::nullopt;
}

// What the batch tool says of an input the opener did not open.
Failure OpenFailure(const std::string& path, const std::string& sizeText, const OpenOutcome& opened)
{
    // The status is settled first, since a missing size or band is answered with the option that
    // supplies it. A refusal leaves this switch and is worded by its reason in the next one.
    switch (opened.Status) {
    case OpenStatus::NeedsSize:
        return FileError(opened.Reason + "; give the size with --size LINESxCOLUMNS");
    case OpenStatus::NeedsBand:
        return FileError(path + ": " + opened.Reason + " with --band N (1 to " +
                         std::to_string(opened.Header.Bands.size()) + ")");
    case OpenStatus::Opened:
    case OpenStatus::Refused:
        break;
    }
    switch (opened.Refusal) {
    case OpenRefusal::SizeNotUsable:
        return SizeUsage(sizeText);
    case OpenRefusal::NotEightBit:
        return FileError(path + ": " + kNot8BitBitmap);
    case OpenRefusal::InvalidDescriptor:
    case OpenRefusal::SizeChecked:
        return FileError(opened.Reason);
    case OpenRefusal::ReadFailed:
        if (opened.Kind == RasterKind::Raw)  // the raw reader's reasons name the file
            return FileError(opened.Reason);
        if (opened.Kind == RasterKind::Other)
            return FileError(ForeignInputError(path, opened.Reason));
        // A bitmap's read failure leaves the switch for the general message, which puts the path
        // before the reason.
        break;
    case OpenRefusal::None:
    case OpenRefusal::BandRefused:
    case OpenRefusal::NoMemory:
        break;
    }
    return FileError(path + ": " + opened.Reason);
}

}  // namespace

std::optional<Failure> OpenInputStrips(const std::string& path, const std::string& sizeText,
                                       const std::optional<int32_t>& bandOption, bool allowMosaic,
                                       std::unique_ptr<StripReader>& reader, const std::string& output)
{
    OpenRequest request;
    request.AnySize = true;
    if (auto failure = RequestOf(path, sizeText, bandOption, allowMosaic, request))
        return failure;
    // The lambda holds output by reference, which is sound as long as the request is used only
    // within this call. Without an output name no check is set.
    if (!output.empty())
        request.CheckSize = [&output](int32_t lines, int32_t columns) {
            return OutputSizeRefusal(output, lines, columns);
        };
    OpenedStrips opened = OpenStrips(request);
    if (opened.Status != OpenStatus::Opened)
        return OpenFailure(path, sizeText, opened);
    // The caller's reader is replaced only on success; each failure above returns with it
    // untouched.
    reader = std::move(opened.Reader);
    return std::nullopt;
}

Failure WriteError(const std::string& path, const std::string& why)
{
    // A reason that already contains the path is passed on as it is, so the file is not named
    // twice.
    return FileError(why.find(path) == std::string::npos ? path + ": " + why : why);
}

}  // namespace cli

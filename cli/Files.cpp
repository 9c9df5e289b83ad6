// The input and output files of the subcommands.

#include "cli/Files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "cli/Interrupt.h"
#include "color/ColorTable.h"
#include "raster/FileNames.h"
#include "raster/Image_Tools.h"
#include "raster/RawImage.h"

namespace cli {

namespace {

std::string Extension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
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

Format FormatOf(const std::string& path)
{
    switch (OutputKindOf(path)) {
    case OutputKind::Raw:
        return Format::Raw;
    case OutputKind::Bmp:
        return Format::Bmp;
    default:
        return Format::Other;
    }
}

namespace {

struct Size {
    int32_t Lines = 0;
    int32_t Columns = 0;
};

// "LINESxCOLUMNS", both decimal and not negative, at most kMaxImageSamples samples.
std::optional<Size> ParseSize(const std::string& text)
{
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 == text.size())
        return std::nullopt;
    auto number = [](const std::string& s) -> std::optional<int64_t> {
        if (s.empty() || s.size() > 10 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        return std::stoll(s);
    };
    const auto lines = number(text.substr(0, x));
    const auto columns = number(text.substr(x + 1));
    if (!lines || !columns || *lines > INT32_MAX || *columns > INT32_MAX || *lines * *columns > kMaxImageSamples)
        return std::nullopt;
    return Size{static_cast<int32_t>(*lines), static_cast<int32_t>(*columns)};
}

// The PNG library refuses wider or taller images.
constexpr int32_t kMaxPngSide = 1000000;

std::optional<Failure> CheckOutputSize(const std::string& path, int32_t lines, int32_t columns)
{
    const std::string size = std::to_string(lines) + (lines == 1 ? " line of " : " lines of ") +
                             std::to_string(columns) + (columns == 1 ? " column" : " columns");
    const OutputKind kind = OutputKindOf(path);
    switch (kind) {
    case OutputKind::Bmp:
        if (BmpCanHold(columns, lines, 0))
            return std::nullopt;
        return FileError(path + ": a bitmap cannot hold " + size +
                         " (its file size stops at 4294967295 bytes); write a .raw output instead");
    case OutputKind::GeoTiff:
    case OutputKind::Png: {
        const bool tiff = kind == OutputKind::GeoTiff;
        if (lines == 0 || columns == 0)
            return FileError(path + ": " + (tiff ? "a GeoTIFF" : "a PNG") + " cannot hold an image without pixels (" +
                             size + "); write a .raw output instead");
        if (!tiff && (lines > kMaxPngSide || columns > kMaxPngSide))
            return FileError(path + ": a PNG cannot hold " + size + " (it may have at most " +
                             std::to_string(kMaxPngSide) + " lines and as many columns); write a .tif output instead");
        return std::nullopt;
    }
    case OutputKind::Raw:
    case OutputKind::Unknown:
        break;
    }
    return std::nullopt;
}

// A .raw or .bmp input, read by the program's own readers.
std::optional<Failure> ReadOwnFormat(Format format, const std::string& path, const std::string& sizeText, Raster& image,
                                     const std::string& output)
{
    if (format == Format::Raw) {
        Size size;
        if (!sizeText.empty()) {
            const auto parsed = ParseSize(sizeText);
            if (!parsed)
                return Usage("--size must be LINESxCOLUMNS with at most " + std::to_string(kMaxImageSamples) +
                             " samples, not '" + sizeText + "'");
            size = *parsed;
        } else {
            const std::string descriptor = ChangeFileExt(path, ".txt");
            std::string why;
            const DescriptorStatus status = ReadDescriptor(descriptor, size.Lines, size.Columns, &why);
            if (status == DescriptorStatus::Missing)
                return FileError(why + "; give the size with --size LINESxCOLUMNS");
            if (status == DescriptorStatus::Invalid)
                return FileError(why);
        }
        if (auto failure = CheckOutputSize(output, size.Lines, size.Columns))
            return failure;
        image = AllocateRaster(size.Columns, size.Lines);
        if (!image)
            return FileError(path + ": not enough memory for an image of " + std::to_string(size.Lines) + " x " +
                             std::to_string(size.Columns));
        std::string why;
        if (!ReadRaw(path, image, &why))
            return FileError(why);
        return std::nullopt;
    }
    // The header first: a 24-bit file or an output too small for the size is
    // refused before any pixel is read.
    int32_t width = 0, height = 0;
    int bits = 0;
    std::string why;
    if (!ReadBmpHeader(path, width, height, bits, &why))
        return FileError(path + ": " + why);
    if (bits != 8)
        return FileError(path + ": " + kNot8BitBitmap);
    if (auto failure = CheckOutputSize(output, height, width))
        return failure;
    image = ReadBmp(path, width, height, &why);
    if (!image)
        return FileError(path + ": " + why);
    if (image.Columns() != width) {  // the file changed since its header was read
        image = Raster();
        return FileError(path + ": " + kNot8BitBitmap);
    }
    return std::nullopt;
}

}  // namespace

std::string ForeignInputError(const std::string& path, const std::string& why)
{
    return path + ": " + why + (why == kMosaicNotAllowed ? "; give --allow-vrt to open it" : "");
}

std::optional<Failure> ReadInput(const std::string& path, const std::string& sizeText,
                                 const std::optional<int32_t>& bandOption, Raster& image, GeoReference& place,
                                 const std::string& output, bool allowMosaic)
{
    place = {};
    const Format format = FormatOf(path);
    if (format != Format::Raw && !sizeText.empty())
        return Usage("--size applies to a .raw input only; bitmaps and other images carry their size");
    if (format != Format::Other && bandOption)
        return Usage("--band applies to images of several bands; a .raw or .bmp input has one");
    if (format != Format::Other)
        return ReadOwnFormat(format, path, sizeText, image, output);
    const int32_t band = bandOption.value_or(0);
    ForeignHeader header;
    std::string why;
    if (!ReadForeignHeader(path, header, &why, allowMosaic))
        return FileError(ForeignInputError(path, why));
    if (std::string refusal = ForeignRefusal(header, band); !refusal.empty()) {
        if (band == 0 && header.Bands.size() > 1)
            refusal += " with --band N (1 to " + std::to_string(header.Bands.size()) + ")";
        return FileError(path + ": " + refusal);
    }
    if (auto failure = CheckOutputSize(output, header.Lines, header.Columns))
        return failure;
    image = ReadForeignRaster(path, band, place, &why, allowMosaic);
    if (!image)
        return FileError(ForeignInputError(path, why));
    return std::nullopt;
}

namespace {

// The writers' reasons mostly name the file already.
Failure WriteError(const std::string& path, const std::string& why)
{
    return FileError(why.find(path) == std::string::npos ? path + ": " + why : why);
}

}  // namespace

std::optional<Failure> WriteOutput(const std::string& path, const Raster& result, const ColorTable* palette,
                                   const GeoReference& place)
{
    if (!BeginWriting())
        return Interruption(InterruptSignal());
    const int32_t lines = result.Lines(), columns = result.Columns();
    std::string why;
    switch (OutputKindOf(path)) {
    case OutputKind::Bmp:
        if (WriteBmp(path, result, columns, lines, 0, palette ? *palette : GrayRampColorTable(), &why) != 0)
            return WriteError(path, why);
        return std::nullopt;
    case OutputKind::GeoTiff:
        if (!WriteGeoTiff(path, result, place, palette, &why))
            return WriteError(path, why);
        return std::nullopt;
    case OutputKind::Png:
        if (!WritePng(path, result, palette, &why))
            return WriteError(path, why);
        return std::nullopt;
    case OutputKind::Raw:
    case OutputKind::Unknown:
        break;
    }
    if (WriteRawPair(path, ChangeFileExt(path, ".txt"), result, lines, columns, &why) != 0)
        return FileError(why);
    return std::nullopt;
}

}  // namespace cli

// The input and output files of the subcommands.

#include "cli/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/Interrupt.h"
#include "color/ColorTable.h"
#include "raster/FileNames.h"
#include "raster/Image_Tools.h"
#include "raster/RawImage.h"

namespace cli {

Format FormatOf(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".raw")
        return Format::Raw;
    if (ext == ".bmp")
        return Format::Bmp;
    return Format::Other;
}

std::string Reason(int err) { return err ? std::strerror(err) : "the write failed"; }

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

std::optional<Failure> CheckOutputSize(const std::string& path, int32_t lines, int32_t columns)
{
    if (FormatOf(path) != Format::Bmp || BmpCanHold(columns, lines, 0))
        return std::nullopt;
    return FileError(path + ": a bitmap cannot hold " + std::to_string(lines) + " lines of " + std::to_string(columns) +
                     (columns == 1 ? " column" : " columns") +
                     " (its file size stops at 4294967295 bytes); write a .raw output instead");
}

}  // namespace

std::optional<Failure> ReadInput(const std::string& path, const std::string& sizeText, Raster& image,
                                 const std::string& output)
{
    switch (FormatOf(path)) {
    case Format::Raw: {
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
    case Format::Bmp: {
        int32_t width = 0, height = 0;
        std::string why;
        image = ReadBmp(path, width, height, &why);
        if (!image)
            return FileError(path + ": " + (why.empty() ? std::string("the bitmap cannot be read") : why));
        if (image.Columns() != width) {
            image = Raster();
            return FileError(path + ": not an 8-bit bitmap (it has 24 bits per pixel); the density needs an 8-bit "
                                    "gray-tone image, convert it first");
        }
        return CheckOutputSize(output, height, width);
    }
    case Format::Other:
        break;
    }
    return Usage("the input must be a .raw or a .bmp file, not '" + path + "'");
}

std::optional<Failure> WriteOutput(const std::string& path, const Raster& result, const ColorTable& table)
{
    if (!BeginWriting())
        return Interruption(InterruptSignal());
    const int32_t lines = result.Lines(), columns = result.Columns();
    if (FormatOf(path) == Format::Bmp) {
        errno = 0;
        if (WriteBmp(path, result, columns, lines, 0, table) != 0)
            return FileError(path + ": cannot be written (" + Reason(errno) + ")");
        return std::nullopt;
    }
    std::string why;
    if (WriteRawPair(path, ChangeFileExt(path, ".txt"), result, lines, columns, &why) != 0)
        return FileError(why);
    return std::nullopt;
}

}  // namespace cli

// densimap-cli: the density analysis in batch, on the same core as the
// application. Data on standard output, diagnostics on standard error; exit 0
// on success, 1 when a file cannot be read or written, 2 on a usage error.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

#include "color/ColorTable.h"
#include "density/Density.h"
#include "density/Disk.h"
#include "raster/FileNames.h"
#include "raster/Image_Tools.h"
#include "raster/RawImage.h"

#ifndef DENSIMAP_VERSION
#define DENSIMAP_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "densimap-cli";

enum Exit { kSuccess = 0, kFileError = 1, kUsageError = 2 };

// A failure with its exit code and the message for standard error.
struct Failure {
    int code;
    std::string message;
};

Failure Usage(std::string message) { return {kUsageError, std::move(message)}; }
Failure FileError(std::string message) { return {kFileError, std::move(message)}; }

enum class Format { Raw, Bmp, Other };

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

std::optional<Failure> ReadInput(const std::string& path, const std::string& sizeText, Raster& image)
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
        return std::nullopt;
    }
    case Format::Other:
        break;
    }
    return Usage("the input must be a .raw or a .bmp file, not '" + path + "'");
}

// A name beside `target` that no other run uses.
std::string TemporaryBeside(const std::string& target)
{
    return target + "." + std::to_string(::getpid()) + ".part";
}

std::optional<Failure> WriteOutput(const std::string& path, const Raster& result)
{
    const int32_t lines = result.Lines(), columns = result.Columns();
    if (FormatOf(path) == Format::Bmp) {
        errno = 0;
        if (WriteBmp(path, result, columns, lines, 0, GrayRampColorTable()) != 0)
            return FileError(path + ": cannot be written (" + Reason(errno) + ")");
        return std::nullopt;
    }
    // The raw file and its descriptor go together: the descriptor is written
    // under a temporary name first, so that a failure of either leaves neither
    // half of a new pair behind.
    const std::string descriptor = ChangeFileExt(path, ".txt");
    const std::string pending = TemporaryBeside(descriptor);
    errno = 0;
    if (WriteSaveDescriptor(pending, lines, columns) != 0)
        return FileError(descriptor + ": cannot be written (" + Reason(errno) + ")");
    errno = 0;
    if (WriteRaw(path, result, lines, columns) != 0) {
        const int err = errno;
        std::remove(pending.c_str());
        return FileError(path + ": cannot be written (" + Reason(err) + ")");
    }
    if (std::rename(pending.c_str(), descriptor.c_str()) != 0) {
        const int err = errno;
        std::remove(pending.c_str());
        std::remove(path.c_str());
        return FileError(descriptor + ": cannot be written (" + Reason(err) + ")");
    }
    return std::nullopt;
}

struct DensityRequest {
    std::string Input, Output, Size;
    int32_t Min = 0, Max = 0;
    std::optional<int32_t> Range, Radius;
    bool Centered = false;
    int32_t Scale = 100;
    int Threads = 0;
};

std::optional<Failure> RunDensity(const DensityRequest& request)
{
    if (request.Range && *request.Range < 0)
        return Usage("The range of the square must be 0 or more.");
    if (request.Radius && *request.Radius < 1)
        return Usage("The radius of the circle must be at least 1.");
    if (FormatOf(request.Output) == Format::Other)
        return Usage("the output must be a .raw or a .bmp file, not '" + request.Output + "'");
    if (FormatOf(request.Input) == Format::Bmp && !request.Size.empty())
        return Usage("--size applies to a .raw input only; a bitmap carries its size");

    Raster image;
    if (auto failure = ReadInput(request.Input, request.Size, image))
        return failure;

    DensityParameters params;
    params.MinThreshold = request.Min;
    params.MaxThreshold = request.Max;
    params.TreatmentType = request.Centered ? 1 : 2;
    params.WindowShape = request.Range ? 1 : 2;
    params.WindowRange = request.Range.value_or(0);
    params.WindowRadius = request.Radius.value_or(0);
    params.DynamicScale = request.Scale == 100 ? 1 : 2;

    Raster result = AllocateRaster(image.Columns(), image.Lines());
    if (!result)
        return FileError(request.Input + ": not enough memory for the result image");
    DensityOptions options;
    options.Threads = request.Threads;
    std::string why;
    if (!ComputeDensity(image, result, params, options, &why))
        return FileError(request.Input + ": " + why);
    return WriteOutput(request.Output, result);
}

std::optional<Failure> RunDisk(int32_t radius)
{
    Disk disk;
    std::string why;
    if (!BuildDisk(radius, disk, &why))
        return Usage(why);
    const int32_t side = 2 * radius + 1;
    std::string line;
    size_t k = 0;
    for (int32_t dy = -radius; dy <= radius; ++dy) {
        line.assign(static_cast<size_t>(side), '.');
        for (; k < disk.Runs.size() && disk.Runs[k].Line == dy; ++k)
            std::fill(line.begin() + (disk.Runs[k].Left + radius), line.begin() + (disk.Runs[k].Right + radius + 1),
                      '#');
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::printf("%d pixels\n", DiskPixelCount(disk));
    return std::nullopt;
}

int Report(const Failure& failure)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
    if (failure.code == kUsageError)
        std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return failure.code;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Density of an item in 8-bit gray-tone images: for every pixel, the share of item pixels in a "
                 "moving square or disk window around it.",
                 kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + DENSIMAP_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 on success, 1 when a file cannot be read or written, 2 on a usage error.");

    DensityRequest request;
    CLI::App* density = app.add_subcommand("density", "Compute the density image of INPUT into OUTPUT.");
    density->add_option("INPUT", request.Input, "8-bit image: .raw (size from its .txt descriptor or --size) or .bmp")
        ->required();
    density->add_option("OUTPUT", request.Output, "result: .raw (with a .txt descriptor beside it) or 8-bit .bmp")
        ->required();
    density->add_option("--min", request.Min, "lowest gray value of the item (inclusive)")->required();
    density->add_option("--max", request.Max, "highest gray value of the item (inclusive)")->required();
    CLI::Option* square =
        density->add_option("--square", request.Range, "square window of (2 x RANGE + 1) pixels on a side")
            ->type_name("RANGE");
    CLI::Option* circle = density->add_option("--circle", request.Radius, "digital disk window of radius RADIUS")
                              ->type_name("RADIUS");
    square->excludes(circle);
    density->add_flag("--centered", request.Centered,
                      "count only where the centre pixel is an item pixel (others get 0)");
    density->add_option("--scale", request.Scale, "result scale: 100 (a percentage) or 255")
        ->check(CLI::IsMember({100, 255}))
        ->capture_default_str();
    density->add_option("--size", request.Size, "size of a .raw input, e.g. 400x600, instead of its descriptor")
        ->type_name("LINESxCOLUMNS");
    density->add_option("--threads", request.Threads, "worker threads (default: all cores)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");

    int32_t radius = 0;
    CLI::App* disk = app.add_subcommand("disk", "Print the disk of radius RADIUS as # and . and its pixel count.");
    disk->add_option("RADIUS", radius, "radius of the disk")->required();

    try {
        app.parse(argc, argv);
        if (density->parsed() && !request.Range && !request.Radius)
            throw CLI::RequiredError("one of --square RANGE or --circle RADIUS");
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return kSuccess;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return kSuccess;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return kSuccess;
    } catch (const CLI::ParseError& e) {
        return Report(Usage(e.what()));
    }

    std::optional<Failure> failure;
    try {
        failure = density->parsed() ? RunDensity(request) : RunDisk(radius);
    } catch (const std::exception& e) {
        failure = FileError(e.what());
    }
    if (failure)
        return Report(*failure);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Report(FileError(std::string("cannot write to standard output (") + std::strerror(errno) + ")"));
    return kSuccess;
}

#include "raster/OutputFormats.h"

#include <algorithm>
#include <cctype>

#include "raster/FileNames.h"

const std::vector<OutputFormat>& OutputFormats()
{
    static const std::vector<OutputFormat> formats = {
        {OutputKind::Raw, "a raw file", {".raw"}, false, false, false, false, false},
        {OutputKind::Bitmap, "a bitmap", {".bmp"}, true, false, false, false, false},
        {OutputKind::GeoTiff, "a GeoTIFF", {".tif", ".tiff"}, true, true, true, true, true},
        {OutputKind::Png, "a PNG", {".png"}, true, false, false, false, false},
    };
    return formats;
}

const OutputFormat* OutputFormatOf(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    for (const OutputFormat& format : OutputFormats())
        if (std::find(format.Extensions.begin(), format.Extensions.end(), ext) != format.Extensions.end())
            return &format;
    return nullptr;
}

const OutputFormat& FormatOfKind(OutputKind kind)
{
    for (const OutputFormat& format : OutputFormats())
        if (format.Kind == kind)
            return format;
    return OutputFormats().front();
}

std::string OutputNamesText()
{
    const std::vector<OutputFormat>& formats = OutputFormats();
    std::string text = "a ";
    for (size_t k = 0; k < formats.size(); ++k)
        text += (k == 0 ? "" : k + 1 == formats.size() ? " or " : ", ") + formats[k].Extensions.front();
    return text + " file";
}

const std::vector<std::string>& GeoTiffCompressions()
{
    static const std::vector<std::string> names = {"deflate", "zstd", "lzw", "none"};
    return names;
}

std::string GeoTiffCompressionsText()
{
    const std::vector<std::string>& names = GeoTiffCompressions();
    std::string text;
    for (size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return text;
}

std::string GdalCompression(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::vector<std::string>& names = GeoTiffCompressions();
    if (std::find(names.begin(), names.end(), lower) == names.end())
        return {};
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::toupper(c); });
    return lower;
}

std::optional<CompressionLevels> LevelsOf(const std::string& gdalName)
{
    // zstd at 3 writes density maps in about two thirds of the CPU time deflate
    // takes at its default, the files some 15 % larger; GDAL's own 9 is slower.
    if (gdalName == "DEFLATE")
        return CompressionLevels{1, 9, 6};
    if (gdalName == "ZSTD")
        return CompressionLevels{1, 22, 3};
    return std::nullopt;
}

std::string CompressionLevelsText()
{
    std::string text;
    for (const std::string& name : GeoTiffCompressions())
        if (const auto levels = LevelsOf(GdalCompression(name)))
            text += (text.empty() ? "" : ", ") + std::to_string(levels->Least) + " to " + std::to_string(levels->Most) +
                    " for " + name + " (default " + std::to_string(levels->Default) + ")";
    return text;
}

std::string CompressionLevelUsage(const std::string& name, int level)
{
    const auto levels = LevelsOf(GdalCompression(name));
    if (!levels)
        return "takes a level for deflate and zstd only, not for " + name;
    if (level < levels->Least || level > levels->Most)
        return "must be from " + std::to_string(levels->Least) + " to " + std::to_string(levels->Most) + " for " +
               name + ", not " + std::to_string(level);
    return {};
}

std::vector<std::string> GeoTiffCreationOptions(const GeoTiffLayout& layout)
{
    const std::string tile = std::to_string(kGeoTiffTile);
    // Each band's tiles apart: a class's tile is written as soon as it is complete.
    std::vector<std::string> options = {"TILED=YES",
                                        "BLOCKXSIZE=" + tile,
                                        "BLOCKYSIZE=" + tile,
                                        "COMPRESS=" + layout.Compression,
                                        "NUM_THREADS=" + std::to_string(layout.Threads),
                                        std::string("BIGTIFF=") + (layout.BigTiff ? "YES" : "NO"),
                                        "INTERLEAVE=BAND"};
    // Horizontal differencing before compression. On density results of a
    // land-cover-like image (3000 x 3000, square and disk windows, scales 100
    // and 255, gray or paletted) it made DEFLATE and ZSTD files 30 to 52 % and
    // LZW files 46 to 63 % smaller, for about 60 % more time on one thread.
    // Floats take the floating-point predictor.
    if (layout.Compression != "NONE")
        options.push_back(layout.Floats ? "PREDICTOR=3" : "PREDICTOR=2");
    // Deflate's default level is GDAL's own, left unsaid as it always was.
    if (const auto levels = LevelsOf(layout.Compression)) {
        const int level = layout.Level > 0 ? layout.Level : levels->Default;
        if (layout.Compression == "ZSTD")
            options.push_back("ZSTD_LEVEL=" + std::to_string(level));
        else if (layout.Level > 0)
            options.push_back("ZLEVEL=" + std::to_string(level));
    }
    if (layout.Bands > 1)
        options.push_back("PHOTOMETRIC=MINISBLACK");  // classes, not the colours of a picture
    return options;
}

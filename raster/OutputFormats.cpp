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
    if (layout.Bands > 1)
        options.push_back("PHOTOMETRIC=MINISBLACK");  // classes, not the colours of a picture
    return options;
}

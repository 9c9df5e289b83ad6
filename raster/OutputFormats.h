#pragma once
// The kinds of file a result is written as, told by the extension of its name
// (in any case), with what each can hold, and the GeoTIFF's layout: the one
// table the batch tool, the application's save, Python and QGIS choose through.

#include <optional>
#include <string>
#include <vector>

enum class OutputKind { Raw, Bitmap, GeoTiff, Png };

struct OutputFormat {
    OutputKind Kind;
    const char* Name;                     // as messages name it: "a GeoTIFF"
    std::vector<std::string> Extensions;  // lower case; the first is the one a front end appends
    bool Colours;                         // holds a colour table
    bool Georeferenced;                   // holds the map grid and a NoData value
    bool SeveralBands;
    bool Compressed;  // takes a choice of compression
    bool Floats;      // holds 32-bit float fractions beside bytes
};

// What the program writes, in the order messages list them.
const std::vector<OutputFormat>& OutputFormats();

// The format an output named `path` is written as; none for any other extension.
const OutputFormat* OutputFormatOf(const std::string& path);
const OutputFormat& FormatOfKind(OutputKind kind);

// "a .raw, .bmp, .tif or .png file": the names an output may have.
std::string OutputNamesText();

// The compressions a GeoTIFF result takes, as the user names them: deflate
// (the default), zstd, lzw, none.
const std::vector<std::string>& GeoTiffCompressions();
// "deflate, zstd, lzw or none".
std::string GeoTiffCompressionsText();
// GDAL's name of a compression the user names (in any case); empty for any other.
std::string GdalCompression(const std::string& name);

// The levels a compression takes, by GDAL's name: deflate 1 to 9, zstd 1 to
// 22; lzw and none take none. Default: the level written when none is given
// (zstd's is one at which it writes faster than deflate at its default).
struct CompressionLevels {
    int Least = 0, Most = 0, Default = 0;
};
std::optional<CompressionLevels> LevelsOf(const std::string& gdalName);
// "1 to 9 for deflate (default 6), 1 to 22 for zstd (default 3)".
std::string CompressionLevelsText();
// Empty when `level` suits the compression the user names, else why not.
std::string CompressionLevelUsage(const std::string& name, int level);

// The side of a GeoTIFF's square tiles.
inline constexpr int kGeoTiffTile = 256;

// How a GeoTIFF is laid out, whoever writes it: `compression` is GDAL's name
// (DEFLATE, ZSTD, LZW, NONE), `threads` those of its compression.
struct GeoTiffLayout {
    std::string Compression = "DEFLATE";
    bool BigTiff = false;
    int Bands = 1;
    int Threads = 1;
    bool Floats = false;  // 32-bit float bands
    int Level = 0;        // of DEFLATE or ZSTD; 0: its default
};

// The GDAL creation options of a GeoTIFF result.
std::vector<std::string> GeoTiffCreationOptions(const GeoTiffLayout& layout);

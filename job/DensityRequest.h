#pragma once
// The density job as every front end asks for it: the batch tool fills it from
// its options, Python from its arguments, QGIS from its parameters, R from its
// function's. The bounds of its values and the names the messages give its
// options are here too, so that every front end refuses alike.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "density/DensityBands.h"
#include "density/DensitySettings.h"
#include "raster/OpenRaster.h"

enum class Edges { Default, Zero, Partial };        // Default: partial where NoData is left out, else zero
enum class NoDataChoice { Declared, None, Value };  // the input's own; none; Value's cells

// The values a request may take, checked by CheckDensityRequest; front ends
// show them as their parameters' bounds.
inline constexpr int kMostClasses = 16;
inline constexpr int kMostWindows = 16;
inline constexpr int kMostThreads = 1024;
inline constexpr int kPaletteNumbers = 5;  // --palette 1..5
inline constexpr int64_t kLeastMemoryBudget = int64_t{1} << 20;

// An item: the gray values Min to Max, both included.
struct ItemClass {
    int32_t Min = 0;
    int32_t Max = 0;
};

// Part of the result: from line Line and column Column (from 0), Lines x Columns pixels.
struct Region {
    int64_t Line = 0, Column = 0, Lines = 0, Columns = 0;
};

// The options a message may name, and how the front end spells them: the
// batch tool "--nodata-out V", Python "nodata_out=V".
enum class JobOption {
    Min,
    Max,
    Class,
    Square,
    Circle,
    Centered,
    Scale,
    Palette,
    Smooth,
    Style,
    Band,
    Size,
    NoData,
    NoDataOut,
    MinValid,
    Edges,
    Region,
    Memory,
    Compress,
    Threads,
    Output,
    AllowVrt,
    Ring,
    Gaussian,
    Type,
    CompressLevel,
    Overviews,
};
struct OptionSpelling {
    // The option with `value` (a placeholder such as "V", or empty for the option alone).
    std::function<std::string(JobOption option, const std::string& value)> Name;
    std::string None = "none";  // the word that gives no NoData
};

// The spellings of the batch tool's options, the default of every request.
OptionSpelling BatchToolSpelling();

// The option as a keyword argument of the front ends in a programming
// language (Python, R): "nodata_out", "allow_vrt"; each renames what it must.
std::string ArgumentName(JobOption option);

// A window as given: its kind and its size, in pixels or as a length on the
// input's map (the square's range, the circle's radius, the ring's outer
// radius, the Gaussian's sigma); Inner: the ring's inner radius.
struct WindowChoice {
    WindowKind Kind = WindowKind::Circle;
    WindowLength Size;
    WindowLength Inner;
};

// A window of `size` pixels.
WindowChoice PixelWindow(WindowKind kind, double size, double inner = 0);

struct DensityRequest {
    std::string Input;
    std::string Output;
    std::optional<RasterSize> Size;  // a raw input's size, in place of its descriptor
    int32_t Band = 0;                // from 1; 0: the image's only band
    bool AllowMosaic = false;

    // One class, or several computed in one pass (named "MIN-MAX" when NamedClasses).
    std::vector<ItemClass> Classes;
    bool NamedClasses = false;
    // One window, or several computed in one pass: the bands go class by
    // class, window by window within a class.
    std::vector<WindowChoice> Windows;
    Counting Count = Counting::AllConfigurations;
    ShareScale Scale = ShareScale::Percent;
    ValueType Values = ValueType::Byte;  // byte shares, or float fractions (a .tif output)
    // The input's samples when the front end knows them before the input is
    // opened (an array in memory): its NoData value is then checked at once.
    std::optional<SampleType> Samples;

    NoDataChoice NoData = NoDataChoice::Declared;
    int32_t NoDataValue = 0;           // with NoDataChoice::Value: a sample of the input's type (0..255 for bytes)
    std::optional<int32_t> NoDataOut;  // 0..255
    int32_t MinValid = 50;             // percent, 0..100
    Edges EdgeRule = Edges::Default;

    std::optional<::Region> Part;            // only this part of the result
    std::optional<int64_t> MemoryBudget;     // bytes, at least kLeastMemoryBudget; none: DefaultMemoryBudget()
    std::optional<std::string> Compression;  // a .tif output's: deflate, zstd, lzw or none
    std::optional<int> CompressionLevel;     // of deflate or zstd: CompressionLevelsText()
    bool Overviews = false;                  // a .tif output's internal overviews, Cloud-Optimized
    int Threads = 0;                         // 0: every core

    std::optional<int> Palette;  // 1..5: a coloured output
    bool Smooth = false;
    bool Style = false;  // a QGIS style NAME.qml beside a coloured .tif

    OptionSpelling Spelling = BatchToolSpelling();
};

// "R1:R2" of a ring, two window sizes ("500m:1km", "10:33"); none for any other text.
std::optional<WindowChoice> ParseRing(const std::string& text);

// "1000m", "33": a size as the user typed it.
std::string LengthText(const WindowLength& length);

// "MIN:MAX", two whole numbers of 32 bits; none for any other text.
std::optional<ItemClass> ParseItemClass(const std::string& text);
// What is said of a text that is not a class.
std::string ItemClassUsage(const std::string& text);

// The default memory budget: a quarter of the machine's memory, at most 2G and
// at least 64M, and never more than half of the address space a limit leaves.
int64_t DefaultMemoryBudget();

// A size in bytes as "512M": a whole number with K, M, G or T for its binary
// multiple (case does not matter), or none for bytes; none when the text is
// not one or the size passes 2^62 bytes.
std::optional<int64_t> ParseMemorySize(const std::string& text);

// "1.5G", "512M": a budget as the progress line and the messages give it.
std::string MemoryText(int64_t bytes);

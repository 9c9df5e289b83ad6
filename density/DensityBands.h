#pragma once
// The density of several bands of one input in one pass: each band is an item
// (a range of samples), a window (a square, a digital disk, a ring between two
// disks, or Gaussian weights), the counting (every pixel or centred) and the
// values (byte shares on 0..100 or 0..255, or float fractions). The input holds
// 8-bit or 16-bit samples. Every window reduces to two exact integer sums over
// its cells, the item cells n and the valid cells t (weighted for the
// Gaussian), and every band takes the same rule as ComputeNoDataDensity:
//   0 where the window leaves the image and edges are not partial;
//   OutputNoData (NaN for floats) where the pixel is NoData itself, or its
//     window holds less than MinValidPercent of its cells (of its weight);
//   0 where centred and the pixel is no item;
//   else ScaledShare(n, t, Scale), or n / t as the double quotient rounded to float.
// A window without NoData, inside the image, gives the plain value. Each band
// is the same whether it is computed alone or beside others, streamed in
// strips or on a whole image.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "density/Density.h"
#include "density/Streaming.h"
#include "raster/GeoReference.h"
#include "raster/Raster.h"
#include "raster/SampleType.h"

enum class WindowKind { Square, Circle, Ring, Gaussian };

struct DensityWindow {
    WindowKind Kind = WindowKind::Circle;
    // Square: its range (2 Size + 1 cells on a side, Size >= 0); Circle: its
    // radius (>= 1); Ring: its outer radius R2 (>= 1).
    int32_t Size = 0;
    // Ring: the inner radius R1, 0 <= R1 < R2: the ring is the disk of R2
    // without the disk of R1 (the disk of radius 0 is the centre cell).
    int32_t Inner = 0;
    // Gaussian: sigma in pixels (> 0). The weights are w(dx, dy) = g(dx) g(dy),
    // g(d) = floor(4096 exp(-d^2 / (2 sigma^2)) + 0.5), on |dx|, |dy| <= ceil(3 sigma).
    double Sigma = 0;
};

// How far the window reaches from its centre, in lines and columns: the
// square's range, the disk's or ring's outer radius, the Gaussian's ceil(3 sigma).
// The halo a strip needs, and the width of the border where zero edges give 0.
int64_t WindowReach(const DensityWindow& window);

// "square 5", "circle 33", "ring 10:33", "gaussian 3.3": a band as its description names its window.
std::string WindowText(const DensityWindow& window);

// g(0) .. g(reach) of the Gaussian of `sigma` (> 0).
std::vector<uint32_t> GaussianWeights(double sigma);

// The largest sigma served: its support of 2 ceil(3 sigma) + 1 cells a side
// fits in the largest image, and every weighted sum stays below 2^53.
inline constexpr double kMostSigma = 7000;

struct DensityBand {
    // The item: samples from Min to Max, both included, compared as signed
    // 32-bit integers with the samples of the input's type.
    int32_t Min = 0;
    int32_t Max = 0;
    DensityWindow Window;
    bool Centered = false;  // only pixels that are items get a share; others 0
    int32_t Scale = 100;    // the largest byte value: 100 or 255 (byte bands)
    ValueType Type = ValueType::Byte;
};

// NoData cells and image edges left out of the windows (see NoDataRule).
struct BandNoData {
    std::optional<int32_t> NoData;  // the sample value of NoData cells, in the input type's range
    bool PartialEdges = false;      // cells beyond the edges count as NoData
    int32_t MinValidPercent = 50;   // 0..100
    uint8_t OutputNoData = 255;     // of byte bands; float bands get NaN
    bool Aware() const { return NoData.has_value() || PartialEdges; }
};

// Everything a run computes: the input's type, its bands in order, one rule.
struct DensityBands {
    SampleType Samples = SampleType::UInt8;
    std::vector<DensityBand> Bands;
    BandNoData Rule;
};

// The most bands one run computes.
inline constexpr size_t kMostDensityBands = 256;

// Whether the bands can be computed; false with the reason in `why` (a
// window size out of its bounds, a ring whose inner radius is not below its
// outer one, a scale other than 100 or 255, a NoData outside the sample
// type's range, a MinValidPercent outside 0..100, no band or too many).
bool DensityBandsServed(const DensityBands& bands, std::string* why);

// Samples of one type held in memory, line after line: a raster of
// Columns() x SampleBytes(Type()) bytes a line (16-bit samples in the
// machine's byte order).
class SampleRaster {
public:
    SampleRaster() = default;
    // A new all-zero raster; no raster when the memory cannot be had or the
    // bytes exceed kMaxImageSamples.
    SampleRaster(SampleType type, int32_t columns, int32_t lines);
    // Takes over `bytes`, whose lines hold `columns` samples of `type`.
    SampleRaster(SampleType type, int32_t columns, Raster bytes);

    explicit operator bool() const { return static_cast<bool>(bytes_); }
    SampleType Type() const { return type_; }
    int32_t Lines() const { return bytes_.Lines(); }
    int32_t Columns() const { return columns_; }
    uint8_t* Line(int32_t line) { return bytes_[line]; }
    const uint8_t* Line(int32_t line) const { return bytes_[line]; }
    Raster& Bytes() { return bytes_; }
    const Raster& Bytes() const { return bytes_; }

private:
    SampleType type_ = SampleType::UInt8;
    int32_t columns_ = 0;
    Raster bytes_;
};

// The bands of `input` on the whole image: results[b] becomes band b's image,
// Lines() lines of Columns() values of its type (a float band's lines hold
// Columns() x 4 bytes, floats in the machine's byte order). False with the
// reason, as ComputeDensity, for bands DensityBandsServed refuses, a sample
// type other than the bands', a cancel or memory that cannot be had. On a
// single 8-bit byte band of a square or a disk it is ComputeNoDataDensity.
bool ComputeDensityBands(const SampleRaster& input, const DensityBands& bands, std::vector<Raster>& results,
                         const DensityOptions& options = {}, std::string* why = nullptr);

// As StreamDensityClasses for every band of `bands`: `read` gives count x
// columns samples of bands.Samples (SampleBytes each), each line once and in
// order, and writes[b] takes band b's finished lines (ValueBytes of its type
// each), strip after strip, every band of a strip before the next strip. Every
// band is the whole-image result of ComputeDensityBands. options.Rule is not
// used: the rule is bands.Rule. The halo read is the largest window's.
bool StreamDensityBands(int64_t lines, int32_t columns, const DensityBands& bands, const StreamOptions& options,
                        const StripRead& read, const std::vector<StripWrite>& writes, std::string* why);

// Result lines per strip of StreamDensityBands within `budget` (0: the
// default), or 0, with the bytes the windows' lines alone would need in `why`,
// when the budget cannot serve them: what the job plans its budget with.
int64_t StripLinesFor(int64_t budget, int64_t lines, int32_t columns, const DensityBands& bands, int threads,
                      std::string* why);

// --- Sizes in map units -----------------------------------------------------

// A window size as typed: a number of pixels ("33", "3.3"), or a length with
// its unit ("1000m", "1.5km", "300ft": "ft" is the reference system's own foot,
// international or US survey).
struct WindowLength {
    double Value = 0;
    std::string Unit;  // empty for pixels, else "m", "km" or "ft"
    bool InPixels() const { return Unit.empty(); }
};

// The length of `text`; none when it is not a number, optionally followed by m, km or ft.
std::optional<WindowLength> ParseWindowLength(const std::string& text);

// The grid of `place` as a length takes it: its pixel size in the reference
// system's unit, and that unit. False with the reason when lengths cannot be
// used on it: no georeference, pixels not square (|width| and |height| equal
// within 1e-9 of their size) or rotated, a geographic reference system or one
// without a unit of length.
struct MapGrid {
    double Pixel = 0;  // in the reference system's unit
    LengthUnit Unit;   // its unit: name and metres
};
bool MapGridOf(const GeoReference& place, MapGrid& grid, std::string* why);

// `length` in pixels of `grid`, as a real number (a Gaussian's sigma); false
// with the reason when the unit does not suit the grid (feet on a grid in
// metres) or the length is under one pixel.
bool LengthInPixels(const WindowLength& length, const MapGrid& grid, double& pixels, std::string* why);

// `length` as a whole number of pixels, R = floor(length / pixel + 0.5), for a
// radius or a range; false as LengthInPixels, or when R passes `most`.
bool WholePixelsOf(const WindowLength& length, const MapGrid& grid, int64_t most, int32_t& pixels, std::string* why);

// What a front end says of the choice, after the option it was given in:
// "radius 33 pixels of 30 m" (`what` is "radius", "range", "sigma"...).
std::string LengthChoiceText(const std::string& what, double pixels, const MapGrid& grid);
// "30 m": the grid's pixel size with its unit.
std::string PixelSizeText(const MapGrid& grid);

#pragma once
// Writes a result of any size strip by strip: whole lines, in order from the
// top, each strip handed over once it is finished, so that the whole image is
// never held. The files are those the whole-image writers make (a raw file
// with its five-line descriptor, a bitmap byte for byte; a GeoTIFF or a PNG
// pixel for pixel), put in place through AtomicFile once complete.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "raster/GeoReference.h"
#include "raster/Palette.h"
#include "raster/SampleType.h"

struct StripOutput {
    std::string Path;  // its extension chooses the kind: .bmp, .tif/.tiff, .png, else raw
    int64_t Lines = 0;
    int32_t Columns = 0;
    // The values of every band: bytes, or (a GeoTIFF only) 32-bit floats,
    // handed over as Columns x 4 bytes a line in the machine's byte order.
    ValueType Values = ValueType::Byte;
    GeoReference Place;                   // GeoTIFF: transform, reference system, NoData when set
    const Palette* Colours = nullptr;     // .bmp/.tif/.png: the palette; none: gray
    std::string Compression = "deflate";  // GeoTIFF: deflate, zstd, lzw or none
    int CompressionLevel = 0;             // GeoTIFF, deflate or zstd: its level; 0: the compression's default
    // GeoTIFF: internal overviews (each level of half the size of the one
    // before, down to one tile) in a Cloud-Optimized layout. Shares are
    // averaged over the cells of each level's pixel, NoData left out; colours
    // (a palette) take the cell nearest the pixel's centre.
    bool Overviews = false;
    int Threads = 0;  // GeoTIFF compression threads; 0: every core
    // GeoTIFF: its bands, each named by its description; other kinds have one.
    int Bands = 1;
    std::vector<std::string> BandNames;
    // GeoTIFF: metadata items (name, value) of band 1, such as a palette's classes.
    std::vector<std::pair<std::string, std::string>> Metadata;
    // The bytes the writer may hold (fewer GeoTIFF threads, a smaller bitmap
    // chunk); 0: as many as serve it best. Its row of tiles a GeoTIFF needs whatever the limit.
    int64_t MemoryLimit = 0;
};

class StripWriter {
public:
    virtual ~StripWriter() = default;  // discards everything unless Commit() succeeded
    // Appends `count` finished lines (count x Columns values), in order from the
    // top. False, with the reason, once any write failed; later ones fail too.
    virtual bool Write(const uint8_t* lines, int64_t count, std::string* why) = 0;
    // As Write for every band at once: bands[b] holds band b's `count` lines.
    virtual bool WriteBands(const uint8_t* const* bands, int64_t count, std::string* why) = 0;
    // Puts the complete output in place (a raw file and its descriptor both or
    // neither). False, with nothing replaced, when a line is missing or a step failed.
    virtual bool Commit(std::string* why) = 0;
};

// The writer for `output`, with its file opened; none, with the reason, when
// the output is refused (a size its kind cannot hold, a descriptor link that
// DescriptorLinkRefusal refuses, an unknown compression) or cannot be created.
// Nothing is written before these checks.
std::unique_ptr<StripWriter> OpenStripWriter(const StripOutput& output, std::string* why);

// Whether an output named `path` (its kind chosen by its extension, as
// OpenStripWriter chooses it) can hold an image of this size; false with why
// not and what to write instead.
bool OutputCanHold(const std::string& path, int64_t lines, int32_t columns, std::string* why);

// What the writer of `output` holds in memory while it writes, bounded from
// above: its buffers of lines and tiles and its codec's working memory (on
// every compression thread for a GeoTIFF).
int64_t StripWriterBytes(const StripOutput& output);

// The largest GeoTIFF the strip writer can make of this size and compression
// (every tile stored whole and as compressed data that grew, the tile index
// written twice, room for the header): what decides BigTIFF.
int64_t WorstGeoTiffBytes(int64_t lines, int32_t columns, const std::string& compression);

// Whether a GeoTIFF of this size, compression and number of bands may pass
// 4 GiB and must be written as BigTIFF.
bool NeedsBigTiff(int64_t lines, int32_t columns, const std::string& compression, int bands = 1);

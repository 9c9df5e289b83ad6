#pragma once
// The one opener of an input image for every front end: a raw file, an 8-bit
// bitmap or another raster through GDAL, read into a Raster with its size and
// where it lies on the ground. What only the front end can answer (the size of
// a raw file without a descriptor, the band of several) comes back as an
// outcome, and a refusal with its reason and its kind, for front ends that
// word it their own way. Nothing throws.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "raster/ForeignRaster.h"
#include "raster/GeoReference.h"
#include "raster/Raster.h"

enum class RasterKind {
    ByName,  // from the extension, whatever its case: .raw Raw, .bmp Bitmap, any other Other
    Raw,     // headerless samples; the size from the descriptor beside it (".txt") or given
    Bitmap,  // an uncompressed 8-bit bitmap
    Other,   // any raster GDAL opens (see ForeignRaster.h)
};

// The kind a file name's extension names: never ByName.
RasterKind KindByName(const std::string& path);

struct RasterSize {
    int32_t Lines = 0;
    int32_t Columns = 0;
};

struct OpenRequest {
    std::string Path;
    RasterKind Kind = RasterKind::ByName;
    std::optional<RasterSize> Size;  // a raw file's size; none: read from its descriptor
    int32_t Band = 0;                // an Other raster's band, from 1; 0 for its only band
    bool AllowMosaic = false;        // as for ReadForeignRaster
    // An Other raster's UInt16 and Int16 bands are opened too (OpenStrips
    // only): the batch tool's density analyses them.
    bool SixteenBit = false;
    // Lifts the kMaxImageSamples cap on every kind's size (still at least 1 x 1)
    // for OpenStrips, which never holds the whole image; OpenRaster keeps it.
    bool AnySize = false;
    // When set, called once the size is known and before any pixel is read:
    // true to go on, else false with the reason the size is refused.
    std::function<bool(int32_t lines, int32_t columns, std::string* why)> CheckSize;
};

enum class OpenStatus {
    Opened,
    NeedsSize,  // a raw file without a descriptor: ask for the size, open again with it
    NeedsBand,  // an image of several bands and Band 0: open again with one of them
    Refused,
};

enum class OpenRefusal {
    None,
    ReadFailed,         // the reader's reason: not a file of its kind, cut short, unreadable...
    InvalidDescriptor,  // the raw file's descriptor gives no usable size
    SizeNotUsable,      // the size given is negative or, without AnySize, has more than kMaxImageSamples samples
    SizeChecked,        // CheckSize refused the size
    NotEightBit,        // a bitmap of 24 bits per pixel
    BandRefused,        // the band asked for cannot be analysed (ForeignRefusal)
    NoMemory,           // no memory for a raw file's samples
};

// What an opener found, whatever it opens the file into.
struct OpenOutcome {
    OpenStatus Status = OpenStatus::Refused;
    OpenRefusal Refusal = OpenRefusal::None;
    std::string Reason;                 // why, unless Opened; it names the file only as the raw reader's reasons do
    RasterKind Kind = RasterKind::Raw;  // what the file was read as
    int32_t Lines = 0;                  // the size, once known
    int32_t Columns = 0;
    ForeignHeader Header;  // an Other raster's, once read: its bands to choose from
};

struct OpenedRaster : OpenOutcome {
    Raster Image;        // only when Opened
    GeoReference Place;  // an Other raster's; empty for the others
};

OpenedRaster OpenRaster(const OpenRequest& request);

// Whether an image of `lines` x `columns` can be shown and analysed in a
// window: at least 1 line and 1 column, at most kMaxImageSamples samples;
// false with the reason.
bool SizeServed(int32_t lines, int32_t columns, std::string* why = nullptr);

// Whether the bitmap at `path`, of `lines` x `columns` 8-bit pixels, is longer
// than twice its pixels' bytes: an RBV bitmap, which the application does not
// take. A 24-bit bitmap always is.
bool RbvBitmap(const std::string& path, int32_t lines, int32_t columns);

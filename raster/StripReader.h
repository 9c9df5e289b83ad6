#pragma once
// An input image read by strips of whole lines, never whole: what OpenRaster
// opens, for the batch tool's streaming of images of any size. Every strip
// holds the same bytes as the same lines of OpenRaster's image.

#include <cstdint>
#include <memory>
#include <string>

#include "raster/ForeignRaster.h"
#include "raster/GeoReference.h"
#include "raster/OpenRaster.h"

class StripReader {
public:
    virtual ~StripReader() = default;
    StripReader(const StripReader&) = delete;
    StripReader& operator=(const StripReader&) = delete;

    int64_t Lines() const { return lines_; }
    int32_t Columns() const { return columns_; }
    // An Other raster's grid and its band's NoData; empty for raw files and bitmaps.
    const GeoReference& Place() const { return place_; }
    // The lines per read that suit the file: a GDAL file's block height (a
    // strip of a multiple of it decodes every block once), 1 for raw files
    // and bitmaps; never more than Lines().
    int64_t BlockLines() const { return blockLines_; }
    // What the reader holds for as long as it is open, whatever its strips:
    // a GDAL file's index of its blocks (ForeignHeader::IndexBytes).
    int64_t HeldBytes() const { return heldBytes_; }
    // The samples each Read gives: 8-bit, but 16-bit for a 16-bit band opened with OpenRequest::SixteenBit.
    SampleType Samples() const { return samples_; }

    // Reads lines [first, first + count) into `out`, count x Columns() samples (SampleBytes(Samples()) each),
    // top line first. False, with the reason in `why`, when the lines are not
    // in the image, or the file cannot be read or is cut short (a raw file's
    // missing samples read as 0, as OpenRaster reads them), or GDAL reports
    // any warning or error while it decodes them, on whichever thread. One
    // thread at a time may read.
    virtual bool Read(int64_t first, int64_t count, uint8_t* out, std::string* why = nullptr) = 0;

protected:
    StripReader(int64_t lines, int32_t columns, int64_t blockLines, GeoReference place = {},
                SampleType samples = SampleType::UInt8, int64_t heldBytes = 0);
    // Whether [first, first + count) lies in the image; else false with the reason.
    bool InImage(int64_t first, int64_t count, std::string* why) const;

private:
    int64_t lines_;
    int32_t columns_;
    int64_t blockLines_;
    GeoReference place_;
    SampleType samples_;
    int64_t heldBytes_;
};

struct OpenedStrips : OpenOutcome {
    std::unique_ptr<StripReader> Reader;  // only when Opened
};

// Opens as OpenRaster does, with the same outcomes and reasons (NeedsSize,
// NeedsBand, Refused with its kind), but reads no pixel, so that no memory
// for the image is needed (no NoMemory); a cut-short file is refused when it
// is read, at the latest. `request.AnySize` lifts the cap on the size.
OpenedStrips OpenStrips(const OpenRequest& request);

#pragma once
// What the strip writers share, internal to them: the GeoTIFF writer lives in
// the GDAL module, the others in the core.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "raster/Overviews.h"
#include "raster/Parallel.h"
#include "raster/Refuse.h"
#include "raster/StripWriter.h"

namespace strip_writer {

// "3 lines of 1 column": the size as the refusals give it.
std::string LinesOf(int64_t lines, int64_t columns);

// What every writer shares: the count of lines, and a failure that sticks.
class Writer : public StripWriter {
public:
    explicit Writer(const StripOutput& output) : path_(output.Path), lines_(output.Lines), columns_(output.Columns) {}

    bool Write(const uint8_t* lines, int64_t count, std::string* why) final { return WriteBands(&lines, count, why); }

    bool WriteBands(const uint8_t* const* bands, int64_t count, std::string* why) final
    {
        if (!error_.empty())
            return Refuse(why, error_);
        if (committed_)
            return Refuse(why, path_ + " is complete: no line can be added to it");
        if (count < 0 || count > lines_ - done_)
            return Stop(why, path_ + ": " + std::to_string(count) + " more lines given after " + std::to_string(done_) +
                                 " of an image of " + LinesOf(lines_, columns_));
        if (count == 0 || columns_ == 0) {
            done_ += count;
            return true;
        }
        if (!bands || !bands[0])
            return Stop(why, path_ + ": lines to write are missing");
        std::string error;
        if (!Put(bands, count, &error))
            return Stop(why, std::move(error));
        done_ += count;
        return true;
    }

    bool Commit(std::string* why) final
    {
        if (!error_.empty())
            return Refuse(why, error_);
        if (committed_)
            return true;
        if (done_ < lines_)
            return Stop(why, path_ + ": only " + std::to_string(done_) + " of its " + std::to_string(lines_) +
                                 " lines were written; nothing was put in place");
        std::string error;
        if (!Finish(&error))
            return Stop(why, std::move(error));
        committed_ = true;
        return true;
    }

protected:
    // Writes lines done_ to done_ + count of every band; false with the reason.
    // The kinds of one band take the lines of their only band.
    virtual bool Put(const uint8_t* const* bands, int64_t count, std::string* why)
    {
        return PutLines(bands[0], count, why);
    }
    virtual bool PutLines(const uint8_t*, int64_t, std::string*) { return false; }
    // Puts the complete file in place; false with the reason.
    virtual bool Finish(std::string* why) = 0;

    const std::string path_;
    const int64_t lines_;
    const int32_t columns_;
    int64_t done_ = 0;  // the lines written so far

private:
    bool Stop(std::string* why, std::string reason)
    {
        error_ = std::move(reason);
        return Refuse(why, error_);
    }

    std::string error_;
    bool committed_ = false;
};

// --- GeoTIFF -----------------------------------------------------------------

constexpr int kTile = 256;

// What the GeoTIFF writer holds whatever its threads: a row of tiles of every
// band, a tile, the driver's own buffers; and per compression thread a tile
// in, one out and the codec's state.
inline int64_t TiffFixedBytes(const StripOutput& output)
{
    const int64_t bytes = ValueBytes(output.Values), columns = std::max(output.Columns, 0);
    // With overviews, each band's levels hold a row of tiles each (their
    // columns add up to fewer than the map's) and the pyramid its lines.
    const int64_t levels =
        output.Overviews ? kTile * columns * bytes + OverviewPyramidBytes(columns, output.Values) : 0;
    return std::max(output.Bands, 1) * (kTile * columns * bytes + levels) + kTile * kTile * bytes + (int64_t{4} << 20);
}
inline int64_t TiffThreadBytes(const StripOutput& output)
{
    return 3 * kTile * kTile * ValueBytes(output.Values) + (int64_t{512} << 10);
}

// Compression threads: every core, or as many as the writer's share of a
// memory budget (0: none) holds beside the row of tiles, and at least one.
inline int GeoTiffThreads(const StripOutput& output, int64_t fixedBytes, int64_t perThread)
{
    const int wanted = output.Threads > 0 ? output.Threads : CoreCount();
    if (output.MemoryLimit <= 0)
        return wanted;
    return static_cast<int>(std::clamp<int64_t>((output.MemoryLimit - fixedBytes) / perThread, 1, wanted));
}

}  // namespace strip_writer

// The GeoTIFF strip writer of `output`, with its file opened; `compression` is
// GDAL's name of it (DEFLATE, ZSTD, LZW or NONE). In the GDAL module.
std::unique_ptr<StripWriter> OpenTiffWriter(const StripOutput& output, const std::string& compression,
                                            std::string* why);

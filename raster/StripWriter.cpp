// The strip writers: raw with its descriptor and bitmap through AtomicFile's
// own writes, PNG through libpng; GeoTIFF through GDAL, in the GDAL module
// (raster/gdal/TiffWriter.cpp).

#include "raster/StripWriter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "raster/AtomicFile.h"
#include "raster/BmpFiles.h"
#include "raster/FileNames.h"
#include "raster/OutputFormats.h"
#include "raster/PngStream.h"
#include "raster/RawImage.h"
#include "raster/StripWriterBase.h"

using namespace strip_writer;

namespace {

// The kind an output's name gives; any name the table does not know is a raw file.
OutputKind KindOf(const std::string& path)
{
    const OutputFormat* format = OutputFormatOf(path);
    return format ? format->Kind : OutputKind::Raw;
}

// --- Raw file and descriptor -----------------------------------------------

class RawWriter final : public Writer {
public:
    RawWriter(const StripOutput& output, const std::string& descriptor)
        : Writer(output), raw_(output.Path), descriptor_(descriptor)
    {
    }

    bool Open(std::string* why)
    {
        if (!raw_.Open())
            return Refuse(why, raw_.Error());
        if (!descriptor_.Open())
            return Refuse(why, descriptor_.Error());
        // The save command's five lines: lines, columns, 1, 0, 255.
        for (const int64_t v : {lines_, int64_t{columns_}, int64_t{1}, int64_t{0}, int64_t{255}})
            descriptor_.Print("%lld\n", static_cast<long long>(v));
        return !descriptor_.Failed() || Refuse(why, descriptor_.Error());
    }

private:
    bool PutLines(const uint8_t* lines, int64_t count, std::string* why) override
    {
        if (raw_.Write(lines, static_cast<size_t>(count * columns_)))
            return true;
        return Refuse(why, raw_.Error());
    }

    bool Finish(std::string* why) override
    {
        if (AtomicFile::CommitPair(raw_, descriptor_))
            return true;
        return Refuse(why, raw_.Failed()          ? raw_.Error()
                           : descriptor_.Failed() ? descriptor_.Error()
                                                  : "the save was interrupted");
    }

    AtomicFile raw_;
    AtomicFile descriptor_;
};

// --- Bitmap ----------------------------------------------------------------

// The bytes of lines put together before one write.
constexpr int64_t kBmpChunk = int64_t{4} << 20;

// The chunk's bytes within the writer's share of a memory budget (0: none).
int64_t BmpChunkBytes(const StripOutput& output)
{
    return output.MemoryLimit > 0 ? std::min(kBmpChunk, output.MemoryLimit) : kBmpChunk;
}

// An 8-bit bitmap stored bottom-up: each strip goes to its place near the end
// of what is still missing. A strip that continues the file is appended, so
// that the whole image in one strip goes to a pipe too.
class BmpWriter final : public Writer {
public:
    explicit BmpWriter(const StripOutput& output)
        : Writer(output),
          out_(output.Path),
          stored_((int64_t{output.Columns} + 3) & ~int64_t{3}),
          chunkBytes_(BmpChunkBytes(output))
    {
    }

    bool Open(const Palette& palette, std::string* why)
    {
        // The lines fit in 32 bits: BmpCanHold was asked before.
        const std::vector<uint8_t> head = BmpHead(columns_, static_cast<int32_t>(lines_), 0, palette);
        if (!out_.Open() || !out_.Write(head.data(), head.size()))
            return Refuse(why, out_.Error());
        pixels_ = end_ = static_cast<int64_t>(head.size());
        const int64_t chunkLines = std::max<int64_t>(1, std::min(lines_, chunkBytes_ / std::max<int64_t>(stored_, 1)));
        chunk_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(chunkLines * stored_ + 1)]());
        if (!chunk_)
            return Refuse(why, "not enough memory to write " + path_);
        chunkLines_ = chunkLines;
        return true;
    }

private:
    bool PutLines(const uint8_t* lines, int64_t count, std::string* why) override
    {
        // From the strip's last line up: that is the order in the file.
        for (int64_t end = done_ + count; end > done_;) {
            const int64_t n = std::min(chunkLines_, end - done_), first = end - n;
            uint8_t* to = chunk_.get();
            for (int64_t i = end - 1; i >= first; --i, to += stored_)
                std::memcpy(to, lines + (i - done_) * columns_, static_cast<size_t>(columns_));
            const int64_t offset = pixels_ + (lines_ - end) * stored_;
            const auto size = static_cast<size_t>(n * stored_);
            const bool written =
                offset == end_ ? out_.Write(chunk_.get(), size) : out_.WriteAt(offset, chunk_.get(), size);
            if (!written)
                return Refuse(why, out_.Error());
            if (offset == end_)
                end_ += static_cast<int64_t>(size);
            end = first;
        }
        return true;
    }

    bool Finish(std::string* why) override
    {
        if (out_.Commit())
            return true;
        return Refuse(why, out_.Error());
    }

    AtomicFile out_;
    const int64_t stored_;  // a line's bytes, rounded up to 4
    const int64_t chunkBytes_;
    std::unique_ptr<uint8_t[]> chunk_;  // padding bytes stay zero
    int64_t chunkLines_ = 0;
    int64_t pixels_ = 0;  // where the pixel lines start: after the header and the palette
    int64_t end_ = 0;     // where the file's appended bytes end
};

// --- PNG ---------------------------------------------------------------------

constexpr int32_t kMaxPngSide = 1000000;  // libpng refuses wider or taller images

class PngWriter final : public Writer {
public:
    explicit PngWriter(const StripOutput& output) : Writer(output), out_(output.Path), png_(out_) {}

    bool Open(const Palette* palette, std::string* why)
    {
        if (!out_.Open())
            return Refuse(why, out_.Error());
        return png_.Begin(columns_, static_cast<int32_t>(lines_),
                          palette ? PngStream::Kind::Paletted : PngStream::Kind::Gray, palette) ||
               Refuse(why, Reason());
    }

private:
    std::string Reason() const
    {
        return out_.Failed() ? out_.Error() : path_ + " cannot be written as PNG (libpng: " + png_.Error() + ")";
    }

    bool PutLines(const uint8_t* lines, int64_t count, std::string* why) override
    {
        if (png_.Rows(lines, count, columns_))
            return true;
        return Refuse(why, Reason());
    }

    bool Finish(std::string* why) override
    {
        if (!png_.End())
            return Refuse(why, Reason());
        if (out_.Commit())
            return true;
        return Refuse(why, out_.Error());
    }

    AtomicFile out_;
    PngStream png_;
};

// --- GeoTIFF -----------------------------------------------------------------

}  // namespace

std::string strip_writer::LinesOf(int64_t lines, int64_t columns)
{
    return std::to_string(lines) + (lines == 1 ? " line of " : " lines of ") + std::to_string(columns) +
           (columns == 1 ? " column" : " columns");
}

int64_t WorstGeoTiffBytes(int64_t lines, int32_t columns, const std::string& compression)
{
    if (lines <= 0 || columns <= 0)
        return int64_t{1} << 20;
    constexpr int64_t kTileBytes = int64_t{kTile} * kTile;
    const std::string name = GdalCompression(compression);
    // Edge tiles are stored whole. DEFLATE and ZSTD add a few bytes per block
    // to data they cannot shrink; LZW's codes grow to 12 bits, each for at
    // least one byte.
    int64_t tileWorst = kTileBytes;
    if (name == "DEFLATE" || name == "ZSTD")
        tileWorst = kTileBytes + kTileBytes / 64 + 64;
    else if (name != "NONE")
        tileWorst = kTileBytes * 3 / 2 + kTileBytes / 64 + 64;
    // Each tile's offset and size, 8 bytes each in a BigTIFF, perhaps written
    // twice when the directory is rewritten on closing; then the directory,
    // the reference system and the palette.
    const unsigned __int128 tiles = static_cast<unsigned __int128>((lines + kTile - 1) / kTile) *
                                    static_cast<unsigned __int128>((int64_t{columns} + kTile - 1) / kTile);
    const unsigned __int128 worst = tiles * static_cast<unsigned __int128>(tileWorst + 32) + (1u << 20);
    return worst > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(worst);
}

bool OutputCanHold(const std::string& path, int64_t lines, int32_t columns, std::string* why)
{
    const std::string size = LinesOf(lines, columns);
    const OutputKind kind = KindOf(path);
    if (kind == OutputKind::Bitmap) {
        if (lines <= INT32_MAX && BmpCanHold(columns, static_cast<int32_t>(lines), 0))
            return true;
        return Refuse(why, path + ": a bitmap cannot hold " + size +
                               " (its file size stops at 4294967295 bytes); write a .raw output instead");
    }
    const bool tiff = kind == OutputKind::GeoTiff;
    if (tiff || kind == OutputKind::Png) {
        if (lines == 0 || columns == 0)
            return Refuse(why, path + ": " + (tiff ? "a GeoTIFF" : "a PNG") + " cannot hold an image without pixels (" +
                                   size + "); write a .raw output instead");
        if (tiff && lines > INT32_MAX)
            return Refuse(why, path + ": a GeoTIFF cannot hold " + size + " (it may have at most " +
                                   std::to_string(INT32_MAX) + " lines)");
        if (!tiff && (lines > kMaxPngSide || columns > kMaxPngSide))
            return Refuse(why, path + ": a PNG cannot hold " + size + " (it may have at most " +
                                   std::to_string(kMaxPngSide) +
                                   " lines and as many columns); write a .tif output instead");
        return true;
    }
    if (lines > INT32_MAX)
        return Refuse(why, path + ": a raw file's descriptor cannot give " + size + " (it holds at most " +
                               std::to_string(INT32_MAX) + " lines)");
    return true;
}

int64_t StripWriterBytes(const StripOutput& output)
{
    const int64_t columns = std::max(output.Columns, 0);
    // zlib's deflate state and window, libpng's row and filter buffers.
    constexpr int64_t kCodec = int64_t{512} << 10;
    const OutputKind kind = KindOf(output.Path);
    if (kind == OutputKind::Bitmap) {
        const int64_t stored = (columns + 3) & ~int64_t{3};
        return std::max<int64_t>(stored, std::min(BmpChunkBytes(output), output.Lines * stored));
    }
    if (kind == OutputKind::Png)
        return kCodec + 4 * (columns + 1);
    if (kind == OutputKind::GeoTiff) {
        // A row of tiles and a tile here; per compression thread a tile in,
        // one out and the codec's state; the driver's own buffers.
        return TiffFixedBytes(output) +
               GeoTiffThreads(output, TiffFixedBytes(output), TiffThreadBytes(output)) * TiffThreadBytes(output);
    }
    return 0;  // the raw pair goes through the C library's buffers
}

bool NeedsBigTiff(int64_t lines, int32_t columns, const std::string& compression, int bands)
{
    // A classic TIFF's offsets are 32-bit.
    const int64_t one = WorstGeoTiffBytes(lines, columns, compression);
    const int64_t limit = std::numeric_limits<uint32_t>::max();
    return one > limit / std::max(bands, 1);
}

std::unique_ptr<StripWriter> OpenStripWriter(const StripOutput& output, std::string* why)
{
    const auto refuse = [why](std::string reason) {
        Refuse(why, std::move(reason));
        return std::unique_ptr<StripWriter>();
    };
    const std::string& path = output.Path;
    if (output.Lines < 0 || output.Columns < 0)
        return refuse(path + ": an image cannot have a negative size (" + LinesOf(output.Lines, output.Columns) + ")");
    const OutputKind kind = KindOf(path);
    const Palette gray = GrayPalette();
    if (output.Bands < 1 || (output.Bands > 1 && !FormatOfKind(kind).SeveralBands))
        return refuse(path + ": only a GeoTIFF holds several bands");
    if (std::string refusal; !OutputCanHold(path, output.Lines, output.Columns, &refusal))
        return refuse(std::move(refusal));
    if (output.Values != ValueType::Byte && !FormatOfKind(kind).Floats)
        return refuse(path + ": " + FormatOfKind(kind).Name +
                      " holds bytes, not 32-bit float fractions: write a .tif output (or keep byte values)");
    if (kind == OutputKind::Bitmap) {
        auto writer = std::make_unique<BmpWriter>(output);
        if (!writer->Open(output.Colours ? *output.Colours : gray, why))
            return nullptr;
        return writer;
    }
    if (kind == OutputKind::Png) {
        auto writer = std::make_unique<PngWriter>(output);
        if (!writer->Open(output.Colours, why))
            return nullptr;
        return writer;
    }
    if (kind == OutputKind::GeoTiff) {
        const std::string compression = GdalCompression(output.Compression);
        if (compression.empty())
            return refuse("a GeoTIFF cannot be compressed as \"" + output.Compression + "\": choose " +
                          GeoTiffCompressionsText());
        // GDAL seeks back to write the tile index: a pipe or a device cannot take it.
        std::string target = path;
        int err = 0;
        struct stat st {};
        if (FollowLinks(target, err) && ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
            !S_ISDIR(st.st_mode))
            return refuse(path +
                          " is a pipe or a device, and a GeoTIFF is written out of order: write it to a "
                          "regular file");
        return OpenTiffWriter(output, compression, why);
    }
    // Any other name is a raw file, with its descriptor beside it.
    const std::string descriptor = ChangeFileExt(path, ".txt");
    if (std::string refusal; !DescriptorLinkAllowed(path, descriptor, &refusal))
        return refuse(std::move(refusal));
    AtomicFile::RecoverPair(path, descriptor);
    auto writer = std::make_unique<RawWriter>(output, descriptor);
    if (!writer->Open(why))
        return nullptr;
    return writer;
}

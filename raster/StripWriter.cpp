// The strip writers: raw with its descriptor and bitmap through AtomicFile's
// own writes, PNG through libpng, GeoTIFF through GDAL into AtomicFile's
// temporary file.

#include "raster/StripWriter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <sys/stat.h>

#include "raster/AtomicFile.h"
#include "raster/BmpFiles.h"
#include "raster/FileNames.h"
#include "raster/GdalModule.h"
#include "raster/GdalWriteResources.h"
#include "raster/PngStream.h"
#include "raster/RawImage.h"

namespace {

bool Refuse(std::string* why, std::string reason)
{
    if (why)
        *why = std::move(reason);
    return false;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Extension(const std::string& path)
{
    const std::string name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : Lower(name.substr(dot));
}

// "3 lines of 1 column": the size as the refusals give it.
std::string LinesOf(int64_t lines, int64_t columns)
{
    return std::to_string(lines) + (lines == 1 ? " line of " : " lines of ") + std::to_string(columns) +
           (columns == 1 ? " column" : " columns");
}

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
        if (!Put(bands, count, error))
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
        if (!Finish(error))
            return Stop(why, std::move(error));
        committed_ = true;
        return true;
    }

protected:
    // Writes lines done_ to done_ + count of every band; false with the reason.
    // The kinds of one band take the lines of their only band.
    virtual bool Put(const uint8_t* const* bands, int64_t count, std::string& error)
    {
        return PutLines(bands[0], count, error);
    }
    virtual bool PutLines(const uint8_t*, int64_t, std::string&) { return false; }
    // Puts the complete file in place; false with the reason.
    virtual bool Finish(std::string& error) = 0;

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
    bool PutLines(const uint8_t* lines, int64_t count, std::string& error) override
    {
        if (raw_.Write(lines, static_cast<size_t>(count * columns_)))
            return true;
        error = raw_.Error();
        return false;
    }

    bool Finish(std::string& error) override
    {
        if (AtomicFile::CommitPair(raw_, descriptor_))
            return true;
        error = raw_.Failed() ? raw_.Error() : descriptor_.Failed() ? descriptor_.Error() : "the save was interrupted";
        return false;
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

// Compression threads: every core, or as many as the writer's share of a
// memory budget (0: none) holds beside the row of tiles, and at least one.
int GeoTiffThreads(const StripOutput& output, int64_t fixedBytes, int64_t perThread)
{
    const int wanted = output.Threads > 0 ? output.Threads : std::max(CPLGetNumCPUs(), 1);
    if (output.MemoryLimit <= 0)
        return wanted;
    return static_cast<int>(std::clamp<int64_t>((output.MemoryLimit - fixedBytes) / perThread, 1, wanted));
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
    bool PutLines(const uint8_t* lines, int64_t count, std::string& error) override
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
            if (!written) {
                error = out_.Error();
                return false;
            }
            if (offset == end_)
                end_ += static_cast<int64_t>(size);
            end = first;
        }
        return true;
    }

    bool Finish(std::string& error) override
    {
        if (out_.Commit())
            return true;
        error = out_.Error();
        return false;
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

    bool PutLines(const uint8_t* lines, int64_t count, std::string& error) override
    {
        if (png_.Rows(lines, count, columns_))
            return true;
        error = Reason();
        return false;
    }

    bool Finish(std::string& error) override
    {
        if (!png_.End()) {
            error = Reason();
            return false;
        }
        if (out_.Commit())
            return true;
        error = out_.Error();
        return false;
    }

    AtomicFile out_;
    PngStream png_;
};

// --- GeoTIFF -----------------------------------------------------------------

// Horizontal differencing before compression. On density results of a
// land-cover-like image (3000 x 3000, square and disk windows, scales 100
// and 255, gray or paletted) it made DEFLATE and ZSTD files 30 to 52 % and
// LZW files 46 to 63 % smaller, for about 60 % more time on one thread.
constexpr bool kPredictor = true;

// GDAL's name of a compression this writer offers; empty for others.
std::string GdalCompression(const std::string& name)
{
    const std::string lower = Lower(name);
    if (lower == "deflate" || lower == "zstd" || lower == "lzw" || lower == "none") {
        std::string upper = lower;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        return upper;
    }
    return {};
}

constexpr int kTile = 256;

// What the GeoTIFF writer holds whatever its threads: a row of tiles of every
// band, a tile, the driver's own buffers; and per compression thread a tile
// in, one out and the codec's state.
int64_t TiffFixedBytes(const StripOutput& output)
{
    return std::max(output.Bands, 1) * kTile * int64_t{std::max(output.Columns, 0)} + kTile * kTile +
           (int64_t{4} << 20);
}
int64_t TiffThreadBytes() { return 3 * kTile * kTile + (int64_t{512} << 10); }

class TiffWriter final : public Writer {
public:
    explicit TiffWriter(const StripOutput& output) : Writer(output), out_(output.Path) {}
    ~TiffWriter() override
    {
        if (ds_) {
            GdalErrors quiet;  // the file is discarded: what closing it says does not matter
            ds_.reset();
        }
    }

    bool Open(const StripOutput& output, const std::string& compression, std::string* why)
    {
        // GDAL set up as for every raster of the program: no file beside the
        // output, its worker threads' reports collected.
        RegisterDrivers();
        GdalErrors errors;
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        if (!driver)
            return Refuse(why, "this GDAL has no GeoTIFF driver");
        const int64_t across = (int64_t{columns_} + kTile - 1) / kTile;
        bands_ = std::max(output.Bands, 1);
        row_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bands_ * kTile * int64_t{columns_})]);
        tile_.reset(new (std::nothrow) uint8_t[kTile * kTile]);
        if (!row_ || !tile_)
            return Refuse(
                why, NotEnoughMemoryToWrite(path_, "GeoTIFF", kTile * across * kTile, AddressSpaceLeft().value_or(0)));

        // Under an address-space limit, only threads that start and fit.
        GdalWriteNeeds needs;
        needs.WorstOutput = 1;  // the file goes to disk: no room for it in memory
        needs.Buffers = int64_t{4} << 20;
        needs.PerThread = int64_t{2} << 20;
        needs.WantedThreads = GeoTiffThreads(output, TiffFixedBytes(output), TiffThreadBytes());
        GdalWritePlan plan;
        if (!PlanGdalWrite(needs, plan))
            return Refuse(why, NotEnoughMemoryToWrite(path_, "GeoTIFF", plan.Need, plan.Left));

        if (!out_.OpenForOutsideWriter())
            return Refuse(why, out_.Error());
        const std::string compress = "COMPRESS=" + compression;
        const std::string threads = "NUM_THREADS=" + std::to_string(plan.Threads);
        const std::string big =
            std::string("BIGTIFF=") + (NeedsBigTiff(lines_, columns_, compression, bands_) ? "YES" : "NO");
        // Each band's tiles apart: a class's tile is written as soon as it is complete.
        std::vector<const char*> options = {"TILED=YES",     "BLOCKXSIZE=256", "BLOCKYSIZE=256", compress.c_str(),
                                            threads.c_str(), big.c_str(),      "INTERLEAVE=BAND"};
        if (kPredictor && compression != "NONE")
            options.push_back("PREDICTOR=2");
        if (bands_ > 1)
            options.push_back("PHOTOMETRIC=MINISBLACK");  // classes, not the colours of a picture
        options.push_back(nullptr);
        // GDAL would measure the free space of /proc, where OutsidePath() lies,
        // and refuse every uncompressed file of a gigabyte and more; a full disk
        // fails the writes themselves.
        const ThreadOption noSpaceCheck("CHECK_DISK_FREE_SPACE", "FALSE");
        ds_.reset(driver->Create(out_.OutsidePath().c_str(), columns_, static_cast<int>(lines_), bands_, GDT_Byte,
                                 const_cast<char**>(options.data())));
        if (!ds_)
            return Refuse(why, errors.Explain(path_ + " cannot be written as GeoTIFF"));
        band_ = ds_->GetRasterBand(1);
        const GeoReference& place = output.Place;
        if (place.Transform) {
            GeoTransform t = *place.Transform;
            if (ds_->SetGeoTransform(t.data()) != CE_None)
                return Refuse(why, errors.Explain("the geotransform cannot be written"));
        }
        if (!place.ReferenceSystem.empty()) {
            OGRSpatialReference srs;
            srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (srs.importFromWkt(place.ReferenceSystem.c_str()) != OGRERR_NONE || ds_->SetSpatialRef(&srs) != CE_None)
                return Refuse(why, errors.Explain("the reference system cannot be written: its WKT is not valid"));
        }
        for (int b = 0; b < bands_; ++b) {
            GDALRasterBand* band = ds_->GetRasterBand(b + 1);
            if (place.NoData && band->SetNoDataValue(*place.NoData) != CE_None)
                return Refuse(why, errors.Explain("the NoData value cannot be written"));
            if (static_cast<size_t>(b) < output.BandNames.size())
                band->SetDescription(output.BandNames[static_cast<size_t>(b)].c_str());
        }
        for (const auto& [name, value] : output.Metadata)
            if (band_->SetMetadataItem(name.c_str(), value.c_str()) != CE_None)
                return Refuse(why, errors.Explain("the metadata item " + name + " cannot be written"));
        if (output.Colours) {
            GDALColorTable table;
            for (int e = 0; e < 256; ++e) {
                const PaletteEntry& c = output.Colours->Entries[static_cast<size_t>(e)];
                const GDALColorEntry entry = {c.Red, c.Green, c.Blue, 255};
                table.SetColorEntry(e, &entry);
            }
            band_->SetColorInterpretation(GCI_PaletteIndex);
            if (band_->SetColorTable(&table) != CE_None)
                return Refuse(why, errors.Explain("the palette cannot be written"));
        }
        return !errors.Failed() || Refuse(why, errors.Explain(path_ + " cannot be written as GeoTIFF"));
    }

private:
    // Lines go to GDAL a row of tiles at a time, each tile whole, straight to
    // the driver: no tile waits half-filled in GDAL's block cache, which the
    // process shares with its readers.
    bool Put(const uint8_t* const* bands, int64_t count, std::string& error) override
    {
        const int64_t lineBytes = columns_, rowBytes = kTile * lineBytes;
        std::vector<const uint8_t*> at(bands, bands + bands_);
        while (count > 0) {
            if (held_ == 0 && (count >= kTile || count == lines_ - RowTop())) {
                const int64_t n = std::min<int64_t>(count, kTile);
                if (!EmitRow(at.data(), n, error))
                    return false;
                for (const uint8_t*& lines : at)
                    lines += n * lineBytes;
                count -= n;
                continue;
            }
            const int64_t n = std::min<int64_t>(count, kTile - held_);
            for (int b = 0; b < bands_; ++b) {
                std::memcpy(row_.get() + b * rowBytes + held_ * lineBytes, at[static_cast<size_t>(b)],
                            static_cast<size_t>(n * lineBytes));
                at[static_cast<size_t>(b)] += n * lineBytes;
            }
            held_ += n;
            count -= n;
            if (held_ == kTile || RowTop() + held_ == lines_) {
                std::vector<const uint8_t*> rows(static_cast<size_t>(bands_));
                for (int b = 0; b < bands_; ++b)
                    rows[static_cast<size_t>(b)] = row_.get() + b * rowBytes;
                if (!EmitRow(rows.data(), held_, error))
                    return false;
                held_ = 0;
            }
        }
        return true;
    }

    int64_t RowTop() const { return rowIndex_ * kTile; }

    bool EmitRow(const uint8_t* const* bands, int64_t n, std::string& error)
    {
        GdalErrors errors;
        const int64_t across = (int64_t{columns_} + kTile - 1) / kTile;
        for (int b = 0; b < bands_; ++b) {
            GDALRasterBand* band = ds_->GetRasterBand(b + 1);
            const uint8_t* lines = bands[b];
            for (int64_t x = 0; x < across; ++x) {
                const int64_t left = x * kTile, width = std::min<int64_t>(kTile, columns_ - left);
                if (width < kTile || n < kTile)
                    std::memset(tile_.get(), 0, kTile * kTile);
                for (int64_t i = 0; i < n; ++i)
                    std::memcpy(tile_.get() + i * kTile, lines + i * columns_ + left, static_cast<size_t>(width));
                if (band->WriteBlock(static_cast<int>(x), static_cast<int>(rowIndex_), tile_.get()) != CE_None ||
                    errors.Failed()) {
                    error = errors.Explain(path_ + " cannot be written as GeoTIFF");
                    return false;
                }
            }
        }
        ++rowIndex_;
        return true;
    }

    bool Finish(std::string& error) override
    {
        {
            // Closing writes the last tiles and the directory: its errors count too.
            GdalErrors errors;
            ds_.reset();
            if (errors.Failed()) {
                error = errors.Explain(path_ + " cannot be written as GeoTIFF");
                return false;
            }
        }
        if (out_.Commit())
            return true;
        error = out_.Error();
        return false;
    }

    AtomicFile out_;
    GDALDatasetUniquePtr ds_;         // closed before out_ goes
    GDALRasterBand* band_ = nullptr;  // the first band, which carries the palette
    int bands_ = 1;
    std::unique_ptr<uint8_t[]> row_;   // the lines of a row of tiles still incomplete
    std::unique_ptr<uint8_t[]> tile_;  // one tile, zero beyond the image
    int64_t held_ = 0;                 // lines in row_
    int64_t rowIndex_ = 0;             // the row of tiles they belong to
};

}  // namespace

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

std::string OutputSizeRefusal(const std::string& path, int64_t lines, int32_t columns)
{
    const std::string size = LinesOf(lines, columns), ext = Extension(path);
    if (ext == ".bmp") {
        if (lines <= INT32_MAX && BmpCanHold(columns, static_cast<int32_t>(lines), 0))
            return {};
        return path + ": a bitmap cannot hold " + size +
               " (its file size stops at 4294967295 bytes); write a .raw output instead";
    }
    const bool tiff = ext == ".tif" || ext == ".tiff";
    if (tiff || ext == ".png") {
        if (lines == 0 || columns == 0)
            return path + ": " + (tiff ? "a GeoTIFF" : "a PNG") + " cannot hold an image without pixels (" + size +
                   "); write a .raw output instead";
        if (tiff && lines > INT32_MAX)
            return path + ": a GeoTIFF cannot hold " + size + " (it may have at most " + std::to_string(INT32_MAX) +
                   " lines)";
        if (!tiff && (lines > kMaxPngSide || columns > kMaxPngSide))
            return path + ": a PNG cannot hold " + size + " (it may have at most " + std::to_string(kMaxPngSide) +
                   " lines and as many columns); write a .tif output instead";
        return {};
    }
    if (lines > INT32_MAX)
        return path + ": a raw file's descriptor cannot give " + size + " (it holds at most " +
               std::to_string(INT32_MAX) + " lines)";
    return {};
}

int64_t StripWriterBytes(const StripOutput& output)
{
    const int64_t columns = std::max(output.Columns, 0);
    // zlib's deflate state and window, libpng's row and filter buffers.
    constexpr int64_t kCodec = int64_t{512} << 10;
    const std::string ext = Extension(output.Path);
    if (ext == ".bmp") {
        const int64_t stored = (columns + 3) & ~int64_t{3};
        return std::max<int64_t>(stored, std::min(BmpChunkBytes(output), output.Lines * stored));
    }
    if (ext == ".png")
        return kCodec + 4 * (columns + 1);
    if (ext == ".tif" || ext == ".tiff") {
        // A row of tiles and a tile here; per compression thread a tile in,
        // one out and the codec's state; the driver's own buffers.
        return TiffFixedBytes(output) +
               GeoTiffThreads(output, TiffFixedBytes(output), TiffThreadBytes()) * TiffThreadBytes();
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
    const std::string ext = Extension(path);
    const Palette gray = GrayPalette();
    if (output.Bands < 1 || (output.Bands > 1 && ext != ".tif" && ext != ".tiff"))
        return refuse(path + ": only a GeoTIFF holds several bands");
    if (std::string refusal = OutputSizeRefusal(path, output.Lines, output.Columns); !refusal.empty())
        return refuse(std::move(refusal));
    if (ext == ".bmp") {
        auto writer = std::make_unique<BmpWriter>(output);
        if (!writer->Open(output.Colours ? *output.Colours : gray, why))
            return nullptr;
        return writer;
    }
    if (ext == ".png") {
        auto writer = std::make_unique<PngWriter>(output);
        if (!writer->Open(output.Colours, why))
            return nullptr;
        return writer;
    }
    if (ext == ".tif" || ext == ".tiff") {
        const std::string compression = GdalCompression(output.Compression);
        if (compression.empty())
            return refuse("a GeoTIFF cannot be compressed as \"" + output.Compression +
                          "\": choose deflate, zstd, lzw or none");
        // GDAL seeks back to write the tile index: a pipe or a device cannot take it.
        std::string target = path;
        int err = 0;
        struct stat st {};
        if (FollowLinks(target, err) && ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
            !S_ISDIR(st.st_mode))
            return refuse(path +
                          " is a pipe or a device, and a GeoTIFF is written out of order: write it to a "
                          "regular file");
        auto writer = std::make_unique<TiffWriter>(output);
        if (!writer->Open(output, compression, why))
            return nullptr;
        return writer;
    }
    // Any other name is a raw file, with its descriptor beside it.
    const std::string descriptor = ChangeFileExt(path, ".txt");
    if (std::string refusal = DescriptorLinkRefusal(path, descriptor); !refusal.empty())
        return refuse(std::move(refusal));
    AtomicFile::RecoverPair(path, descriptor);
    auto writer = std::make_unique<RawWriter>(output, descriptor);
    if (!writer->Open(why))
        return nullptr;
    return writer;
}

/*
 * Gives a caller an image as strips of whole lines, top line first, without holding the whole
 * image in memory. OpenStrips passes the request to one of three openers, for headerless samples,
 * 8-bit bitmaps or what GDAL reads; the opener checks header and size, then either puts a reader
 * into the result or records why not. Each reader owns its open file and turns a line range into
 * file positions on every Read, so strips may be asked for in any order and more than once. Read
 * first checks the range with InImage and reports a failure as false with a reason.
 */
#include "raster/StripReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <unistd.h>

#include "raster/BmpFiles.h"
#include "raster/FileNames.h"
#include "raster/OpenSteps.h"
#include "raster/RawImage.h"
#include "raster/Refuse.h"
#include "raster/RegularFile.h"

// The block height is forced into 1..lines, and to 1 for an image of no lines, so that it can
// serve as a step or a divisor: with 400 lines, 0 becomes 1 and 1000 becomes 400.
StripReader::StripReader(int64_t lines, int32_t columns, int64_t blockLines, GeoReference place, SampleType samples,
                         int64_t heldBytes)
    : lines_(lines),
      columns_(columns),
      blockLines_(std::clamp<int64_t>(blockLines, 1, std::max<int64_t>(lines, 1))),
      place_(std::move(place)),
      samples_(samples),
      heldBytes_(heldBytes)
{
}

bool StripReader::InImage(int64_t first, int64_t count, std::string* why) const
{
    if (first >= 0 && count >= 0 && first <= lines_ - count)
        return true;
    if (why)
        *why = std::to_string(count) + " lines from line " + std::to_string(first) + " are not in the image of " +
               SizeText(lines_, columns_);
    return false;
}

namespace {

// Sole owner of an open descriptor, closed on destruction; a negative one stands for none. It
// cannot be copied, as two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Hands the descriptor to a new owner; the -1 left behind stops this destructor from closing
    // it.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Reads up to `size` bytes at `offset`, fewer only at the end of the file: the
// count read, or -1 with the error number in `err`.
int64_t ReadAt(int fd, uint8_t* data, int64_t size, int64_t offset, int& err)
{
    int64_t done = 0;
    while (done < size) {
        // At most 1 GiB is asked for per call, since a system may transfer less than 2 GiB at
        // once; the loop carries on after any short read.
        const size_t part = static_cast<size_t>(std::min<int64_t>(size - done, int64_t{1} << 30));
        const ssize_t got = ::pread(fd, data + done, part, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            err = errno ? errno : EIO;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Headerless samples, line after line from the top: line i at i x Columns().
class RawStrips final : public StripReader {
public:
    // Takes over fd. The block height is 1 because no line is dearer to start at than another.
    RawStrips(int fd, std::string name, int32_t lines, int32_t columns)
        : StripReader(lines, columns, 1), file_(fd), name_(std::move(name))
    {
    }

    bool Read(int64_t first, int64_t count, uint8_t* out, std::string* why) override
    {
        if (!InImage(first, count, why))
            return false;
        const int64_t size = count * Columns();
        int err = 0;
        // A strip that starts past the end of a short file gets 0 bytes here and still succeeds,
        // all zero.
        const int64_t got = ReadAt(file_.Get(), out, size, first * Columns(), err);
        if (got < 0)
            return Refuse(why, "the raw file " + name_ + " cannot be read (" + std::strerror(err) + ")");
        // What a short file lacks reads as 0, as in a fresh raster.
        std::fill(out + got, out + size, uint8_t{0});
        return true;
    }

private:
    FileDescriptor file_;
    std::string name_;
};

// An uncompressed 8-bit bitmap: stored line k at Offset + k x StoredLine, the
// bottom line first unless TopDown.
class BitmapStrips final : public StripReader {
public:
    BitmapStrips(int fd, const BmpLayout& layout)
        : StripReader(layout.Lines, layout.Width, 1), file_(fd), layout_(layout)
    {
    }

    bool Read(int64_t first, int64_t count, uint8_t* out, std::string* why) override
    {
        if (!InImage(first, count, why))
            return false;
        const int64_t width = Columns();
        if (count == 0 || width == 0)
            return true;  // lines of no pixels take no bytes
        const int64_t stored = layout_.StoredLine;
        if (stored == width)  // no padding: the strip's stored lines straight into `out`
            return ReadStored(StoredIndex(layout_.TopDown ? first : first + count - 1), count, out, why) &&
                   (layout_.TopDown || Reverse(out, count));
        // Padded lines through a buffer of a few MB, or one at a time when they are longer.
        const int64_t perChunk = std::max<int64_t>(kChunkBytes / stored, 1);
        // Reached when a stored line is longer than half of kChunkBytes. Only the width bytes of
        // each line are read, because `out` has no room for padding.
        if (perChunk == 1) {
            for (int64_t i = 0; i < count; ++i)
                if (!ReadStored(StoredIndex(first + i), 1, out + i * width, why, width))
                    return false;
            return true;
        }
        // Allocated at the first padded read and kept for later ones; its size depends on the
        // layout alone, so it fits every strip.
        if (!buffer_) {
            buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(perChunk * stored)]);
            if (!buffer_)
                return Refuse(why, "not enough memory to read the bitmap's lines");
        }
        for (int64_t done = 0; done < count;) {
            const int64_t n = std::min(perChunk, count - done);
            const int64_t top = first + done;
            if (!ReadStored(StoredIndex(layout_.TopDown ? top : top + n - 1), n, buffer_.get(), why))
                return false;
            for (int64_t t = 0; t < n; ++t) {
                const int64_t at = layout_.TopDown ? t : n - 1 - t;
                std::memcpy(out + (done + t) * width, buffer_.get() + at * stored, static_cast<size_t>(width));
            }
            done += n;
        }
        return true;
    }

private:
    static constexpr int64_t kChunkBytes = int64_t{4} << 20;

    // Its own inverse: maps an image line to its stored line and back.
    int64_t StoredIndex(int64_t line) const { return layout_.TopDown ? line : Lines() - 1 - line; }

    // Reads `n` stored lines from stored line `k` on into `to`: all their
    // bytes, or only the first `bytes` when given (n = 1); the file must hold
    // the padding of its last stored line even so, as for ReadBmp.
    bool ReadStored(int64_t k, int64_t n, uint8_t* to, std::string* why, int64_t bytes = -1)
    {
        const int64_t size = bytes >= 0 ? bytes : n * layout_.StoredLine;
        const int64_t at = layout_.Offset + k * layout_.StoredLine;
        int err = 0;
        int64_t got = ReadAt(file_.Get(), to, size, at, err);
        // Reading pixels alone would not notice a file cut off within its final padding, so that
        // padding is read too. For a width of 5 stored as 8 bytes, 3 more must be there; fewer set
        // got to 0, which is reported as a file that ends early. Padding must not exceed the 3
        // bytes of `pad`, as holds for lines filled up to a multiple of 4.
        if (got == size && bytes >= 0 && k == Lines() - 1 && layout_.StoredLine > size) {
            uint8_t pad[3];
            const int64_t padding = layout_.StoredLine - size;
            const int64_t more = ReadAt(file_.Get(), pad, padding, at + size, err);
            got = more < 0 ? more : more < padding ? 0 : got;
        }
        if (got < 0)
            return Refuse(why, std::string("the file cannot be read (") + std::strerror(err) + ")");
        if (got < size)
            return Refuse(why, "the file ends before its last pixel line");
        return true;
    }

    // Puts `count` lines stored bottom line first in the order of the image.
    bool Reverse(uint8_t* lines, int64_t count) const
    {
        const int64_t width = Columns();
        // With an odd count the middle line stays where it is.
        for (int64_t a = 0, b = count - 1; a < b; ++a, --b)
            std::swap_ranges(lines + a * width, lines + (a + 1) * width, lines + b * width);
        // The constant result lets Read chain this after ReadStored with &&.
        return true;
    }

    FileDescriptor file_;
    BmpLayout layout_;
    // Scratch space shared by successive Reads, without a lock: two threads must not Read through
    // one reader at the same time.
    std::unique_ptr<uint8_t[]> buffer_;
};

// A band of a raster GDAL opens, read by windows of whole lines.
class ForeignStrips final : public StripReader {
public:
    // The base class is built before lines_, so the parameter still holds the object while its
    // header is read. Band numbers start at 1; for band 0 the first band's block height is used,
    // while band_ keeps the 0 and passes it on to each Read.
    ForeignStrips(std::unique_ptr<ForeignLines> lines, int32_t band, GeoReference place, SampleType samples)
        : StripReader(lines->Header().Lines, lines->Header().Columns,
                      lines->Header().Bands[band > 0 ? static_cast<size_t>(band - 1) : 0].BlockLines, std::move(place),
                      samples, lines->Header().IndexBytes),
          lines_(std::move(lines)),
          band_(band)
    {
    }

    bool Read(int64_t first, int64_t count, uint8_t* out, std::string* why) override
    {
        if (!InImage(first, count, why))
            return false;
        // InImage has bounded both numbers by the image's lines before they are narrowed to 32
        // bits.
        return lines_->Read(band_, static_cast<int32_t>(first), static_cast<int32_t>(count), out, why, Samples());
    }

private:
    std::unique_ptr<ForeignLines> lines_;
    int32_t band_;
};

void Opened(OpenedStrips& r, std::unique_ptr<StripReader> reader)
{
    r.Status = OpenStatus::Opened;
    r.Reader = std::move(reader);
}

void OpenRaw(const OpenRequest& request, OpenedStrips& r)
{
    // Must come first: r.Lines and r.Columns are what the reader is built with below.
    if (!RawSize(request, request.AnySize, r))
        return;
    std::string why;
    const int fd = OpenRawFile(request.Path, &why);
    if (fd < 0) {
        Decline(r, OpenRefusal::ReadFailed, std::move(why));
        return;
    }
    Opened(r, std::make_unique<RawStrips>(fd, ExtractFileName(request.Path), r.Lines, r.Columns));
}

// As OpenRaster: the header first, so that a 24-bit file or a size the
// caller refuses is refused before any pixel is read.
void OpenBitmap(const OpenRequest& request, OpenedStrips& r)
{
    int err = 0;
    const char* kind = nullptr;
    int64_t size = 0;
    const int fd = OpenRegularFile(request.Path, err, kind, size);
    if (fd < 0) {
        Decline(r, OpenRefusal::ReadFailed,
                kind ? "the file cannot be read as a bitmap: it is not a regular file"
                     : std::string("the file cannot be opened (") + std::strerror(err) + ")");
        return;
    }
    // From here on each early return closes the file; only Release, on success, passes it to the
    // reader.
    FileDescriptor file(fd);
    BmpLayout layout;
    int32_t width = 0, height = 0;
    std::string why;
    if (!CheckBmpFile(fd, size, request.AnySize, layout, width, height, &why)) {
        Decline(r, OpenRefusal::ReadFailed, std::move(why));
        return;
    }
    // Set before the remaining checks, so that a refusal for depth or size still carries the
    // image's dimensions.
    r.Lines = height;
    r.Columns = width;
    if (layout.BytesPerPixel != 1) {
        Decline(r, OpenRefusal::NotEightBit,
                "not an 8-bit bitmap (it has " + std::to_string(8 * layout.BytesPerPixel) + " bits per pixel)");
        return;
    }
    if (!SizeChecked(request, r))
        return;
    Opened(r, std::make_unique<BitmapStrips>(file.Release(), layout));
}

void OpenOther(const OpenRequest& request, OpenedStrips& r)
{
    std::string why;
    std::unique_ptr<ForeignLines> lines = OpenForeignLines(request.Path, &why, request.AllowMosaic);
    if (!lines) {
        Decline(r, OpenRefusal::ReadFailed, std::move(why));
        return;
    }
    // Copied before any check, so that the caller has the list of bands even when asked to choose
    // one or refused.
    r.Header = lines->Header();
    r.Lines = r.Header.Lines;
    r.Columns = r.Header.Columns;
    if (std::string refusal; !BandAnalysable(r.Header, request.Band, &refusal, request.AnySize, request.SixteenBit)) {
        // Only a request that names no band in a file of several leads to a question; a named
        // band, or the only one, that cannot be analysed is declined.
        if (request.Band == 0 && r.Header.Bands.size() > 1)
            Ask(r, OpenStatus::NeedsBand, std::move(refusal));
        else
            Decline(r, OpenRefusal::BandRefused, std::move(refusal));
        return;
    }
    if (!SizeChecked(request, r))
        return;
    // Refers to the copy in r.Header, not to the header inside `lines`, which is moved into the
    // reader in the next statement.
    const ForeignBand& band = r.Header.Bands[request.Band > 0 ? static_cast<size_t>(request.Band - 1) : 0];
    Opened(r, std::make_unique<ForeignStrips>(std::move(lines), request.Band, PlaceOf(r.Header, request.Band),
                                              SamplesOf(band)));
}

}  // namespace

OpenedStrips OpenStrips(const OpenRequest& request)
{
    return OpenByKind<OpenedStrips>(request, OpenRaw, OpenBitmap, OpenOther);
}

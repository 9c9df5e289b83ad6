// The bitmap reader and writer: uncompressed files with the 14-byte file header
// and the 40-byte information header, 8 bits with a 256-entry palette or 24 bits.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <unistd.h>

#include "raster/AtomicFile.h"
#include "raster/BmpFiles.h"
#include "raster/RegularFile.h"

namespace {

constexpr uint16_t kBmpType = 19778;  // "BM"
constexpr int kHeaderBytes = 54;
constexpr int kPaletteBytes = 1024;
constexpr int64_t kOffset8 = kHeaderBytes + kPaletteBytes;
constexpr int64_t kOffset24 = kHeaderBytes;

// Sequential input with a known number of bytes left, so that a header can be
// checked against what the file can hold before anything is allocated for it.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes; fewer only at the end of the data or on an error.
    virtual size_t Read(void* to, size_t n) = 0;
    virtual int64_t Remaining() const = 0;
    // Empty unless a read failed for another reason than the end of the data.
    virtual std::string Error() const { return {}; }
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Read(void* to, size_t n) override
    {
        const size_t k = n < size_ - pos_ ? n : size_ - pos_;
        if (k > 0)
            std::memcpy(to, data_ + pos_, k);
        pos_ += k;
        return k;
    }
    int64_t Remaining() const override { return static_cast<int64_t>(size_ - pos_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class FileSource final : public ByteSource {
public:
    FileSource(std::FILE* f, int64_t size) : file_(f), size_(size) {}
    size_t Read(void* to, size_t n) override
    {
        errno = 0;
        const size_t k = std::fread(to, 1, n, file_);
        pos_ += static_cast<int64_t>(k);
        if (k < n && std::ferror(file_))
            error_ = errno ? errno : EIO;
        return k;
    }
    int64_t Remaining() const override { return size_ > pos_ ? size_ - pos_ : 0; }
    std::string Error() const override
    {
        return error_ ? std::string("the file cannot be read (") + std::strerror(error_) + ")" : std::string();
    }

private:
    std::FILE* file_;
    int64_t size_;
    int64_t pos_ = 0;
    int error_ = 0;
};

// An open file read from its start with pread, leaving its offset alone.
class DescriptorSource final : public ByteSource {
public:
    DescriptorSource(int fd, int64_t size) : fd_(fd), size_(size) {}
    size_t Read(void* to, size_t n) override
    {
        size_t done = 0;
        while (done < n) {
            const ssize_t k = ::pread(fd_, static_cast<uint8_t*>(to) + done, n - done, static_cast<off_t>(pos_));
            if (k < 0 && errno == EINTR)
                continue;
            if (k < 0)
                error_ = errno ? errno : EIO;
            if (k <= 0)
                break;
            done += static_cast<size_t>(k);
            pos_ += k;
        }
        return done;
    }
    int64_t Remaining() const override { return size_ > pos_ ? size_ - pos_ : 0; }
    std::string Error() const override
    {
        return error_ ? std::string("the file cannot be read (") + std::strerror(error_) + ")" : std::string();
    }

private:
    int fd_;
    int64_t size_;
    int64_t pos_ = 0;
    int error_ = 0;
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// A stored line is rounded up to a multiple of 4 bytes; exact for every int32 width.
int64_t StoredLine(int64_t rowBytes) { return (rowBytes + 3) / 4 * 4; }

std::string Size(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// Reads and checks the header, and that the rest of `in` holds the palette and
// every pixel line; `anySize` lifts the cap on the image's samples. `width`
// and `height` are written once the size is checked, even for a file cut short.
bool CheckBmpHeader(ByteSource& in, BmpLayout& layout, int32_t& width, int32_t& height, std::string* why,
                    bool anySize = false)
{
    auto refuse = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };

    uint8_t h[kHeaderBytes];
    const size_t got = in.Read(h, sizeof h);
    if (!in.Error().empty())
        return refuse(in.Error());
    if (got < 2 || U16(h) != kBmpType)
        return refuse("not a BMP file (it does not begin with the letters \"BM\")");
    // OS/2 headers: 12 bytes (16-bit sizes, so the fields below would be read
    // from the wrong places), 16 or 64 bytes.
    if (got >= 18)
        if (const uint32_t size = U32(h + 14); size == 12 || size == 16 || size == 64)
            return refuse("an OS/2 bitmap, not a Windows one (its header has " + std::to_string(size) +
                          " bytes, not 40)");
    if (got < sizeof h)
        return refuse("the file ends inside its BMP header (it holds " + std::to_string(got) +
                      " bytes; the header alone takes 54)");

    const uint32_t offset = U32(h + 10);
    const int32_t w = I32(h + 18);
    const int32_t hgt = I32(h + 22);
    const uint16_t bits = U16(h + 28);
    const uint32_t compression = U32(h + 30);

    int bpp = 0;  // bytes per pixel
    if (bits == 8 && offset == kOffset8)
        bpp = 1;
    else if (bits == 24 && offset == kOffset24)
        bpp = 3;
    else if (bits == 8)
        return refuse(
            "only 8-bit files with a full 256-colour palette are read (in this one the pixels start at byte " +
            std::to_string(offset) + ", not 1078: its palette is shorter or its header larger)");
    else if (bits == 24)
        return refuse(
            "only 24-bit files with the basic 40-byte header and no palette are read (in this one the "
            "pixels start at byte " +
            std::to_string(offset) + ", not 54)");
    else
        return refuse("only 8-bit files with a full 256-colour palette and 24-bit files are read (this one has " +
                      std::to_string(bits) + " bits per pixel)");
    if (compression == 1)
        return refuse("RLE-compressed bitmaps are not supported (save the image uncompressed and open it again)");
    if (w < 0)
        return refuse("the width in the header is negative (" + std::to_string(w) + "): this is not a valid bitmap");
    if (hgt == std::numeric_limits<int32_t>::min())
        return refuse("the height in the header (" + std::to_string(hgt) + ") is out of range");

    // A negative height marks a file stored top line first.
    const bool topDown = hgt < 0;
    const int32_t lines = topDown ? -hgt : hgt;
    const int64_t rowBytes = int64_t{w} * bpp;
    if (rowBytes > std::numeric_limits<int32_t>::max())
        return refuse("the image is too wide: its " + std::to_string(w) +
                      " pixels of 3 bytes make lines longer than 2147483647 bytes");
    if (!anySize && rowBytes * lines > kMaxImageSamples)
        return refuse("the image is too large: " + Size(w, lines) + " pixels" + (bpp == 3 ? " of 3 bytes" : "") +
                      " exceed the maximum of " + std::to_string(kMaxImageSamples) + " samples");

    // Nothing is allocated for lines the file cannot hold; the size is still
    // reported, as for a file cut short while its lines were read.
    width = w;
    height = lines;
    const int64_t stored = StoredLine(rowBytes);
    layout = {w, lines, bpp, topDown, bpp == 1 ? kOffset8 : kOffset24, stored};
    const int64_t palette = bpp == 1 ? kPaletteBytes : 0;
    const int64_t need = palette + stored * lines;
    const int64_t have = in.Remaining();
    if (have < palette)
        return refuse("the file ends inside its colour palette (an 8-bit file has 256 entries of 4 bytes)");
    if (have < need)
        return refuse("the file ends before its last pixel line (it holds " + std::to_string(kHeaderBytes + have) +
                      " bytes where " + Size(w, lines) + " pixels need " + std::to_string(kHeaderBytes + need) + ")");
    return true;
}

Raster ParseBmp(ByteSource& in, int32_t& width, int32_t& height, std::string* why)
{
    auto refuse = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return Raster{};
    };
    BmpLayout layout;
    if (!CheckBmpHeader(in, layout, width, height, why))
        return Raster{};
    const int32_t lines = layout.Lines;
    const int bpp = layout.BytesPerPixel;
    const bool topDown = layout.TopDown;
    const int64_t rowBytes = int64_t{layout.Width} * bpp;
    const int64_t stored = StoredLine(rowBytes);
    Raster r = AllocateRaster(static_cast<int32_t>(rowBytes), lines);
    if (!r)
        return refuse("not enough memory for an image of " + Size(layout.Width, lines) + " pixels");

    // The palette is not used: 8-bit samples are the stored indices.
    if (bpp == 1) {
        uint8_t skip[kPaletteBytes];
        if (in.Read(skip, sizeof skip) < sizeof skip) {
            if (!in.Error().empty())
                return refuse(in.Error());
            return refuse("the file ends inside its colour palette (an 8-bit file has 256 entries of 4 bytes)");
        }
    }
    // The pixels follow the palette (or the header) directly: the offset test
    // above makes the sequential read equivalent to a seek to the offset.
    // Lines of no pixels take no bytes: there is nothing to read, however many.
    const size_t pad = static_cast<size_t>(stored - rowBytes);
    for (int32_t k = 0; k < lines && stored > 0; ++k) {
        const int32_t i = topDown ? k : lines - 1 - k;
        uint8_t filler[3];
        if (in.Read(r[i], static_cast<size_t>(rowBytes)) < static_cast<size_t>(rowBytes) ||
            in.Read(filler, pad) < pad) {
            if (!in.Error().empty())
                return refuse(in.Error());
            return refuse("the file ends before its last pixel line");
        }
    }
    return r;
}

}  // namespace

bool CheckBmpFile(int fd, int64_t size, bool anySize, BmpLayout& layout, int32_t& width, int32_t& height,
                  std::string* why)
{
    DescriptorSource in(fd, size);
    return CheckBmpHeader(in, layout, width, height, why, anySize);
}

Raster ReadBmpFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height, std::string* why)
{
    MemorySource in(data, data ? size : 0);
    return ParseBmp(in, width, height, why);
}

namespace {

// Runs read(source) on the bitmap file `path`, opened for reading; a file that
// cannot be opened gives Result{}, with the reason in `why`.
template <class Result, class Read>
Result WithBmpFile(const std::string& path, std::string* why, const Read& read)
{
    auto refuse = [&](std::string reason) {
        if (why)
            *why = std::move(reason);
        return Result{};
    };
    // Only a regular file has the length the header is checked against.
    int err = 0;
    const char* kind = nullptr;
    int64_t size = 0;
    const int fd = OpenRegularFile(path, err, kind, size);
    if (fd < 0 && kind)
        return refuse("the file cannot be read as a bitmap: it is not a regular file");
    if (fd < 0)
        return refuse(std::string("the file cannot be opened (") + std::strerror(err) + ")");
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        return refuse(std::string("the file cannot be opened (") + std::strerror(e) + ")");
    }
    FileSource in(f, size);
    Result result = read(in);
    std::fclose(f);
    return result;
}

}  // namespace

Raster ReadBmp(const std::string& path, int32_t& width, int32_t& height, std::string* why)
{
    return WithBmpFile<Raster>(path, why, [&](ByteSource& in) { return ParseBmp(in, width, height, why); });
}

bool ReadBmpHeader(const std::string& path, int32_t& width, int32_t& height, int& bitsPerPixel, std::string* why)
{
    return WithBmpFile<bool>(path, why, [&](ByteSource& in) {
        BmpLayout layout;
        const bool ok = CheckBmpHeader(in, layout, width, height, why);
        if (layout.BytesPerPixel > 0)
            bitsPerPixel = 8 * layout.BytesPerPixel;
        return ok;
    });
}

bool BmpCanHold(int32_t columns, int32_t lines, unsigned mode)
{
    if (columns < 0 || lines < 0 || mode > 2)
        return false;
    const int64_t stored = StoredLine(int64_t{columns} * (mode < 2 ? 1 : 3));
    // The file size, header included, fills a 32-bit field.
    return (mode < 2 ? kOffset8 : kOffset24) + int64_t{lines} * stored <= std::numeric_limits<uint32_t>::max();
}

std::vector<uint8_t> BmpHead(int32_t columns, int32_t lines, unsigned mode, const Palette& palette)
{
    const int bpp = mode < 2 ? 1 : 3;
    const int64_t offset = mode < 2 ? kOffset8 : kOffset24;
    const int64_t imageSize = int64_t{lines} * StoredLine(int64_t{columns} * bpp);
    std::vector<uint8_t> head(static_cast<size_t>(offset), 0);
    uint8_t* h = head.data();
    Put16(h + 0, kBmpType);
    Put32(h + 2, static_cast<uint32_t>(offset + imageSize));
    Put32(h + 10, static_cast<uint32_t>(offset));
    Put32(h + 14, 40);
    Put32(h + 18, static_cast<uint32_t>(columns));
    Put32(h + 22, static_cast<uint32_t>(lines));
    Put16(h + 26, 1);
    Put16(h + 28, static_cast<uint32_t>(bpp * 8));
    Put32(h + 30, 0);
    Put32(h + 34, static_cast<uint32_t>(imageSize));
    Put32(h + 38, 10000);
    Put32(h + 42, 10000);
    // The palette's cells as blue, green, red and a zero byte.
    for (int e = 0; mode < 2 && e < 256; ++e) {
        const PaletteEntry& c = palette.Entries[static_cast<size_t>(e)];
        h[kHeaderBytes + 4 * e + 0] = c.Blue;
        h[kHeaderBytes + 4 * e + 1] = c.Green;
        h[kHeaderBytes + 4 * e + 2] = c.Red;
    }
    return head;
}

int WriteBmp(const std::string& path, const Raster& raster, int32_t columns, int32_t lines, unsigned mode,
             const Palette& palette, std::string* why)
{
    auto fail = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return -1;
    };
    if (!BmpCanHold(columns, lines, mode))
        return fail("a bitmap cannot hold " + std::to_string(lines) + " lines of " + std::to_string(columns) +
                    " pixels (its file size stops at 4294967295 bytes)");
    const int bpp = mode < 2 ? 1 : 3;
    const int64_t rowBytes = int64_t{columns} * bpp;
    const int64_t stored = StoredLine(rowBytes);
    // Never read past the raster: it must hold every sample that is written.
    if (rowBytes > 0 && lines > 0 && (!raster || raster.Lines() < lines || raster.Columns() < rowBytes))
        return fail("the image is smaller than the bitmap to be written");
    const std::vector<uint8_t> head = BmpHead(columns, lines, mode, palette);
    AtomicFile out(path);
    if (!out.Open() || !out.Write(head.data(), head.size()))
        return fail(out.Error());
    static constexpr uint8_t kZeros[3] = {0, 0, 0};
    const size_t pad = static_cast<size_t>(stored - rowBytes);
    // Lines of no pixels take no bytes: there is nothing to write, however many.
    for (int32_t i = lines - 1; i >= 0 && stored > 0; --i) {
        if ((rowBytes > 0 && !out.Write(raster[i], static_cast<size_t>(rowBytes))) || !out.Write(kZeros, pad))
            return fail(out.Error());
    }
    return out.Commit() ? 0 : fail(out.Error());
}

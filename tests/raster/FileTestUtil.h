#pragma once
// Helpers for the file-format tests: a cap on file sizes, known samples, and
// a builder for bitmap bytes; the temporary folder and whole-file reads and
// writes come from the shared test support.

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "color/ColorTable.h"
#include "raster/Raster.h"
#include "tests/support/FileIo.h"
#include "tests/support/TempDir.h"

// While it lives no file may grow beyond `bytes`: the kernel fails the write
// as a full disk would, for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit capped = old_;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    rlimit old_{};
    void (*handler_)(int);
};

// Line i, column j holds (37 i + 11 j + i j) mod 256: no two neighbours alike,
// and no line a copy of another.
inline Bytes KnownSamples(int lines, int columns)
{
    Bytes b;
    for (int i = 0; i < lines; ++i)
        for (int j = 0; j < columns; ++j)
            b.push_back(static_cast<uint8_t>((37 * i + 11 * j + i * j) % 256));
    return b;
}

// Every sample of a raster, line after line; none for "no raster".
inline Bytes RasterBytes(const Raster& r) { return r ? Bytes(r.Data(), r.Data() + r.Size()) : Bytes{}; }

// Every cell a different colour, so that a colour names its index.
inline ColorTable DistinctColours()
{
    ColorTable t;
    for (int e = 0; e < 256; ++e)
        t.Cells[static_cast<size_t>(e)] = {0.0f, e, 255 - e, (e * 7) % 256};
    return t;
}

inline void Put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}
inline uint32_t Get32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct BmpSpec {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 8;
    uint32_t offset = 1078;
    uint32_t compression = 0;
};

// A 54-byte header, then `palette` (1024 bytes of a gray ramp when bits is 8
// and none is given), then `pixels` exactly as stored.
inline Bytes MakeBmp(const BmpSpec& s, const Bytes& pixels, Bytes palette = {})
{
    if (palette.empty() && s.bits == 8)
        for (int e = 0; e < 256; ++e)
            palette.insert(palette.end(), {uint8_t(e), uint8_t(e), uint8_t(e), 0});
    Bytes b(54 + palette.size() + pixels.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(54 + palette.size() + pixels.size()));
    Put32(b, 10, s.offset);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(s.width));
    Put32(b, 22, static_cast<uint32_t>(s.height));
    Put16(b, 26, 1);
    Put16(b, 28, s.bits);
    Put32(b, 30, s.compression);
    Put32(b, 34, static_cast<uint32_t>(pixels.size()));
    std::copy(palette.begin(), palette.end(), b.begin() + 54);
    std::copy(pixels.begin(), pixels.end(), b.begin() + 54 + static_cast<std::ptrdiff_t>(palette.size()));
    return b;
}

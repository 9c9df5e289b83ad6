#pragma once
// A PNG of 8-bit samples written row by row into an AtomicFile through
// libpng: gray, paletted or RGB. What the strip writer and the colour
// legend share.

#include <cstdint>
#include <string>

#include "raster/Palette.h"

class AtomicFile;

class PngStream {
public:
    enum class Kind { Gray, Paletted, Rgb };

    explicit PngStream(AtomicFile& out);
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // Writes the header of an image of `width` x `height` pixels of `kind`
    // (`colours` for Paletted). False once any step failed; Error() says why.
    bool Begin(int32_t width, int32_t height, Kind kind, const Palette* colours = nullptr);
    // `count` rows of `rowBytes` bytes each, the next ones from the top.
    bool Rows(const uint8_t* rows, int64_t count, int64_t rowBytes);
    // The end of the image: what follows its last row.
    bool End();
    // The file's own failure, or libpng's words.
    std::string Error() const;

    struct State;  // libpng's, kept out of this header

private:
    State* state_;
};

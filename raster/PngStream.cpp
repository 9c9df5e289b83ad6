/*
 * Encodes 8-bit rows as a PNG through libpng, whose output callback passes the bytes on to the
 * AtomicFile. Begin, Rows and End are to be called in that order; each runs a helper that sets its
 * own setjmp point and turns a libpng error into false. The first failure sets Failed, after which
 * further steps return false without calling libpng. The file is neither opened nor committed
 * here, and it must outlive the stream's use of it.
 */
#include "raster/PngStream.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>

#include "raster/AtomicFile.h"

// libpng reports errors by longjmp: the calls into it are made from functions
// whose frames hold nothing to destroy.
struct PngStream::State {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    AtomicFile* Out = nullptr;
    bool Failed = false;
    char Message[200] = {};
};

namespace {

// libpng requires that an error handler does not return. The text is copied first, cut to 199
// characters, because the jump abandons the frames that may hold it.
void OnError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngStream::State*>(png_get_error_ptr(png));
    std::snprintf(state->Message, sizeof state->Message, "%s", message ? message : "");
    std::longjmp(png_jmpbuf(png), 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, size_t size)
{
    auto* state = static_cast<PngStream::State*>(png_get_io_ptr(png));
    // png_error does not return: it goes through OnError back to the setjmp of the running step.
    if (!state->Out->Write(data, size))
        png_error(png, "the file cannot be written");
}

// Empty but needed: given null, libpng would use its default flush, which takes the io pointer for
// a FILE*.
void OnFlush(png_structp) {}

bool Header(PngStream::State& s, int32_t width, int32_t height, int type, const png_color* colours)
{
    if (setjmp(png_jmpbuf(s.Png)))
        return false;
    png_set_write_fn(s.Png, &s, OnWrite, OnFlush);
    png_set_IHDR(s.Png, s.Info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colours)
        png_set_PLTE(s.Png, s.Info, colours, 256);
    png_write_info(s.Png, s.Info);
    return true;
}

bool WriteRows(PngStream::State& s, const uint8_t* rows, int64_t count, int64_t rowBytes)
{
    // Set anew in each step: jumping to the point left by Header, which has returned, would be
    // undefined.
    if (setjmp(png_jmpbuf(s.Png)))
        return false;
    for (int64_t i = 0; i < count; ++i)
        png_write_row(s.Png, rows + i * rowBytes);
    return true;
}

bool Finish(PngStream::State& s)
{
    if (setjmp(png_jmpbuf(s.Png)))
        return false;
    png_write_end(s.Png, nullptr);
    return true;
}

}  // namespace

PngStream::PngStream(AtomicFile& out) : state_(new (std::nothrow) State)
{
    if (!state_)
        return;
    state_->Out = &out;
    state_->Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state_, OnError, OnWarning);
    if (state_->Png)
        state_->Info = png_create_info_struct(state_->Png);
    if (!state_->Png || !state_->Info) {
        state_->Failed = true;
        std::snprintf(state_->Message, sizeof state_->Message, "not enough memory");
    }
}

PngStream::~PngStream()
{
    if (state_ && state_->Png)
        png_destroy_write_struct(&state_->Png, state_->Info ? &state_->Info : nullptr);
    delete state_;
}

bool PngStream::Begin(int32_t width, int32_t height, Kind kind, const Palette* colours)
{
    if (!state_ || state_->Failed)
        return false;
    png_color table[256];
    // Without colours the loop does not run and the table stays unset, so Header then gets null.
    for (int e = 0; colours && e < 256; ++e) {
        const PaletteEntry& c = colours->Entries[static_cast<size_t>(e)];
        table[e] = {c.Red, c.Green, c.Blue};
    }
    // A paletted image without its colours is written gray.
    const bool paletted = kind == Kind::Paletted && colours;
    const int type = kind == Kind::Rgb ? PNG_COLOR_TYPE_RGB : paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
    state_->Failed = !Header(*state_, width, height, type, paletted ? table : nullptr);
    return !state_->Failed;
}

bool PngStream::Rows(const uint8_t* rows, int64_t count, int64_t rowBytes)
{
    if (!state_ || state_->Failed)
        return false;
    state_->Failed = !WriteRows(*state_, rows, count, rowBytes);
    return !state_->Failed;
}

bool PngStream::End()
{
    if (!state_ || state_->Failed)
        return false;
    state_->Failed = !Finish(*state_);
    return !state_->Failed;
}

std::string PngStream::Error() const
{
    if (!state_)
        return "not enough memory";
    // The file's reason goes first, since Message then holds only OnWrite's general words.
    if (state_->Out && state_->Out->Failed())
        return state_->Out->Error();
    return state_->Message;
}

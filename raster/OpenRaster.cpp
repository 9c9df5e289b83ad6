/*
 * Turns a request into one outcome value: the kind picks a path, and that path settles the size,
 * lets the caller's check see it, and only then reads pixels. Each step writes into the same
 * outcome and returns early once it has set a refusal or a question there, so the caller must look
 * at the status before the image. The outcome starts as refused, and only a complete read marks it
 * opened. The size and refusal helpers have external linkage because another opener shares them.
 */
#include "raster/OpenRaster.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "raster/BmpFiles.h"
#include "raster/FileNames.h"
#include "raster/OpenSteps.h"
#include "raster/RawImage.h"
#include "raster/Refuse.h"

RasterKind KindByName(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    if (ext == ".raw")
        return RasterKind::Raw;
    if (ext == ".bmp")
        return RasterKind::Bitmap;
    return RasterKind::Other;
}

void Decline(OpenOutcome& r, OpenRefusal refusal, std::string reason)
{
    r.Status = OpenStatus::Refused;
    r.Refusal = refusal;
    r.Reason = std::move(reason);
}

// Leaves Refusal at None: the caller is expected to open again with the answer, so this is no
// failure.
void Ask(OpenOutcome& r, OpenStatus status, std::string reason)
{
    r.Status = status;
    r.Reason = std::move(reason);
}

// Reads the size from the outcome, so Lines and Columns must be filled in before the call. Without
// a check in the request every size passes.
bool SizeChecked(const OpenRequest& request, OpenOutcome& r)
{
    if (!request.CheckSize)
        return true;
    std::string refusal;
    if (request.CheckSize(r.Lines, r.Columns, &refusal))
        return true;
    Decline(r, OpenRefusal::SizeChecked, std::move(refusal));
    return false;
}

bool RawSize(const OpenRequest& request, bool anySize, OpenOutcome& r)
{
    if (request.Size) {
        r.Lines = request.Size->Lines;
        r.Columns = request.Size->Columns;
        // The signs are tested apart from the product, since -2 x -3 would give a harmless 6. The
        // product is taken in 64 bits: 50000 x 50000 is 2500000000, too large for an int32_t.
        if (r.Lines < 0 || r.Columns < 0 || (!anySize && int64_t{r.Lines} * r.Columns > kMaxImageSamples)) {
            Decline(r, OpenRefusal::SizeNotUsable,
                    "a size of " + std::to_string(r.Lines) + " lines and " + std::to_string(r.Columns) +
                        " columns: an image has no negative size" +
                        (anySize ? std::string() : " and at most " + std::to_string(kMaxImageSamples) + " samples"));
            return false;
        }
    } else {
        std::string why;
        const int64_t maxSamples = anySize ? std::numeric_limits<int64_t>::max() : kMaxImageSamples;
        switch (ReadDescriptor(ChangeFileExt(request.Path, ".txt"), r.Lines, r.Columns, &why, maxSamples)) {
        case DescriptorStatus::Ok:
            break;
        case DescriptorStatus::Missing:
            Ask(r, OpenStatus::NeedsSize, std::move(why));
            return false;
        case DescriptorStatus::Invalid:
            Decline(r, OpenRefusal::InvalidDescriptor, std::move(why));
            return false;
        }
    }
    return SizeChecked(request, r);
}

namespace {

void Opened(OpenedRaster& r, Raster image)
{
    r.Status = OpenStatus::Opened;
    r.Image = std::move(image);
}

void OpenRaw(const OpenRequest& request, OpenedRaster& r)
{
    // The whole image is held: the cap stays, whatever the request says.
    if (!RawSize(request, false, r))
        return;
    // Columns come first here, while the outcome and SizeText take lines first.
    Raster image = AllocateRaster(r.Columns, r.Lines);
    if (!image) {
        Decline(r, OpenRefusal::NoMemory, "not enough memory for an image of " + SizeText(r.Lines, r.Columns));
        return;
    }
    std::string why;
    if (!ReadRaw(request.Path, image, &why)) {
        Decline(r, OpenRefusal::ReadFailed, std::move(why));
        return;
    }
    Opened(r, std::move(image));
}

std::string Not8Bit(int bits) { return "not an 8-bit bitmap (it has " + std::to_string(bits) + " bits per pixel)"; }

// The header first: a 24-bit file, or a size the caller refuses, is refused
// before any pixel is read.
void OpenBitmap(const OpenRequest& request, OpenedRaster& r)
{
    int32_t width = 0, height = 0;
    int bits = 0;
    std::string why;
    if (!ReadBmpHeader(request.Path, width, height, bits, &why)) {
        Decline(r, OpenRefusal::ReadFailed, std::move(why));
        return;
    }
    // Set before the depth is tested, so that a refusal for the depth still reports the size.
    r.Lines = height;
    r.Columns = width;
    if (bits != 8) {
        Decline(r, OpenRefusal::NotEightBit, Not8Bit(bits));
        return;
    }
    if (!SizeChecked(request, r))
        return;
    Raster image = ReadBmp(request.Path, width, height, &why);
    if (!image) {
        Decline(r, OpenRefusal::ReadFailed, std::move(why));
        return;
    }
    if (image.Columns() != r.Columns) {  // the file changed since its header was read
        Decline(r, OpenRefusal::NotEightBit, Not8Bit(24));
        return;
    }
    // A changed width was refused above, but a changed number of lines is taken over, so that the
    // reported size fits the pixels.
    r.Lines = image.Lines();
    Opened(r, std::move(image));
}

void OpenOther(const OpenRequest& request, OpenedRaster& r)
{
    std::string why;
    if (!ReadForeignHeader(request.Path, r.Header, &why, request.AllowMosaic)) {
        Decline(r, OpenRefusal::ReadFailed, std::move(why));
        return;
    }
    r.Lines = r.Header.Lines;
    r.Columns = r.Header.Columns;
    if (std::string refusal; !BandAnalysable(r.Header, request.Band, &refusal)) {
        // Band 0 on a file of three bands becomes a question. Band 0 on a file with a single
        // unusable band, or a band given by number, is refused, as asking again would not help.
        if (request.Band == 0 && r.Header.Bands.size() > 1)
            Ask(r, OpenStatus::NeedsBand, std::move(refusal));
        else
            Decline(r, OpenRefusal::BandRefused, std::move(refusal));
        return;
    }
    if (!SizeChecked(request, r))
        return;
    Raster image = ReadForeignRaster(request.Path, request.Band, r.Place, &why, request.AllowMosaic);
    if (!image) {
        // Drops whatever the failed read may already have stored, so a refused outcome carries no
        // position.
        r.Place = {};
        Decline(r, OpenRefusal::ReadFailed, std::move(why));
        return;
    }
    // The file may have changed since its header was read.
    r.Lines = image.Lines();
    r.Columns = image.Columns();
    Opened(r, std::move(image));
}

}  // namespace

OpenedRaster OpenRaster(const OpenRequest& request)
{
    return OpenByKind<OpenedRaster>(request, OpenRaw, OpenBitmap, OpenOther);
}

bool SizeServed(int32_t lines, int32_t columns, std::string* why)
{
    if (lines > 0 && columns > 0 && int64_t{lines} * columns <= kMaxImageSamples)
        return true;
    return Refuse(why, "an image needs at least 1 line and 1 column, and at most " + std::to_string(kMaxImageSamples) +
                           " samples");
}

bool RbvBitmap(const std::string& path, int32_t lines, int32_t columns)
{
    // The length from the file system: nothing is opened, so nothing can wait.
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(path, error);
    // A failed size query answers false. For 100 x 100 pixels the bound is 20000: a file of 20000
    // bytes gives false, one of 20001 true.
    return !error && 2 * int64_t{lines} * columns < static_cast<int64_t>(length);
}

/*
 * Lets one region be computed through a larger crop while only the region's own part is passed on.
 * CropFor sizes the crop, CropRead turns crop lines into image lines, RegionWrite trims the result
 * lines, and RegionPlace shifts the georeferencing to match. Reading may start at any line of the
 * crop, but RegionWrite counts the lines it is given, so its calls must follow one another from
 * the crop's top without gaps.
 */
#include "job/Region.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "raster/Refuse.h"

std::optional<Region> ParseRegion(const std::string& text)
{
    int64_t values[4];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int k = 0; k < 4; ++k) {
        const auto [stop, error] = std::from_chars(at, end, values[k]);
        // from_chars skips no blank, takes no plus sign and reports a number beyond int64 as an
        // error, so all of these are refused; it does accept a minus sign, hence the last test.
        if (stop == at || error != std::errc() || values[k] < 0)
            return std::nullopt;
        at = stop;
        if (k < 3) {
            if (at == end || *at != ',')
                return std::nullopt;
            ++at;
        }
    }
    // Refuses anything after the fourth number. Line and column may be 0, the sizes may not.
    if (at != end || values[2] < 1 || values[3] < 1)
        return std::nullopt;
    return Region{values[0], values[1], values[2], values[3]};
}

bool RegionInImage(const Region& region, int64_t lines, int64_t columns, std::string* why)
{
    // With every number at least 0, the differences cannot wrap where the sums could.
    if (region.Line >= 0 && region.Column >= 0 && region.Lines >= 0 && region.Columns >= 0 &&
        region.Line <= lines - region.Lines && region.Column <= columns - region.Columns)
        return true;
    return Refuse(why, "the region of " + std::to_string(region.Lines) + " lines and " +
                           std::to_string(region.Columns) + " columns from line " + std::to_string(region.Line) +
                           ", column " + std::to_string(region.Column) + " leaves the image of " +
                           std::to_string(lines) + " lines and " + std::to_string(columns) + " columns");
}

RegionCrop CropFor(const Region& region, int64_t halo, int64_t lines, int64_t columns)
{
    RegionCrop c;
    const int64_t top = std::max<int64_t>(0, region.Line - halo);
    const int64_t left = std::max<int64_t>(0, region.Column - halo);
    const int64_t bottom = std::min(lines, region.Line + region.Lines + halo);
    const int64_t right = std::min(columns, region.Column + region.Columns + halo);
    c.Crop = {top, left, bottom - top, right - left};
    c.Top = region.Line - top;
    c.Left = region.Column - left;
    return c;
}

StripRead CropRead(StripReader& reader, const Region& crop)
{
    // Whole lines of the image, cut to the crop's columns; a sample of `bytes`.
    const int64_t bytes = SampleBytes(reader.Samples());
    const int64_t width = reader.Columns() * bytes;
    // About 4 MiB of whole lines, and at least one line however wide: a width of 10000 bytes gives
    // 419 lines.
    const int64_t chunk = std::max<int64_t>(1, (int64_t{4} << 20) / std::max<int64_t>(width, 1));
    auto buffer = std::make_shared<std::vector<uint8_t>>();
    // The reader is held by reference and must outlive the returned function. Copies of the
    // function share one buffer, so they must not run at the same time.
    return [&reader, crop, width, bytes, chunk, buffer](int64_t first, int64_t count, uint8_t* out, std::string* why) {
        // A crop as wide as the image needs no cutting, so its lines go straight to the caller's
        // memory.
        if (crop.Column == 0 && crop.Columns * bytes == width)
            return reader.Read(crop.Line + first, count, out, why);
        for (int64_t done = 0; done < count;) {
            const int64_t n = std::min(chunk, count - done);
            buffer->resize(static_cast<size_t>(n * width));
            if (!reader.Read(crop.Line + first + done, n, buffer->data(), why))
                return false;
            for (int64_t i = 0; i < n; ++i)
                std::memcpy(out + (done + i) * crop.Columns * bytes, buffer->data() + i * width + crop.Column * bytes,
                            static_cast<size_t>(crop.Columns * bytes));
            done += n;
        }
        return true;
    };
}

StripWrite RegionWrite(const RegionCrop& crop, const Region& region, StripWrite write, int64_t bytes)
{
    struct State {
        int64_t Next = 0;  // the crop's line the next call starts with
        std::vector<uint8_t> Lines;
    };
    // Shared, so that the line count carries on from call to call, and in copies of the function
    // too.
    auto state = std::make_shared<State>();
    return
        [crop, region, write = std::move(write), state, bytes](const uint8_t* lines, int64_t count, std::string* why) {
            const int64_t first = std::max(state->Next, crop.Top);
            const int64_t last = std::min(state->Next + count, crop.Top + region.Lines);
            const int64_t from = state->Next;
            // Advanced before any return, so that halo lines that are dropped still count.
            state->Next += count;
            if (first >= last)
                return true;
            const int64_t width = crop.Crop.Columns * bytes, part = region.Columns * bytes;
            // Equal widths mean that Left is 0 and the lines lie back to back, so they are passed
            // on without a copy.
            if (width == part)
                return write(lines + (first - from) * width, last - first, why);
            state->Lines.resize(static_cast<size_t>((last - first) * part));
            for (int64_t i = first; i < last; ++i)
                std::memcpy(state->Lines.data() + (i - first) * part, lines + (i - from) * width + crop.Left * bytes,
                            static_cast<size_t>(part));
            return write(state->Lines.data(), last - first, why);
        };
}

GeoReference RegionPlace(GeoReference place, const Region& region)
{
    if (place.Transform) {
        GeoTransform& t = *place.Transform;
        const auto i = static_cast<double>(region.Line), j = static_cast<double>(region.Column);
        // Only the origin moves; pixel size and rotation stay. With an origin of 1000, a pixel
        // width of 10 and no rotation, column 5 starts at 1050.
        t = {t[0] + j * t[1] + i * t[2], t[1], t[2], t[3] + j * t[4] + i * t[5], t[4], t[5]};
    }
    return place;
}

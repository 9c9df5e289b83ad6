// Any bytes as an image file read through GDAL, the way the batch tool reads
// one with --allow-vrt: its header, then the pixels of the band it would
// analyse. No crash, no hang, no leak, a reason for every refusal, and a
// raster of the header's size.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "raster/ForeignRaster.h"
#include "raster/GeoReference.h"
#include "raster/Raster.h"

namespace {

// The reader opens regular files by name only: each input goes into the same
// file of a folder of this process alone, where no file of another run can
// pass for a sidecar of it. Beside it lies one small GeoTIFF, tile.tif, for a
// mosaic to name.
class InputFile {
public:
    InputFile()
    {
        folder_ = fuzz_files::OwnFolder("gdal");
        path_ = folder_ + "/" + kInput;
        Raster tile = AllocateRaster(8, 8);
        if (!tile)
            std::abort();
        for (int32_t i = 0; i < tile.Lines(); ++i)
            for (int32_t j = 0; j < tile.Columns(); ++j)
                tile[i][j] = static_cast<uint8_t>(i * 32 + j * 4);
        GeoReference place;
        place.Transform = GeoTransform{500000, 10, 0, 5000000, 0, -10};
        if (!WriteGeoTiff(folder_ + "/" + kTile, tile, place, nullptr))
            std::abort();
    }
    ~InputFile()
    {
        Clear(true);
        ::rmdir(folder_.c_str());
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Path() const { return path_; }

    // Replaces the file's bytes by `data`. Whatever GDAL left beside the last
    // input goes, so that every input is read alone.
    void Put(const uint8_t* data, size_t size)
    {
        Clear(false);
        fuzz_files::WriteWhole(path_, data, size);
    }

private:
    static constexpr const char* kInput = "input.tif";
    static constexpr const char* kTile = "tile.tif";

    void Clear(bool all) const
    {
        DIR* dir = ::opendir(folder_.c_str());
        if (!dir)
            return;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && (all || (name != kInput && name != kTile)))
                ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
        ::closedir(dir);
    }

    std::string folder_;
    std::string path_;
};

// A file of a few bytes may declare a large image that GDAL rightly fills with
// zeros, and GDAL decodes a block of interleaved bands whole, every band at
// once: past this many samples of all bands a read only costs the fuzzer time
// and memory, along the same path the smaller ones take.
constexpr int64_t kMaxFuzzSamples = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InputFile file;
    file.Put(data, size);

    ForeignHeader header;
    std::string why;
    if (!ReadForeignHeader(file.Path(), header, &why, true)) {
        if (why.empty())
            __builtin_trap();
        return 0;
    }
    if (header.Lines < 0 || header.Columns < 0)
        __builtin_trap();
    const int32_t band = header.Bands.size() == 1 ? 0 : 1;
    if (!BandAnalysable(header, band, nullptr))
        return 0;
    if (int64_t{header.Lines} * header.Columns > kMaxFuzzSamples / static_cast<int64_t>(header.Bands.size()))
        return 0;

    GeoReference place;
    why.clear();
    const Raster r = ReadForeignRaster(file.Path(), band, place, &why, true);
    if (!r) {
        if (why.empty())
            __builtin_trap();
        return 0;
    }
    if (r.Lines() != header.Lines || r.Columns() != header.Columns ||
        place.Transform.has_value() != header.Transform.has_value() || place.ReferenceSystem != header.ReferenceSystem)
        __builtin_trap();
    // Every sample is touched, so that a short raster shows as an over-read.
    unsigned sum = 0;
    for (int64_t k = 0; k < r.Size(); ++k)
        sum += r.Data()[k];
    return static_cast<int>(sum & 0);
}

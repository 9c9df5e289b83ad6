// Any bytes beside an image of each format read through GDAL, and as the
// source of a mosaic. The bytes go into one of the names GDAL looks for beside
// an image (NAME.ovr, NAME.msk, NAME.aux.xml, the world files ...), or into
// the source a mosaic names, or a pipe or a dangling link takes that name:
// the image must still read as exactly its own pixels (nothing beside it is
// read), and a mosaic of random bytes must read or be refused with a reason,
// without a crash, a hang or a leak.
//
// The first byte chooses the case: its low bits the format, the next ones the
// name beside the image (or the mosaic), the top bit a pipe or link instead.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gdal_priv.h>

#include "fuzz/FuzzFiles.h"
#include "raster/ForeignRaster.h"
#include "raster/GeoReference.h"
#include "raster/Raster.h"

namespace {

constexpr int kColumns = 24, kLines = 16;

struct Format {
    const char* Driver;
    const char* Name;  // the image's name in the folder
};
const Format kFormats[] = {{"GTiff", "x.tif"}, {"PNG", "x.png"}, {"PNM", "x.pgm"},         {"JPEG", "x.jpg"},
                           {"GIF", "x.gif"},   {"BMP", "x.bmp"}, {"JP2OpenJPEG", "x.jp2"}, {"HFA", "x.img"}};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

// What GDAL's drivers look for beside x.EXT; the last, "mosaic", is the mosaic case.
const char* const kBeside[] = {".EXT.ovr", ".ovr", ".EXT.msk", ".msk", ".EXT.aux.xml", ".aux",  ".wld",
                               ".tfw",     ".jgw", ".pgw",     ".rrd", ".ige",         "mosaic"};
constexpr size_t kBesideCount = sizeof kBeside / sizeof kBeside[0];

// The folder of this process alone: one image of each format, made by GDAL,
// with its pixels as GDAL read them before anything lay beside them.
class Folder {
public:
    Folder()
    {
        path_ = fuzz_files::OwnFolder("sidecar");
        GDALAllRegister();
        GDALDatasetUniquePtr source(
            GetGDALDriverManager()->GetDriverByName("MEM")->Create("", kColumns, kLines, 1, GDT_Byte, nullptr));
        std::vector<uint8_t> pixels(size_t{kColumns} * kLines);
        for (size_t k = 0; k < pixels.size(); ++k)
            pixels[k] = static_cast<uint8_t>(k * 7);
        if (source->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, kColumns, kLines, pixels.data(), kColumns, kLines,
                                               GDT_Byte, 0, 0, nullptr) != CE_None)
            std::abort();
        for (const Format& f : kFormats) {
            const std::string file = File(f.Name);
            const char* const jp2[] = {"REVERSIBLE=YES", "QUALITY=100", nullptr};
            GDALDatasetUniquePtr out(GetGDALDriverManager()->GetDriverByName(f.Driver)->CreateCopy(
                file.c_str(), source.get(), FALSE,
                std::string(f.Driver) == "JP2OpenJPEG" ? const_cast<char**>(jp2) : nullptr, nullptr, nullptr));
            if (!out)
                std::abort();
            out.reset();
            ::unlink((file + ".aux.xml").c_str());
            GDALDatasetUniquePtr back(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
            std::vector<uint8_t> read(pixels.size());
            if (!back || back->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, kColumns, kLines, read.data(), kColumns,
                                                          kLines, GDT_Byte, 0, 0, nullptr) != CE_None)
                std::abort();
            expected_.push_back(std::move(read));
        }
    }
    ~Folder()
    {
        Clear();
        for (const Format& f : kFormats)
            ::unlink(File(f.Name).c_str());
        ::rmdir(path_.c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::vector<uint8_t>& Expected(size_t format) const { return expected_[format]; }

    // Removes what the last input left (never the images).
    void Clear() const
    {
        for (const std::string& name : planted_)
            ::unlink(File(name).c_str());
        planted_.clear();
    }
    void Planted(const std::string& name) const { planted_.push_back(name); }

private:
    std::string path_;
    std::vector<std::vector<uint8_t>> expected_;
    mutable std::vector<std::string> planted_;
};

std::string Beside(const Format& f, size_t which)
{
    std::string suffix = kBeside[which];
    const std::string name = f.Name, base = name.substr(0, name.rfind('.'));
    if (suffix.rfind(".EXT", 0) == 0)
        return name + suffix.substr(4);
    return base + suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Folder folder;
    if (size < 1)
        return 0;
    folder.Clear();
    const size_t format = data[0] % kFormatCount;
    const size_t which = (data[0] >> 3) % kBesideCount;
    const bool special = (data[0] & 0x80) != 0;
    const Format& f = kFormats[format];

    if (std::string(kBeside[which]) == "mosaic") {
        // A mosaic of the image and of a source of these bytes, each read in
        // a window of the mosaic's size: a source of any declared size is not
        // scaled down whole.
        folder.Planted("src.tif");
        folder.Planted("m.vrt");
        fuzz_files::WriteWhole(folder.File("src.tif"), data + 1, size - 1);
        // GDAL's stand-in for a source grows by one copy per band, which the
        // sanitizer's allocator makes quadratic: a source of thousands of
        // bands only costs the fuzzer time, along the path of a few.
        ForeignHeader source;
        if (ReadForeignHeader(folder.File("src.tif"), source) && source.Bands.size() > 64)
            return 0;
        const std::string band =
            "<SimpleSource><SourceFilename relativeToVRT=\"1\">{}</SourceFilename>"
            "<SourceBand>1</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"24\" ySize=\"16\"/>"
            "<DstRect xOff=\"0\" yOff=\"0\" xSize=\"24\" ySize=\"16\"/></SimpleSource>";
        std::string sources;
        for (const std::string& name : {std::string(f.Name), std::string("src.tif")})
            sources += band.substr(0, band.find("{}")) + name + band.substr(band.find("{}") + 2);
        const std::string mosaic =
            "<VRTDataset rasterXSize=\"24\" rasterYSize=\"16\"><VRTRasterBand "
            "dataType=\"Byte\" band=\"1\">" +
            sources + "</VRTRasterBand></VRTDataset>";
        fuzz_files::WriteWhole(folder.File("m.vrt"), reinterpret_cast<const uint8_t*>(mosaic.data()), mosaic.size());
        GeoReference place;
        std::string why;
        const Raster r = ReadForeignRaster(folder.File("m.vrt"), 0, place, &why, true);
        if ((!r && why.empty()) || (r && (r.Lines() != kLines || r.Columns() != kColumns)))
            __builtin_trap();
        return 0;
    }

    const std::string name = Beside(f, which);
    folder.Planted(name);
    if (!special)
        fuzz_files::WriteWhole(folder.File(name), data + 1, size - 1);
    else if (size % 2 ? ::mkfifo(folder.File(name).c_str(), 0600) != 0
                      : ::symlink("/vsicurl/http://127.0.0.1:1/x", folder.File(name).c_str()) != 0)
        std::abort();

    ForeignHeader header;
    std::string why;
    if (!ReadForeignHeader(folder.File(f.Name), header, &why) || header.Lines != kLines || header.Columns != kColumns ||
        header.Transform)
        __builtin_trap();
    GeoReference place;
    const Raster r = ReadForeignRaster(folder.File(f.Name), 0, place, &why);
    if (!r || r.Size() != static_cast<int64_t>(folder.Expected(format).size()))
        __builtin_trap();
    for (int64_t k = 0; k < r.Size(); ++k)
        if (r.Data()[k] != folder.Expected(format)[static_cast<size_t>(k)])
            __builtin_trap();
    return 0;
}

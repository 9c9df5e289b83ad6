// The foreign rasters' calls, forwarded to the GDAL module, which is loaded on
// the first of them; and what needs only the header, answered here.

#include "raster/ForeignRaster.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "raster/GdalEntries.h"
#include "raster/GdalWriteResources.h"
#include "raster/Refuse.h"
#include "raster/StripWriter.h"

// Resolved when the program links the module's sources itself.
extern "C" const GdalEntries* densimap_gdal_entries() __attribute__((weak));

namespace {

struct LoadedModule {
    const GdalEntries* Entries = nullptr;
    std::string Error;
};

// The folder of the object this code is in (the core library, or a program
// linking the core), as the dynamic loader found it: the module lies beside it.
std::string OwnFolder()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&GdalModuleEntries), &info) || !info.dli_fname)
        return {};
    void* self = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!self)
        return {};
    char origin[4096] = {};
    const bool found = ::dlinfo(self, RTLD_DI_ORIGIN, origin) == 0;
    ::dlclose(self);
    return found ? origin : std::string();
}

// Whether the module loads and starts (its drivers registered) in a child
// process, under the same address-space limit: some of the libraries GDAL
// brings start by allocating, and GDAL's own allocations end the program
// where they fail (a std::bad_alloc from an initializer, GDAL's abort on a
// failed CPLMalloc), which no caller can catch. Only asked under a limit.
bool LoadsInChild(const std::string& path)
{
    const pid_t child = ::fork();
    if (child < 0)
        return true;  // no child to try it in: the load itself will tell
    if (child == 0) {
        // Whatever the libraries' initializers say goes nowhere.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, STDERR_FILENO);
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        using Entry = const GdalEntries* (*)();
        const auto entry = module ? reinterpret_cast<Entry>(::dlsym(module, kGdalEntriesSymbol)) : nullptr;
        ::_exit(entry && entry() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

LoadedModule Load()
{
    LoadedModule loaded;
    const auto fail = [&loaded](const std::string& what, bool broken = true) {
        loaded.Error = "GeoTIFF, PNG and the other formats read through GDAL need the program's GDAL module, which " +
                       what + (broken ? "; reinstall the program" : " use .raw and .bmp files");
        return loaded;
    };
    const GdalEntries* entries = nullptr;
    if (densimap_gdal_entries) {
        entries = densimap_gdal_entries();
    } else {
        const std::string folder = OwnFolder();
        if (folder.empty())
            return fail("cannot be found: the folder of the program's core library is unknown");
        // Only the module beside the core: never one found on a search path.
        const std::string path = folder + "/" + kGdalModuleFile;
        const std::optional<int64_t> limited = AddressSpaceLeft();
        void* module = limited && !LoadsInChild(path) ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = limited ? nullptr : ::dlerror();
            const std::string reason = error     ? error
                                       : limited ? "its libraries ran short of memory as they started"
                                                 : path;
            // GDAL and its libraries take tens of MB of address space.
            if (const std::optional<int64_t> left = AddressSpaceLeft())
                return fail("cannot be loaded in the " + std::to_string(*left >> 20) +
                                " MB of memory the limit leaves (" + reason +
                                "); raise the limit (ulimit -v) or free memory, or",
                            false);
            return fail("cannot be loaded (" + reason + ")");
        }
        using Entry = const GdalEntries* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(module, kGdalEntriesSymbol));
        if (!entry)
            return fail("at " + path + " is not a module of this program");
        entries = entry();  // the module stays loaded: its code runs until the process ends
    }
    if (!entries || entries->Version != kGdalEntriesVersion || entries->Size != sizeof(GdalEntries))
        return fail("belongs to another version of the program");
    loaded.Entries = entries;
    return loaded;
}

// The band's position in the header's list: `band` - 1, or 0 for the only band.
size_t BandIndex(int32_t band) { return band > 0 ? static_cast<size_t>(band - 1) : 0; }

}  // namespace

const GdalEntries* GdalModuleEntries(std::string* why)
{
    static const LoadedModule loaded = Load();
    if (!loaded.Entries)
        Refuse(why, loaded.Error);
    return loaded.Entries;
}

// Each entry point forwarded to the module; without it, the result of a
// failure (false, no raster, nothing), its reason in `why` where there is one.
#define DENSIMAP_GDAL_FORWARD(Result, Name, Parameters, Arguments, Why) \
    Result Name Parameters                                              \
    {                                                                   \
        const GdalEntries* gdal = GdalModuleEntries(Why);               \
        return gdal ? gdal->Name Arguments : Result();                  \
    }
DENSIMAP_GDAL_ENTRIES(DENSIMAP_GDAL_FORWARD)
#undef DENSIMAP_GDAL_FORWARD

SampleType SamplesOf(const ForeignBand& band)
{
    if (band.SixteenBit)
        return band.TypeName == "Int16" ? SampleType::Int16 : SampleType::UInt16;
    return SampleType::UInt8;
}

GeoReference PlaceOf(const ForeignHeader& header, int32_t band)
{
    GeoReference place;
    place.Transform = header.Transform;
    place.ReferenceSystem = header.ReferenceSystem;
    place.NoData = header.Bands[BandIndex(band)].NoData;
    place.Unit = header.Unit;
    return place;
}

bool BandAnalysable(const ForeignHeader& header, int32_t band, std::string* why, bool anySize, bool sixteenBit)
{
    const size_t count = header.Bands.size();
    const std::string bands = std::to_string(count) + (count == 1 ? " band" : " bands");
    if (count == 0)
        return Refuse(why, "the file holds no raster band");
    if (band < 0 || BandIndex(band) >= count)
        return Refuse(why, "the image has " + bands + ": there is no band " + std::to_string(band));
    if (band == 0 && count > 1)
        return Refuse(why, "the image has " + bands + ": choose the one to analyse");
    const ForeignBand& b = header.Bands[BandIndex(band)];
    if (!b.EightBit && !(sixteenBit && b.SixteenBit))
        return Refuse(
            why,
            (count == 1 ? std::string("its band") : "band " + std::to_string(band)) + " holds " + b.TypeName +
                " samples (" + b.TypeWords +
                "); only bands of 8-bit unsigned samples can be analysed (convert the image first, for example with "
                "gdal_translate -ot Byte -scale)");
    if (!anySize && int64_t{header.Lines} * header.Columns > kMaxImageSamples)
        return Refuse(why, "the image is too large: " + SizeText(header.Lines, header.Columns) +
                               " pixels exceed the maximum of " + std::to_string(kMaxImageSamples) + " samples");
    return BlockSizeSound(header.Lines, header.Columns, b.BlockLines, b.BlockColumns, why);
}

bool BlockSizeSound(int32_t lines, int32_t columns, int32_t blockLines, int32_t blockColumns, std::string* why)
{
    // GDAL allocates a whole block to decode it: a damaged header can declare
    // blocks of gigabytes for an image of a few pixels.
    const int64_t blockSize = int64_t{blockColumns} * blockLines;
    if (blockSize > 4 * std::max<int64_t>(int64_t{lines} * columns, int64_t{1} << 22))
        return Refuse(why, "the file declares blocks of " + SizeText(blockLines, blockColumns) +
                               " pixels, far larger than its image of " + SizeText(lines, columns) + ": it is damaged");
    return true;
}
std::vector<int32_t> AnalysableBands(const ForeignHeader& header, bool sixteenBit)
{
    std::vector<int32_t> bands;
    for (int32_t k = 1; k <= static_cast<int32_t>(header.Bands.size()); ++k)
        if (BandAnalysable(header, k, nullptr, false, sixteenBit))
            bands.push_back(k);
    return bands;
}

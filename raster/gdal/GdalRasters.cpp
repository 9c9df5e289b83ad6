// Foreign rasters through GDAL. Every call into GDAL runs under an error
// collector of its own thread, so that GDAL's messages become the reason of a
// failure instead of lines on standard error.

#include "raster/gdal/GdalSide.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include <sys/stat.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "raster/AtomicFile.h"
#include "raster/FileNames.h"
#include "raster/GdalWriteResources.h"
#include "raster/RegularFile.h"
#include "raster/Refuse.h"
#include "raster/gdal/GdalModule.h"
#include "raster/gdal/Mosaic.h"

namespace {

// The formats an input may be in: rasters of one file that name no other data
// (no dataset XML, web service, database or connection string), those the open
// dialog's filter lists. A VRT mosaic is opened apart, once it was checked.
const char* const kInputDrivers[] = {"GTiff", "PNG", "PNM", "JPEG", "GIF", "JP2OpenJPEG", "BMP", "HFA", nullptr};
const char* const kMosaicDriver[] = {"VRT", nullptr};
constexpr const char* kInputFormats = "GeoTIFF, PNG, PGM/PNM, JPEG, GIF, JPEG 2000, BMP or ERDAS Imagine";

bool Listed(const char* const* drivers, const char* name)
{
    for (; *drivers; ++drivers)
        if (std::strcmp(*drivers, name) == 0)
            return true;
    return false;
}

// Opens the regular file at the absolute, link-free `path` read-only with one
// of `drivers`. Refused when another format would take the file, or when the
// dataset reads any other file (an ERDAS image's spill file, say).
GDALDatasetUniquePtr OpenConfined(const std::string& path, const char* const* drivers, const GdalErrors& errors,
                                  std::string* why)
{
    GDALDatasetUniquePtr ds(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, drivers));
    if (!ds) {
        GDALDriverH other = GDALIdentifyDriverEx(path.c_str(), GDAL_OF_RASTER, nullptr, nullptr);
        if (other && !Listed(drivers, GDALGetDriverShortName(other)))
            Refuse(why, std::string("not a raster format this program opens: the file is ") +
                            GDALGetDriverLongName(other) + " (" + GDALGetDriverShortName(other) + "); it opens " +
                            kInputFormats + " files");
        else
            Refuse(why, errors.Explain("the file is not an image in a format that can be read"));
        return nullptr;
    }
    if (!Listed(drivers, "VRT")) {
        std::unique_ptr<char*, decltype(&CSLDestroy)> files(ds->GetFileList(), &CSLDestroy);
        for (char** f = files.get(); f && *f; ++f)
            if (CanonicalPath(*f) != path) {
                Refuse(why, std::string("the file names another file, ") + *f +
                                ", which is not opened: only images held in one file are read");
                return nullptr;
            }
    }
    return ds;
}

// Reads at most `count` bytes from the start of the regular file `path`;
// `whole` refuses a file longer than that.
bool ReadStart(const std::string& path, size_t count, bool whole, std::string& text, std::string* why)
{
    int err = 0;
    const char* kind = nullptr;
    int64_t size = 0;
    const int fd = OpenRegularFile(path, err, kind, size);
    if (fd < 0)
        return Refuse(why, kind ? "the file cannot be read as an image: it is not a regular file"
                                : std::string("the file cannot be opened (") + std::strerror(err) + ")");
    if (whole && static_cast<uint64_t>(size) > count) {
        ::close(fd);
        return Refuse(why, "the mosaic is larger than " + std::to_string(count >> 20) + " MB");
    }
    text.assign(std::min(count, static_cast<size_t>(size)), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    text.resize(done);
    return true;
}

// A checked mosaic, opened from a copy in GDAL's memory file system whose
// sources are the absolute paths that were checked.
GDALDatasetUniquePtr OpenMosaic(const std::string& path, const GdalErrors& errors, std::string* why)
{
    std::string text;
    if (!ReadStart(path, size_t{16} << 20, true, text, why))
        return nullptr;
    const auto source = [](const std::string& file, std::string* reason) {
        GdalErrors own;
        return OpenConfined(file, kInputDrivers, own, reason) != nullptr;
    };
    const std::optional<std::string> confined = ConfinedMosaic(text, ExtractFileDir(path), source, why);
    if (!confined)
        return nullptr;
    static std::atomic<uint64_t> counter{0};
    const std::string copy = "/vsimem/densimap-mosaic-" + std::to_string(counter++) + ".vrt";
    VSILFILE* f = VSIFileFromMemBuffer(copy.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(confined->data())),
                                       confined->size(), FALSE);
    if (!f) {
        Refuse(why, "not enough memory for the mosaic");
        return nullptr;
    }
    VSIFCloseL(f);
    GDALDatasetUniquePtr ds(
        GDALDataset::Open(copy.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, kMosaicDriver));
    VSIUnlink(copy.c_str());
    if (!ds)
        Refuse(why, errors.Explain("the mosaic cannot be opened"));
    return ds;
}

// Opens `path` read-only as a raster of an allowed format, or as a checked
// mosaic when `allowMosaic`. Only a regular file is handed to GDAL, under its
// absolute name with the links followed, so that nothing blocks on a pipe or a
// device and no name is taken for one of GDAL's own ("MEM:::...", "/vsi...").
GDALDatasetUniquePtr Open(const std::string& path, bool allowMosaic, const GdalErrors& errors, std::string* why)
{
    RegisterDrivers();
    const std::string canonical = CanonicalPath(path);
    if (canonical.empty()) {
        if (IsGdalSpecialName(path))
            Refuse(why, std::string("not a raster format this program opens: '") + path +
                            "' is a special name of GDAL's (a virtual file system, a connection string or a URL), "
                            "not a file");
        else
            Refuse(why, std::string("the file cannot be opened (") + std::strerror(errno) + ")");
        return nullptr;
    }
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0) {
        Refuse(why, std::string("the file cannot be opened (") + std::strerror(errno) + ")");
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        Refuse(why, "the file cannot be read as an image: it is not a regular file");
        return nullptr;
    }
    if (IsGdalSpecialName(canonical)) {
        Refuse(why,
               "not a raster format this program opens: the file lies under a folder whose name GDAL takes "
               "for a virtual file system");
        return nullptr;
    }
    std::string start;
    if (!ReadStart(canonical, 1024, false, start, why))
        return nullptr;
    if (LooksLikeMosaic(start)) {
        if (!allowMosaic) {
            Refuse(why, kMosaicNotAllowed);
            return nullptr;
        }
        return OpenMosaic(canonical, errors, why);
    }
    return OpenConfined(canonical, kInputDrivers, errors, why);
}

std::string TypeWords(GDALDataType type, bool signedByte)
{
    const int bits = GDALGetDataTypeSizeBits(type);
    if (GDALDataTypeIsComplex(type))
        return "complex numbers of two " + std::to_string(bits / 2) + "-bit " +
               (GDALDataTypeIsFloating(type) ? "floating-point parts" : "integer parts");
    if (GDALDataTypeIsFloating(type))
        return std::to_string(bits) + "-bit floating point";
    if (type == GDT_Unknown)
        return "samples of an unknown type";
    return std::to_string(bits) + "-bit " + (signedByte || GDALDataTypeIsSigned(type) ? "signed" : "unsigned") +
           " integers";
}

std::optional<double> NoDataOf(GDALRasterBand& band)
{
    int has = 0;
    double value = 0;
    if (band.GetRasterDataType() == GDT_Int64)
        value = static_cast<double>(band.GetNoDataValueAsInt64(&has));
    else if (band.GetRasterDataType() == GDT_UInt64)
        value = static_cast<double>(band.GetNoDataValueAsUInt64(&has));
    else
        value = band.GetNoDataValue(&has);
    if (!has)
        return std::nullopt;
    return value;
}

ForeignHeader HeaderOf(GDALDataset& ds)
{
    ForeignHeader h;
    if (GDALDriver* driver = ds.GetDriver()) {
        h.Driver = driver->GetDescription();
        if (const char* name = driver->GetMetadataItem(GDAL_DMD_LONGNAME))
            h.DriverName = name;
    }
    h.Lines = ds.GetRasterYSize();
    h.Columns = ds.GetRasterXSize();
    for (int k = 1; k <= ds.GetRasterCount(); ++k) {
        GDALRasterBand* band = ds.GetRasterBand(k);
        ForeignBand b;
        const GDALDataType type = band->GetRasterDataType();
        // Before GDAL has a type of its own for them, signed bytes are bytes
        // marked in the band's metadata.
        const char* pixelType = band->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
        const bool signedByte = type == GDT_Byte && pixelType && std::strcmp(pixelType, "SIGNEDBYTE") == 0;
        b.TypeName = signedByte ? "Int8" : GDALGetDataTypeName(type) ? GDALGetDataTypeName(type) : "Unknown";
        b.TypeWords = TypeWords(type, signedByte);
        b.EightBit = type == GDT_Byte && !signedByte;
        b.SixteenBit = type == GDT_UInt16 || type == GDT_Int16;
        b.Colour = GDALGetColorInterpretationName(band->GetColorInterpretation());
        if (const GDALColorTable* table = band->GetColorTable())
            b.PaletteEntries = table->GetColorEntryCount();
        b.NoData = NoDataOf(*band);
        band->GetBlockSize(&b.BlockColumns, &b.BlockLines);
        h.Bands.push_back(std::move(b));
    }
    GeoTransform t{};
    if (ds.GetGeoTransform(t.data()) == CE_None)
        h.Transform = t;
    if (const OGRSpatialReference* srs = ds.GetSpatialRef()) {
        char* wkt = nullptr;
        const char* const options[] = {"FORMAT=WKT2_2019", "MULTILINE=NO", nullptr};
        if (srs->exportToWkt(&wkt, options) == OGRERR_NONE && wkt)
            h.ReferenceSystem = wkt;
        CPLFree(wkt);
        h.Unit.Geographic = srs->IsGeographic();
        if (srs->IsProjected() || srs->IsLocal()) {
            const char* name = nullptr;
            h.Unit.Metres = srs->GetLinearUnits(&name);
            h.Unit.Name = name ? name : "";
        }
    }
    return h;
}

// The band's position in the header's list: `band` - 1, or 0 for the only band.
size_t BandIndex(int32_t band) { return band > 0 ? static_cast<size_t>(band - 1) : 0; }

}  // namespace

bool gdal_side::ReadForeignHeader(const std::string& path, ForeignHeader& header, std::string* why, bool allowMosaic)
{
    GdalErrors errors;
    GDALDatasetUniquePtr ds = Open(path, allowMosaic, errors, why);
    if (!ds)
        return false;
    header = HeaderOf(*ds);
    return true;
}

namespace {

// One attempt at ReadForeignRaster with GDAL decoding on `threads` threads.
// `retry` is set when it failed without a word from GDAL.
Raster ReadBand(const std::string& path, int32_t band, bool allowMosaic, const char* threads, GeoReference& place,
                std::string* why, bool& retry)
{
    GdalErrors errors;
    ThreadOption option("GDAL_NUM_THREADS", threads);
    GDALDatasetUniquePtr ds = Open(path, allowMosaic, errors, why);
    if (!ds)
        return {};
    const ForeignHeader header = HeaderOf(*ds);
    if (std::string refusal = ForeignRefusal(header, band); !refusal.empty()) {
        Refuse(why, std::move(refusal));
        return {};
    }
    Raster r = AllocateRaster(header.Columns, header.Lines);
    if (!r) {
        Refuse(why, "not enough memory for an image of " + SizeText(header.Lines, header.Columns) + " pixels");
        return {};
    }
    GDALRasterBand* b = ds->GetRasterBand(band > 0 ? band : 1);
    errors.Strict();
    const uint64_t workerReports = WorkerReports();
    const CPLErr read = b->RasterIO(GF_Read, 0, 0, header.Columns, header.Lines, r.Data(), header.Columns, header.Lines,
                                    GDT_Byte, 1, header.Columns, nullptr);
    if (WorkerReports() != workerReports)
        errors.Add(LastWorkerReport());
    if (read != CE_None || errors.Failed()) {
        retry = !errors.Said();
        Refuse(why, errors.Explain("the pixels cannot be read; the file may be damaged or cut short"));
        return {};
    }
    place.Transform = header.Transform;
    place.ReferenceSystem = header.ReferenceSystem;
    place.NoData = header.Bands[BandIndex(band)].NoData;
    place.Unit = header.Unit;
    return r;
}

}  // namespace

Raster gdal_side::ReadForeignRaster(const std::string& path, int32_t band, GeoReference& place, std::string* why,
                                    bool allowMosaic)
{
    // Compressed blocks are decoded on every core. A read that failed without
    // a reason is made again on this thread alone to learn it.
    bool retry = false;
    Raster r = ReadBand(path, band, allowMosaic, "ALL_CPUS", place, why, retry);
    if (!r && retry)
        r = ReadBand(path, band, allowMosaic, "1", place, why, retry);
    return r;
}

namespace {

struct LinesDataset {
    GDALDatasetUniquePtr Data;
    ForeignHeader Header;
    std::string Path;
    bool AllowMosaic = false;
};

// Strips are read in order, each block once when a strip is a whole number of
// blocks high: GDAL's cache (by default a share of the memory) need hold no
// more than a row of blocks.
std::atomic<bool> g_cacheLimited{false};

void KeepBlockCacheSmall()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!g_cacheLimited.load() && !CPLGetConfigOption("GDAL_CACHEMAX", nullptr))
            GDALSetCacheMax64(int64_t{64} << 20);
    });
}

}  // namespace

void gdal_side::LimitBlockCache(int64_t bytes)
{
    g_cacheLimited.store(true);
    GDALSetCacheMax64(std::max<int64_t>(bytes, 0));
}

namespace {

// One attempt at ForeignLines::Read, strict as ReadBand; `retry` is set when
// it failed without a word from GDAL.
bool ReadLines(GDALDataset& ds, int32_t band, int32_t first, int32_t count, uint8_t* out, SampleType samples,
               std::string* why, bool& retry)
{
    retry = false;
    const int32_t columns = ds.GetRasterXSize();
    if (band < 0 || band > ds.GetRasterCount() || ds.GetRasterCount() == 0 || first < 0 || count < 0 ||
        first > ds.GetRasterYSize() - count)
        return Refuse(why, std::to_string(count) + " lines from line " + std::to_string(first) + " of band " +
                               std::to_string(band) + " are not in the image");
    if (count == 0 || columns == 0)
        return true;
    GdalErrors errors;
    ThreadOption option("GDAL_NUM_THREADS", "ALL_CPUS");
    errors.Strict();
    GDALRasterBand* b = ds.GetRasterBand(band > 0 ? band : 1);
    const uint64_t workerReports = WorkerReports();
    const GDALDataType type = samples == SampleType::UInt8    ? GDT_Byte
                              : samples == SampleType::UInt16 ? GDT_UInt16
                                                              : GDT_Int16;
    const int bytes = SampleBytes(samples);
    const CPLErr read = b->RasterIO(GF_Read, 0, first, columns, count, out, columns, count, type, bytes,
                                    GSpacing{columns} * bytes, nullptr);
    if (WorkerReports() != workerReports)
        errors.Add(LastWorkerReport());
    if (read != CE_None || errors.Failed()) {
        retry = !errors.Said();
        return Refuse(why, errors.Explain("the pixels cannot be read; the file may be damaged or cut short"));
    }
    return true;
}

// The file of `d` opened again, GDAL decoding on `threads` threads; null, with
// the reason in `why`, when it cannot be or is no longer the image it was.
GDALDatasetUniquePtr Reopen(const LinesDataset& d, const char* threads, std::string* why)
{
    GdalErrors errors;
    ThreadOption option("GDAL_NUM_THREADS", threads);
    GDALDatasetUniquePtr ds = Open(d.Path, d.AllowMosaic, errors, why);
    if (ds && (ds->GetRasterYSize() != d.Header.Lines || ds->GetRasterXSize() != d.Header.Columns ||
               ds->GetRasterCount() != static_cast<int>(d.Header.Bands.size()))) {
        Refuse(why, "the file changed while it was read");
        ds.reset();
    }
    return ds;
}

class GdalLines final : public ForeignLines {
public:
    explicit GdalLines(LinesDataset dataset) : d_(std::move(dataset)) {}

    const ForeignHeader& Header() const override { return d_.Header; }

    bool Read(int32_t band, int32_t first, int32_t count, uint8_t* out, std::string* why, SampleType samples) override
    {
        LinesDataset& d = d_;
        // After a failed read the dataset may hold what it could not decode as if
        // it had (a damaged block in GDAL's cache, a cut JPEG's decoder at its
        // end): the next read starts on the file opened afresh, and fails again
        // when it reaches the damage.
        if (!d.Data && !(d.Data = Reopen(d, "ALL_CPUS", why)))
            return false;
        bool retry = false;
        if (ReadLines(*d.Data, band, first, count, out, samples, why, retry))
            return true;
        d.Data.reset();
        if (!retry)
            return false;
        // As ReadForeignRaster: made again on this thread alone, to learn the reason.
        const GDALDatasetUniquePtr single = Reopen(d, "1", why);
        return single && ReadLines(*single, band, first, count, out, samples, why, retry);
    }

private:
    LinesDataset d_;
};

}  // namespace

std::unique_ptr<ForeignLines> gdal_side::OpenForeignLines(const std::string& path, std::string* why, bool allowMosaic)
{
    KeepBlockCacheSmall();
    GdalErrors errors;
    // GDAL's GeoTIFF driver sets up its decoding threads when it opens the file.
    ThreadOption option("GDAL_NUM_THREADS", "ALL_CPUS");
    LinesDataset dataset;
    dataset.Data = Open(path, allowMosaic, errors, why);
    if (!dataset.Data)
        return nullptr;
    dataset.Header = HeaderOf(*dataset.Data);
    dataset.Path = path;
    dataset.AllowMosaic = allowMosaic;
    return std::make_unique<GdalLines>(std::move(dataset));
}

namespace {

// A folder of GDAL's in-memory file system of this write alone, removed with
// everything GDAL put into it (an .aux.xml beside the image, for one).
class MemoryFolder {
public:
    MemoryFolder()
    {
        static std::atomic<uint64_t> counter{0};
        static const uint64_t salt = std::random_device{}();
        path_ = "/vsimem/densimap-" + std::to_string(salt) + "-" + std::to_string(counter++);
    }
    ~MemoryFolder() { VSIRmdirRecursive(path_.c_str()); }
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;
    std::string File(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct OutputFormat {
    const char* Driver;      // GDAL's short name
    const char* Name;        // for messages
    const char* MemoryFile;  // the file's name in the memory folder
    const char* const* Options;
};

// Whether GDAL's words tell of memory that ran out.
bool SaysOutOfMemory(const GdalErrors& errors)
{
    const std::string text = errors.Explain("");
    return text.find("memory") != std::string::npos || text.find("Memory") != std::string::npos;
}

// GDAL puts the file together in memory; AtomicFile then gives it to the
// target, so that a failed save never destroys an existing file.
bool Write(const OutputFormat& format, const GdalWriteNeeds& needs, const std::string& path, const Raster& raster,
           const GeoReference* place, const Palette* palette, std::string* why)
{
    GdalErrors errors;
    const std::string kind = format.Name;
    if (!raster || raster.Lines() == 0 || raster.Columns() == 0)
        return Refuse(why, "an image without pixels cannot be written as " + kind);
    RegisterDrivers();
    GDALDriverManager* drivers = GetGDALDriverManager();
    GDALDriver* mem = drivers->GetDriverByName("MEM");
    GDALDriver* driver = drivers->GetDriverByName(format.Driver);
    if (!mem || !driver)
        return Refuse(why, "this GDAL has no " + kind + " driver");

    // The source is the raster's own memory, not a copy of it: GDAL only reads it.
    GDALDatasetUniquePtr source(mem->Create("", raster.Columns(), raster.Lines(), 0, GDT_Byte, nullptr));
    if (!source)
        return Refuse(why, errors.Explain("the image cannot be handed to GDAL"));
    char pointer[64], lineOffset[32];
    std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%p", static_cast<const void*>(raster.Data()));
    std::snprintf(lineOffset, sizeof lineOffset, "LINEOFFSET=%d", raster.Columns());
    const char* const bandOptions[] = {pointer, "PIXELOFFSET=1", lineOffset, nullptr};
    if (source->AddBand(GDT_Byte, const_cast<char**>(bandOptions)) != CE_None)
        return Refuse(why, errors.Explain("the image cannot be handed to GDAL"));
    GDALRasterBand* band = source->GetRasterBand(1);

    if (place && place->Transform) {
        GeoTransform t = *place->Transform;
        if (source->SetGeoTransform(t.data()) != CE_None)
            return Refuse(why, errors.Explain("the geotransform cannot be written"));
    }
    if (place && !place->ReferenceSystem.empty()) {
        OGRSpatialReference srs;
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (srs.importFromWkt(place->ReferenceSystem.c_str()) != OGRERR_NONE || source->SetSpatialRef(&srs) != CE_None)
            return Refuse(why, errors.Explain("the reference system cannot be written: its WKT is not valid"));
    }
    if (place && place->NoData && band->SetNoDataValue(*place->NoData) != CE_None)
        return Refuse(why, errors.Explain("the NoData value cannot be written"));
    if (palette) {
        GDALColorTable table;
        for (int e = 0; e < 256; ++e) {
            const PaletteEntry& c = palette->Entries[static_cast<size_t>(e)];
            const GDALColorEntry entry = {c.Red, c.Green, c.Blue, 255};
            table.SetColorEntry(e, &entry);
        }
        band->SetColorInterpretation(GCI_PaletteIndex);
        if (band->SetColorTable(&table) != CE_None)
            return Refuse(why, errors.Explain("the palette cannot be written"));
    }

    // Under an address-space limit the write is planned to fit before GDAL
    // starts, since GDAL aborts on some allocations that fail.
    GdalWritePlan plan;
    if (!PlanGdalWrite(needs, plan))
        return Refuse(why, NotEnoughMemoryToWrite(path, kind, plan.Need, plan.Left));
    const std::string threads = "NUM_THREADS=" + std::to_string(plan.Threads);
    std::vector<const char*> options;
    for (const char* const* o = format.Options; o && *o; ++o)
        options.push_back(plan.Limited && std::strncmp(*o, "NUM_THREADS=", 12) == 0 ? threads.c_str() : *o);
    options.push_back(nullptr);
    std::optional<GdalCacheCap> cache;
    std::optional<ThreadOption> swath;
    // Outlives the folder: the file in it is this memory.
    std::unique_ptr<GByte, decltype(&VSIFree)> room(nullptr, &VSIFree);
    MemoryFolder folder;
    const std::string file = folder.File(format.MemoryFile);
    if (plan.Limited) {
        cache.emplace(needs.Cache);
        if (needs.Swath > 0)
            swath.emplace("GDAL_SWATH_SIZE", std::to_string(std::max<int64_t>(needs.Swath, 1000000)).c_str());
        // The file gets fixed room, which GDAL cannot grow: a write past it
        // fails instead of taking the memory GDAL's other allocations need.
        const auto capacity = static_cast<size_t>(plan.OutputCapacity);
        room.reset(static_cast<GByte*>(VSIMalloc(capacity)));
        if (!room)
            return Refuse(why, NotEnoughMemoryToWrite(path, kind, plan.Left + (int64_t{1} << 20), plan.Left));
        std::memset(room.get(), 0, std::min<size_t>(capacity, 4096));  // no driver takes it for a file of its own
        VSIFCloseL(VSIFileFromMemBuffer(file.c_str(), room.get(), capacity, FALSE));
    }
    GDALDatasetUniquePtr copy(
        driver->CreateCopy(file.c_str(), source.get(), FALSE, const_cast<char**>(options.data()), nullptr, nullptr));
    const bool created = copy != nullptr;
    // Closing writes what is still buffered: its errors count too.
    copy.reset();
    vsi_l_offset size = 0;
    const GByte* bytes = created && !errors.Failed() ? VSIGetMemFileBuffer(file.c_str(), &size, FALSE) : nullptr;
    if (!bytes && plan.Limited && (plan.OutputCapacity < needs.WorstOutput || SaysOutOfMemory(errors)))
        return Refuse(why, NotEnoughMemoryToWrite(path, kind, 0, plan.OutputCapacity));
    if (!bytes)
        return Refuse(why, errors.Explain(path + " cannot be written as " + kind));
    AtomicFile out(path);
    if (!out.Open() || !out.Write(bytes, static_cast<size_t>(size)) || !out.Commit())
        return Refuse(why, out.Error());
    return true;
}

}  // namespace

bool gdal_side::WriteGeoTiff(const std::string& path, const Raster& raster, const GeoReference& place,
                             const Palette* palette, std::string* why)
{
    // Blocks are compressed on every core.
    static const char* const options[] = {"TILED=YES", "COMPRESS=DEFLATE", "NUM_THREADS=ALL_CPUS", nullptr};
    const GdalWriteNeeds needs = GeoTiffWriteNeeds(raster.Data(), raster.Lines(), raster.Columns());
    return Write({"GTiff", "GeoTIFF", "image.tif", options}, needs, path, raster, &place, palette, why);
}

bool gdal_side::WritePng(const std::string& path, const Raster& raster, const Palette* palette, std::string* why)
{
    const GdalWriteNeeds needs = PngWriteNeeds(raster.Data(), raster.Lines(), raster.Columns());
    return Write({"PNG", "PNG", "image.png", nullptr}, needs, path, raster, nullptr, palette, why);
}

std::string gdal_side::ReferenceSystemName(const std::string& wkt)
{
    RegisterDrivers();
    GdalErrors errors;
    OGRSpatialReference srs;
    if (wkt.empty() || srs.importFromWkt(wkt.c_str()) != OGRERR_NONE)
        return {};
    std::string name = srs.GetName() ? srs.GetName() : "unnamed";
    const char* authority = srs.GetAuthorityName(nullptr);
    const char* code = srs.GetAuthorityCode(nullptr);
    if (authority && code)
        name += std::string(" (") + authority + ":" + code + ")";
    return name;
}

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
#include "raster/gdal/Confinement.h"
#include "raster/gdal/ErdasRuns.h"

namespace {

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

// The index a GeoTIFF or an ERDAS image is read with: libtiff keeps each
// strip's or tile's offset and size (8 bytes each) of every band that has
// blocks of its own, an ERDAS band its blocks' offsets, sizes and flags.
int64_t IndexBytesOf(GDALDataset& ds, const ForeignHeader& h)
{
    if ((h.Driver != "GTiff" && h.Driver != "HFA") || h.Bands.empty())
        return 0;
    const ForeignBand& b = h.Bands.front();
    if (b.BlockColumns <= 0 || b.BlockLines <= 0)
        return 0;
    const int64_t across = (int64_t{h.Columns} + b.BlockColumns - 1) / b.BlockColumns;
    const int64_t down = (int64_t{h.Lines} + b.BlockLines - 1) / b.BlockLines;
    const char* interleave = ds.GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
    const bool ownBlocks = h.Driver == "HFA" || (interleave && std::strcmp(interleave, "BAND") == 0);
    return across * down * (ownBlocks ? static_cast<int64_t>(h.Bands.size()) : 1) * 16;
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
    h.IndexBytes = IndexBytesOf(ds, h);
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

// The run-length encoded blocks of an ERDAS image, to check before their pixels are taken.
ErdasRuns RunsOf(const ConfinedDataset& d, const ForeignHeader& header)
{
    if (header.Driver != "HFA" || d.Mosaic)
        return {};
    return ErdasRuns::Read(d.Files.front()->Descriptor(), header.Lines, header.Columns);
}

// Refuses damage in the blocks of lines [first, first + count) of band `band`
// that GDAL would decode without a word.
bool CheckRuns(const ConfinedDataset& d, const ErdasRuns& runs, int32_t band, int32_t first, int32_t count,
               std::string* why)
{
    if (d.Mosaic)
        return true;
    const std::string damage = runs.Check(d.Files.front()->Descriptor(), band > 0 ? band : 1, first, count);
    return damage.empty() || Refuse(why, "the pixels cannot be read; the file is damaged: " + damage);
}

}  // namespace

bool gdal_side::ReadForeignHeader(const std::string& path, ForeignHeader& header, std::string* why, bool allowMosaic)
{
    GdalErrors errors;
    ConfinedDataset d;
    if (!OpenInput(path, allowMosaic, errors, d, why))
        return false;
    const FileGate gate(d.Names());
    header = HeaderOf(*d.Data);
    return true;
}

namespace {

// One attempt at ReadForeignRaster of the opened `d`, whose collector is
// `errors`. `retry` is set when it failed without a word from GDAL.
Raster ReadBand(const ConfinedDataset& d, int32_t band, GdalErrors& errors, GeoReference& place, std::string* why,
                bool& retry)
{
    const FileGate gate(d.Names());
    GDALDataset* ds = d.Data.get();
    const ForeignHeader header = HeaderOf(*ds);
    if (std::string refusal; !BandAnalysable(header, band, &refusal)) {
        Refuse(why, std::move(refusal));
        return {};
    }
    Raster r = AllocateRaster(header.Columns, header.Lines);
    if (!r) {
        Refuse(why, "not enough memory for an image of " + SizeText(header.Lines, header.Columns) + " pixels");
        return {};
    }
    if (!CheckRuns(d, RunsOf(d, header), band, 0, header.Lines, why))
        return {};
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
    place = PlaceOf(header, band);
    return r;
}

}  // namespace

Raster gdal_side::ReadForeignRaster(const std::string& path, int32_t band, GeoReference& place, std::string* why,
                                    bool allowMosaic)
{
    // Compressed blocks are decoded on every core. A read that failed without
    // a reason is made again on this thread alone to learn it.
    ConfinedDataset d;
    bool retry = false;
    Raster r;
    {
        GdalErrors errors;
        const ThreadOption option("GDAL_NUM_THREADS", "ALL_CPUS");
        if (!OpenInput(path, allowMosaic, errors, d, why))
            return {};
        r = ReadBand(d, band, errors, place, why, retry);
    }
    if (!r && retry) {
        GdalErrors errors;
        const ThreadOption option("GDAL_NUM_THREADS", "1");
        if (ReopenInput(d, errors, why))
            r = ReadBand(d, band, errors, place, why, retry);
    }
    return r;
}

namespace {

struct LinesDataset {
    ConfinedDataset Input;
    ForeignHeader Header;
    ErdasRuns Runs;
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
bool ReadLines(const LinesDataset& d, int32_t band, int32_t first, int32_t count, uint8_t* out, SampleType samples,
               std::string* why, bool& retry)
{
    retry = false;
    const ConfinedDataset& input = d.Input;
    GDALDataset& ds = *input.Data;
    const int32_t columns = ds.GetRasterXSize();
    if (band < 0 || band > ds.GetRasterCount() || ds.GetRasterCount() == 0 || first < 0 || count < 0 ||
        first > ds.GetRasterYSize() - count)
        return Refuse(why, std::to_string(count) + " lines from line " + std::to_string(first) + " of band " +
                               std::to_string(band) + " are not in the image");
    if (count == 0 || columns == 0)
        return true;
    if (!CheckRuns(input, d.Runs, band, first, count, why))
        return false;
    GdalErrors errors;
    ThreadOption option("GDAL_NUM_THREADS", "ALL_CPUS");
    const FileGate gate(input.Names());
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

// The files of `d` opened again, GDAL decoding on `threads` threads; false,
// with the reason in `why`, when they cannot be or are no longer the image
// they were.
bool Reopen(LinesDataset& d, const char* threads, std::string* why)
{
    GdalErrors errors;
    ThreadOption option("GDAL_NUM_THREADS", threads);
    if (!ReopenInput(d.Input, errors, why))
        return false;
    GDALDataset& ds = *d.Input.Data;
    if (ds.GetRasterYSize() != d.Header.Lines || ds.GetRasterXSize() != d.Header.Columns ||
        ds.GetRasterCount() != static_cast<int>(d.Header.Bands.size())) {
        d.Input.Data.reset();
        return Refuse(why, "the file changed while it was read");
    }
    return true;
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
        if (!d.Input.Data && !Reopen(d, "ALL_CPUS", why))
            return false;
        bool retry = false;
        if (ReadLines(d, band, first, count, out, samples, why, retry))
            return true;
        d.Input.Data.reset();
        if (!retry)
            return false;
        // As ReadForeignRaster: made again on this thread alone, to learn the
        // reason; the next read opens them afresh for every core.
        const bool read = Reopen(d, "1", why) && ReadLines(d, band, first, count, out, samples, why, retry);
        d.Input.Data.reset();
        return read;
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
    if (!OpenInput(path, allowMosaic, errors, dataset.Input, why))
        return nullptr;
    {
        const FileGate gate(dataset.Input.Names());
        dataset.Header = HeaderOf(*dataset.Input.Data);
    }
    dataset.Runs = RunsOf(dataset.Input, dataset.Header);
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

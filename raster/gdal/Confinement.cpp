#include "raster/gdal/Confinement.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <cpl_http.h>
#include <cpl_string.h>
#include <cpl_vsi_virtual.h>

#include "raster/FileNames.h"
#include "raster/ForeignRaster.h"
#include "raster/RegularFile.h"
#include "raster/Refuse.h"
#include "raster/gdal/GdalModule.h"

namespace {

constexpr const char* kDescriptors = "/proc/self/fd/";

std::mutex g_heldMutex;
std::map<std::string, std::string>& Held()
{
    static auto* held = new std::map<std::string, std::string>;  // outlives every static that may still hold a file
    return *held;
}

// The names of this thread's innermost gate. A key of the thread library's
// rather than thread_local: the module is loaded at run time, and the leak
// checker of the sanitizer builds cannot scan such a module's own thread storage.
pthread_key_t GateKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        if (::pthread_key_create(&k, nullptr) != 0)
            std::abort();
        return k;
    }();
    return key;
}

const std::vector<std::string>* GateNames()
{
    return static_cast<const std::vector<std::string>*>(::pthread_getspecific(GateKey()));
}

bool Gated() { return GateNames() != nullptr; }

bool Allowed(const char* name)
{
    const std::vector<std::string>* names = GateNames();
    return !names || (name && std::find(names->begin(), names->end(), name) != names->end());
}

// One of GDAL's file systems behind the gate; outside a gate it is the file
// system itself. The file system it wraps stays GDAL's: several prefixes may
// share one, and GDAL deletes each once at its end.
class GatedFileSystem final : public VSIFilesystemHandler {
public:
    explicit GatedFileSystem(VSIFilesystemHandler* inner) : inner_(inner) {}

    VSIVirtualHandle* Open(const char* name, const char* access, bool setError, CSLConstList options) override
    {
        if (!Allowed(name))
            return Denied<VSIVirtualHandle*>(nullptr);
        return inner_->Open(name, access, setError, options);
    }
    int Stat(const char* name, VSIStatBufL* buffer, int flags) override
    {
        return Allowed(name) ? inner_->Stat(name, buffer, flags) : Denied(-1);
    }
    int Unlink(const char* name) override { return Gated() ? Denied(-1) : inner_->Unlink(name); }
    int* UnlinkBatch(CSLConstList files) override { return Gated() ? nullptr : inner_->UnlinkBatch(files); }
    int Mkdir(const char* name, long mode) override { return Gated() ? Denied(-1) : inner_->Mkdir(name, mode); }
    int Rmdir(const char* name) override { return Gated() ? Denied(-1) : inner_->Rmdir(name); }
    int RmdirRecursive(const char* name) override { return Gated() ? Denied(-1) : inner_->RmdirRecursive(name); }
    char** ReadDir(const char* name) override { return Gated() ? nullptr : inner_->ReadDir(name); }
    char** ReadDirEx(const char* name, int most) override { return Gated() ? nullptr : inner_->ReadDirEx(name, most); }
    char** SiblingFiles(const char* name) override { return Gated() ? nullptr : inner_->SiblingFiles(name); }
    int Rename(const char* from, const char* to) override { return Gated() ? Denied(-1) : inner_->Rename(from, to); }
    int IsCaseSensitive(const char* name) override { return inner_->IsCaseSensitive(name); }
    GIntBig GetDiskFreeSpace(const char* name) override { return Gated() ? -1 : inner_->GetDiskFreeSpace(name); }
    int SupportsSparseFiles(const char* name) override { return inner_->SupportsSparseFiles(name); }
    int HasOptimizedReadMultiRange(const char* name) override { return inner_->HasOptimizedReadMultiRange(name); }
    const char* GetActualURL(const char* name) override { return Gated() ? nullptr : inner_->GetActualURL(name); }
    const char* GetOptions() override { return inner_->GetOptions(); }
    char* GetSignedURL(const char* name, CSLConstList options) override
    {
        return Gated() ? nullptr : inner_->GetSignedURL(name, options);
    }
    bool Sync(const char* source, const char* target, const char* const* options, GDALProgressFunc progress,
              void* progressData, char*** outputs) override
    {
        return !Gated() && inner_->Sync(source, target, options, progress, progressData, outputs);
    }
    VSIDIR* OpenDir(const char* name, int depth, const char* const* options) override
    {
        return Gated() ? nullptr : inner_->OpenDir(name, depth, options);
    }
    char** GetFileMetadata(const char* name, const char* domain, CSLConstList options) override
    {
        return Allowed(name) ? inner_->GetFileMetadata(name, domain, options) : nullptr;
    }
    bool SetFileMetadata(const char* name, CSLConstList metadata, const char* domain, CSLConstList options) override
    {
        return !Gated() && inner_->SetFileMetadata(name, metadata, domain, options);
    }
    bool AbortPendingUploads(const char* name) override { return inner_->AbortPendingUploads(name); }
    std::string GetStreamingFilename(const std::string& name) const override
    {
        return inner_->GetStreamingFilename(name);
    }
    bool IsLocal(const char* name) override { return inner_->IsLocal(name); }
    bool SupportsSequentialWrite(const char* name, bool localTemporary) override
    {
        return inner_->SupportsSequentialWrite(name, localTemporary);
    }
    bool SupportsRandomWrite(const char* name, bool localTemporary) override
    {
        return inner_->SupportsRandomWrite(name, localTemporary);
    }
    bool SupportsRead(const char* name) override { return inner_->SupportsRead(name); }

private:
    template <typename T>
    static T Denied(T result)
    {
        errno = ENOENT;
        return result;
    }

    VSIFilesystemHandler* inner_;
};

// GDAL's requests of URLs outside its file systems, refused on a gated thread.
CPLHTTPResult* RefuseFetch(const char*, CSLConstList, GDALProgressFunc, void*, CPLHTTPFetchWriteFunc, void*, void*)
{
    auto* result = static_cast<CPLHTTPResult*>(CPLCalloc(1, sizeof(CPLHTTPResult)));
    result->nStatus = 1;
    result->pszErrBuf = CPLStrdup("the network is not reached for a file of this program's");
    return result;
}

// A mosaic of thousands of tiles holds as many files open, and GDAL opens
// each once more: when `fd` (none: -1) is past half the soft limit on open
// files (1024 on many systems), the limit is raised to the hard one. Whether
// it was.
bool RaiseOpenFileLimit(int fd)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return false;
    if (fd >= 0 && static_cast<rlim_t>(fd) < limit.rlim_cur / 2)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

HeldFile::HeldFile(int fd, int64_t size, std::string path)
    : fd_(fd), size_(size), name_(kDescriptors + std::to_string(fd))
{
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    Held()[name_] = std::move(path);
}

HeldFile::~HeldFile()
{
    {
        const std::lock_guard<std::mutex> lock(g_heldMutex);
        Held().erase(name_);
    }
    ::close(fd_);
}

std::unique_ptr<HeldFile> HeldFile::Open(const std::string& path, std::string* why)
{
    int err = 0;
    const char* kind = nullptr;
    int64_t size = 0;
    int fd = OpenRegularFile(path, err, kind, size);
    if (fd < 0 && err == EMFILE && RaiseOpenFileLimit(fd))
        fd = OpenRegularFile(path, err, kind, size);
    else if (fd >= 0)
        RaiseOpenFileLimit(fd);
    if (fd < 0) {
        Refuse(why, kind ? "the file cannot be read as an image: it is not a regular file"
                         : std::string("the file cannot be opened (") + std::strerror(err) + ")");
        return nullptr;
    }
    // The name must lead to the descriptor: without /proc mounted it leads nowhere.
    struct stat byName {};
    struct stat byDescriptor {};
    const std::string name = kDescriptors + std::to_string(fd);
    if (::fstat(fd, &byDescriptor) != 0 || ::stat(name.c_str(), &byName) != 0 || byName.st_dev != byDescriptor.st_dev ||
        byName.st_ino != byDescriptor.st_ino) {
        ::close(fd);
        Refuse(why, "the file cannot be handed to GDAL: " + name + " does not lead to it (is /proc mounted?)");
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(fd, size, path));
}

std::string ShownNames(std::string text)
{
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    const size_t prefix = std::strlen(kDescriptors);
    for (size_t at = text.find(kDescriptors); at != std::string::npos; at = text.find(kDescriptors, at + 1)) {
        size_t end = at + prefix;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        const auto held = Held().find(text.substr(at, end - at));
        if (held == Held().end())
            continue;
        text.replace(at, end - at, held->second);
        at += held->second.size() - 1;
    }
    return text;
}

FileGate::FileGate(std::vector<std::string> names) : names_(std::move(names)), outer_(GateNames())
{
    ::pthread_setspecific(GateKey(), &names_);
    CPLHTTPPushFetchCallback(RefuseFetch, nullptr);
}

FileGate::~FileGate()
{
    CPLHTTPPopFetchCallback();
    ::pthread_setspecific(GateKey(), outer_);
}

void InstallFileGates()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The disk (the file system of names without a prefix) and the network
        // file systems. GDAL's memory file system stays as it is: GDAL takes
        // it for its own type. All are found before any is replaced, so that
        // none is wrapped twice.
        std::vector<std::pair<std::string, VSIFilesystemHandler*>> systems = {{"", VSIFileManager::GetHandler("")}};
        char** prefixes = VSIFileManager::GetPrefixes();
        for (char** p = prefixes; p && *p; ++p)
            if (VSIFilesystemHandler* system = VSIFileManager::GetHandler(*p); system && !system->IsLocal(*p))
                systems.emplace_back(*p, system);
        CSLDestroy(prefixes);
        for (const auto& [prefix, system] : systems)
            VSIFileManager::InstallHandler(prefix, new GatedFileSystem(system));
    });
}

namespace {

// The formats an input may be in: rasters of one file that name no other data
// (no dataset XML, web service, database or connection string), those the open
// dialog's filter lists. A VRT mosaic is opened apart, once it was checked.
const char* const kInputDrivers[] = {"GTiff", "PNG", "PNM", "JPEG", "GIF", "JP2OpenJPEG", "BMP", "HFA", nullptr};
const char* const kMosaicDriver[] = {"VRT", nullptr};
constexpr const char* kInputFormats = "GeoTIFF, PNG, PGM/PNM, JPEG, GIF, JPEG 2000, BMP or ERDAS Imagine";
constexpr int kOpenFlags = GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR;
constexpr size_t kMosaicMaxBytes = size_t{16} << 20;

bool Listed(const char* const* drivers, const char* name)
{
    for (; *drivers; ++drivers)
        if (std::strcmp(*drivers, name) == 0)
            return true;
    return false;
}

// Opens the held file `name` with one of the input formats, deciding from its
// format alone: a file one of them takes is that format, whatever else its
// bytes hold. `mosaic` is set when it is none of them but a VRT. Refused too
// when the dataset reads any other file (an ERDAS image's spill file, say).
GDALDatasetUniquePtr OpenImage(const std::string& name, const GdalErrors& errors, bool& mosaic, std::string* why)
{
    const FileGate gate({name});
    GDALDatasetUniquePtr ds(GDALDataset::Open(name.c_str(), kOpenFlags, kInputDrivers));
    if (!ds) {
        GDALDriverH other = GDALIdentifyDriverEx(name.c_str(), GDAL_OF_RASTER, nullptr, nullptr);
        mosaic = other && Listed(kMosaicDriver, GDALGetDriverShortName(other));
        if (other && !Listed(kInputDrivers, GDALGetDriverShortName(other)))
            Refuse(why, std::string("not a raster format this program opens: the file is ") +
                            GDALGetDriverLongName(other) + " (" + GDALGetDriverShortName(other) + "); it opens " +
                            kInputFormats + " files");
        else
            Refuse(why, errors.Explain("the file is not an image in a format that can be read"));
        return nullptr;
    }
    // Behind the gate the list names only what GDAL knows of without looking.
    std::unique_ptr<char*, decltype(&CSLDestroy)> files(ds->GetFileList(), &CSLDestroy);
    for (char** f = files.get(); f && *f; ++f)
        if (name != *f) {
            Refuse(why, std::string("the file names another file, ") + CPLGetFilename(*f) +
                            ", which is not opened: only images held in one file are read");
            return nullptr;
        }
    return ds;
}

// The whole of the held file, at most `count` bytes.
bool ReadWhole(const HeldFile& file, size_t count, std::string& text, std::string* why)
{
    if (static_cast<uint64_t>(file.Size()) > count)
        return Refuse(why, "the mosaic is larger than " + std::to_string(count >> 20) + " MB");
    text.assign(static_cast<size_t>(file.Size()), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got =
            ::pread(file.Descriptor(), text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    text.resize(done);
    return true;
}

// GDAL's VRT sources open when first read, on whichever thread reads them: a
// pixel of each is read here, so that each is opened on this thread, behind
// its gate, before the caller reads anything.
bool OpenSources(GDALDataset& ds, const CheckedMosaic& mosaic, const GdalErrors& errors, std::string* why)
{
    const int columns = ds.GetRasterXSize(), lines = ds.GetRasterYSize();
    for (const MosaicSourcePixel& s : mosaic.Sources) {
        if (s.Band < 1 || s.Band > ds.GetRasterCount() || !(s.Column < columns) || !(s.Line < lines))
            continue;  // a source outside the mosaic is never read
        const int column = static_cast<int>(std::max(0.0, std::floor(s.Column)));
        const int line = static_cast<int>(std::max(0.0, std::floor(s.Line)));
        uint8_t pixel = 0;
        if (ds.GetRasterBand(s.Band)->RasterIO(GF_Read, column, line, 1, 1, &pixel, 1, 1, GDT_Byte, 0, 0, nullptr) !=
                CE_None ||
            errors.Failed())
            return Refuse(why, errors.Explain("the mosaic's sources cannot be opened"));
    }
    return true;
}

// The checked mosaic of `d` opened from a copy in GDAL's memory file system.
bool OpenCheckedMosaic(ConfinedDataset& d, const GdalErrors& errors, std::string* why)
{
    static std::atomic<uint64_t> counter{0};
    const std::string copy = "/vsimem/densimap-mosaic-" + std::to_string(counter++) + ".vrt";
    std::string& text = d.Mosaic->Text;
    VSILFILE* f = VSIFileFromMemBuffer(copy.c_str(), reinterpret_cast<GByte*>(text.data()), text.size(), FALSE);
    if (!f)
        return Refuse(why, "not enough memory for the mosaic");
    VSIFCloseL(f);
    {
        std::vector<std::string> names = d.Names();
        names.push_back(copy);
        const FileGate gate(std::move(names));
        d.Data.reset(GDALDataset::Open(copy.c_str(), kOpenFlags, kMosaicDriver));
        if (d.Data && !OpenSources(*d.Data, *d.Mosaic, errors, why))
            d.Data.reset();
        else if (!d.Data)
            Refuse(why, errors.Explain("the mosaic cannot be opened"));
    }
    VSIUnlink(copy.c_str());
    return d.Data != nullptr;
}

// Checks the mosaic held first in `d`, found at `path`, and holds its sources.
bool OpenMosaic(ConfinedDataset& d, const std::string& path, const GdalErrors& errors, std::string* why)
{
    std::string text;
    if (!ReadWhole(*d.Files.front(), kMosaicMaxBytes, text, why))
        return false;
    const auto source = [&d](const std::string& file, std::string* reason) -> std::optional<std::string> {
        std::unique_ptr<HeldFile> held = HeldFile::Open(file, reason);
        if (!held)
            return std::nullopt;
        GdalErrors own;
        bool mosaic = false;
        const GDALDatasetUniquePtr image = OpenImage(held->Name(), own, mosaic, reason);
        if (!image)
            return std::nullopt;
        // Decoding a source takes its blocks whole, as for an input itself.
        for (int b = 1; b <= image->GetRasterCount(); ++b) {
            int blockColumns = 0, blockLines = 0;
            image->GetRasterBand(b)->GetBlockSize(&blockColumns, &blockLines);
            if (!BlockSizeSound(image->GetRasterYSize(), image->GetRasterXSize(), blockLines, blockColumns, reason))
                return std::nullopt;
        }
        d.Files.push_back(std::move(held));
        return d.Files.back()->Name();
    };
    d.Mosaic = ConfinedMosaic(text, ExtractFileDir(path), source, why);
    return d.Mosaic && OpenCheckedMosaic(d, errors, why);
}

}  // namespace

std::vector<std::string> ConfinedDataset::Names() const
{
    std::vector<std::string> names;
    for (const std::unique_ptr<HeldFile>& f : Files)
        names.push_back(f->Name());
    return names;
}

bool OpenInput(const std::string& path, bool allowMosaic, GdalErrors& errors, ConfinedDataset& d, std::string* why)
{
    RegisterDrivers();
    const std::string canonical = CanonicalPath(path);
    if (canonical.empty()) {
        if (IsGdalSpecialName(path))
            return Refuse(why, std::string("not a raster format this program opens: '") + path +
                                   "' is a special name of GDAL's (a virtual file system, a connection string or a "
                                   "URL), not a file");
        return Refuse(why, std::string("the file cannot be opened (") + std::strerror(errno) + ")");
    }
    std::unique_ptr<HeldFile> file = HeldFile::Open(canonical, why);
    if (!file)
        return false;
    d.Files.push_back(std::move(file));
    bool mosaic = false;
    {
        // What GDAL says while no format takes the file is no word on a mosaic.
        GdalErrors image;
        d.Data = OpenImage(d.Files.front()->Name(), image, mosaic, why);
        if (d.Data)
            errors.Take(image);
    }
    if (d.Data || !mosaic)
        return d.Data != nullptr;
    if (!allowMosaic)
        return Refuse(why, kMosaicNotAllowed);
    return OpenMosaic(d, canonical, errors, why);
}

bool ReopenInput(ConfinedDataset& d, const GdalErrors& errors, std::string* why)
{
    d.Data.reset();
    if (d.Mosaic)
        return OpenCheckedMosaic(d, errors, why);
    bool mosaic = false;
    d.Data = OpenImage(d.Files.front()->Name(), errors, mosaic, why);
    return d.Data != nullptr;
}

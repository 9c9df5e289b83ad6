#include "raster/gdal/GdalModule.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include "raster/gdal/Confinement.h"

namespace {

std::atomic<uint64_t> g_workerReports{0};
// Collectors alive on any thread: the module at work.
std::atomic<int> g_collectors{0};
// The handler the program sharing the process set before the module's, which
// gets GDAL's reports while the module is not at work.
CPLErrorHandler g_hostHandler = nullptr;
std::mutex g_workerMutex;
std::string g_workerLast;

std::mutex g_cacheMutex;
int g_cacheCaps = 0;
int64_t g_cacheSaved = 0;

void CPL_STDCALL CollectWorkerReport(CPLErr level, CPLErrorNum number, const char* message)
{
    if (g_hostHandler && g_collectors.load() == 0)
        return g_hostHandler(level, number, message);
    if (level < CE_Warning)
        return;
    try {
        const std::lock_guard<std::mutex> lock(g_workerMutex);
        g_workerLast = ShownNames(message ? message : "");
    } catch (...) {
    }
    g_workerReports.fetch_add(1);
}

// What PROJ says on contexts GDAL did not make (libgeotiff's, reading a
// GeoTIFF's keys) goes where GDAL's words go instead of standard error: a
// collector keeps it, as GDAL's warnings.
void ProjLog(void*, int level, const char* message)
{
    if (level == PJ_LOG_ERROR)
        CPLError(CE_Warning, CPLE_AppDefined, "PROJ: %s", message ? message : "");
}

}  // namespace

void RegisterDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const CPLErrorHandler before = CPLSetErrorHandler(CollectWorkerReport);
        if (before != CPLDefaultErrorHandler && before != CollectWorkerReport)
            g_hostHandler = before;
        CPLSetConfigOption("PROJ_NETWORK", "OFF");
        OSRSetPROJEnableNetwork(FALSE);
        proj_log_func(nullptr, nullptr, ProjLog);  // the default context, which later ones copy
        GdalErrors quiet;
        GDALAllRegister();
        InstallFileGates();
    });
}

std::string Shortened(std::string text)
{
    if (const size_t end = text.find_first_of("\r\n"); end != std::string::npos)
        text.resize(end);
    if (text.size() > 200) {
        size_t n = 200;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;  // not inside a UTF-8 sequence
        text = text.substr(0, n) + "...";
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

uint64_t WorkerReports() { return g_workerReports.load(); }

std::string LastWorkerReport()
{
    const std::lock_guard<std::mutex> lock(g_workerMutex);
    return g_workerLast;
}

GdalErrors::GdalErrors()
{
    g_collectors.fetch_add(1);
    CPLPushErrorHandlerEx(&Collect, this);
}

GdalErrors::~GdalErrors()
{
    CPLPopErrorHandler();
    g_collectors.fetch_sub(1);
}

std::string GdalErrors::Explain(const std::string& what) const
{
    if (kept_.empty())
        return what;
    std::string text = what + " (GDAL: ";
    for (size_t k = 0; k < kept_.size(); ++k)
        text += (k ? "; " : "") + kept_[k];
    // Of five distinct failures three are quoted, and 5 - 3 gives "2 more errors".
    if (const int more = failures_ - static_cast<int>(kept_.size()); more > 0)
        text += "; " + std::to_string(more) + (more == 1 ? " more error" : " more errors");
    return text + ")";
}

void GdalErrors::Add(std::string text)
{
    // Counted first, because Keep takes the count back for a text it already holds: 1, 2, then 1
    // again.
    ++failures_;
    Keep(std::move(text));
}

void GdalErrors::Take(const GdalErrors& other)
{
    for (const std::string& text : other.kept_)
        Add(text);
    failures_ += other.failures_ - static_cast<int>(other.kept_.size());
}

void CPL_STDCALL GdalErrors::Collect(CPLErr level, CPLErrorNum, const char* message)
{
    auto* self = static_cast<GdalErrors*>(CPLGetErrorHandlerUserData());
    if (!self || level < (self->strict_ ? CE_Warning : CE_Failure))
        return;
    ++self->failures_;
    // No exception may cross GDAL's C frames: without memory for its words
    // the failure still counts.
    try {
        self->Keep(message ? message : "");
    } catch (...) {
    }
}

void GdalErrors::Keep(std::string text)
{
    text = Shortened(ShownNames(std::move(text)));
    // A message said again adds nothing.
    if (std::find(kept_.begin(), kept_.end(), text) != kept_.end())
        --failures_;
    else if (kept_.size() < 3 && !text.empty())
        kept_.push_back(std::move(text));
}

ThreadOption::ThreadOption(const char* key, const char* value) : key_(key)
{
    // Copied before the option is set, since setting it may free the string GDAL returned.
    if (const char* old = CPLGetThreadLocalConfigOption(key, nullptr))
        old_ = old;
    CPLSetThreadLocalConfigOption(key, value);
}

ThreadOption::~ThreadOption() { CPLSetThreadLocalConfigOption(key_, old_ ? old_->c_str() : nullptr); }

GdalCacheCap::GdalCacheCap(int64_t bytes)
{
    const std::lock_guard<std::mutex> lock(g_cacheMutex);
    // Only the first of overlapping caps saves the limit. From 64 MB, caps of 16 and then 32 leave
    // 16 in force until both have ended, in either order; then 64 returns.
    if (g_cacheCaps++ == 0)
        g_cacheSaved = GDALGetCacheMax64();
    if (bytes < GDALGetCacheMax64())
        GDALSetCacheMax64(bytes);
}

GdalCacheCap::~GdalCacheCap()
{
    const std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (--g_cacheCaps == 0)
        GDALSetCacheMax64(g_cacheSaved);
}

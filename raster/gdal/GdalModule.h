#pragma once
// What every unit of the GDAL module shares, internal to it: GDAL set up once
// for confined files, and the collection of what GDAL reports on this thread
// and on GDAL's own worker threads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <cpl_error.h>

// Registers GDAL's drivers once, with no network reached (PROJ's included) and
// the gates on GDAL's file systems. What else confines every file to itself is
// set on each thread while the module works there (see GdalErrors).
void RegisterDrivers();

// What GDAL says, on one line of at most 200 bytes: a service's answer can be a
// whole web page.
std::string Shortened(std::string text);

// How many warnings and errors GDAL's own worker threads (decoding or
// compressing blocks on every core) have reported so far, and the last one:
// they report on the process-wide handler, not on a GdalErrors.
uint64_t WorkerReports();
std::string LastWorkerReport();

// Sets a GDAL configuration option for this thread only, while it lives.
class ThreadOption {
public:
    ThreadOption(const char* key, const char* value);
    ~ThreadOption();
    ThreadOption(const ThreadOption&) = delete;
    ThreadOption& operator=(const ThreadOption&) = delete;

private:
    const char* key_;
    std::optional<std::string> old_;
};

// What GDAL reports on this thread while the collector lives. A damaged file
// can raise one error per block: the first few distinct ones are kept. Every
// piece of the module's work has one, and while it lives GDAL is set up on
// this thread to confine files to themselves: no file beside an input is
// looked for, no auxiliary file read or kept, no code a file names run. For
// the thread, not the process: a program the module shares its process with
// (R and terra, Python and GDAL's bindings, QGIS) keeps its own set-up, and
// gets GDAL's reports when the module is not at work.
class GdalErrors {
public:
    GdalErrors();
    ~GdalErrors();
    GdalErrors(const GdalErrors&) = delete;
    GdalErrors& operator=(const GdalErrors&) = delete;

    bool Failed() const { return failures_ > 0; }
    // Whether GDAL gave a reason for the failures.
    bool Said() const { return !kept_.empty(); }

    // `what`, followed by GDAL's own words when it gave any.
    std::string Explain(const std::string& what) const;

    // From now on a warning fails too: what GDAL says while it decodes pixels
    // (a cut JPEG, a damaged block) means the pixels are not the file's.
    void Strict() { strict_ = true; }

    // Counts a report of GDAL's worker threads, which do not come here.
    void Add(std::string text);
    // Counts what `other`, a collector nested in this one's time, collected.
    void Take(const GdalErrors& other);

private:
    static void CPL_STDCALL Collect(CPLErr level, CPLErrorNum, const char* message);
    void Keep(std::string text);

    ThreadOption noDirectoryListing_{"GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR"};
    ThreadOption noAuxiliaryFiles_{"GDAL_PAM_ENABLED", "NO"};
    ThreadOption noPython_{"GDAL_VRT_ENABLE_PYTHON", "NO"};
    std::vector<std::string> kept_;
    int failures_ = 0;
    bool strict_ = false;
};

// Lowers GDAL's block cache to at most `bytes` while it lives; it is never
// raised. Nested and concurrent caps restore the first value once all ended.
class GdalCacheCap {
public:
    explicit GdalCacheCap(int64_t bytes);
    ~GdalCacheCap();
    GdalCacheCap(const GdalCacheCap&) = delete;
    GdalCacheCap& operator=(const GdalCacheCap&) = delete;
};

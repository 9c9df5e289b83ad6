#pragma once
// What keeps an input of GDAL's to itself, internal to the GDAL module.
//
// A file is held open by its descriptor and handed to GDAL as
// /proc/self/fd/N: that name leads to this very file whatever is renamed or
// swapped meanwhile, and what GDAL looks for beside it (NAME.ovr, NAME.msk,
// NAME.wld, NAME.aux.xml) would lie in /proc/self/fd, where no such file can
// be. While a FileGate lives on a thread, GDAL's file systems there (the disk
// and the network) open, find and list nothing but the names it was given,
// and GDAL fetches no URL: a name a file holds (an ERDAS image's
// spill file, "../../etc/passwd", another descriptor of the process) reaches
// nothing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdal_priv.h>

#include "raster/gdal/Mosaic.h"

class GdalErrors;

class HeldFile {
public:
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The regular file at `path` held open read-only; none, with the reason in
    // `why`, when it cannot be opened or is not a regular file (nothing blocks
    // on a pipe or a device).
    static std::unique_ptr<HeldFile> Open(const std::string& path, std::string* why);

    // The name GDAL is given.
    const std::string& Name() const { return name_; }
    int Descriptor() const { return fd_; }
    int64_t Size() const { return size_; }

private:
    HeldFile(int fd, int64_t size, std::string path);

    int fd_;
    int64_t size_;
    std::string name_;
};

// `text` (GDAL's words) with each held file's name replaced by the path it
// was opened at, so that a message names the file the user gave.
std::string ShownNames(std::string text);

class FileGate {
public:
    // Only `names` can be opened or found on this thread while the gate lives;
    // gates nest, the innermost holding.
    explicit FileGate(std::vector<std::string> names);
    ~FileGate();
    FileGate(const FileGate&) = delete;
    FileGate& operator=(const FileGate&) = delete;

private:
    std::vector<std::string> names_;
    const std::vector<std::string>* outer_;
};

// Puts the gates on every file system GDAL has; once, before any file is opened.
void InstallFileGates();

// An input GDAL opened from files held open, with them.
struct ConfinedDataset {
    std::vector<std::unique_ptr<HeldFile>> Files;  // the image; for a mosaic the mosaic, then its sources
    std::optional<CheckedMosaic> Mosaic;           // a mosaic's XML, naming the held sources
    GDALDatasetUniquePtr Data;                     // closed before the files

    // What GDAL may open for it: the files' names.
    std::vector<std::string> Names() const;
};

// Opens `path` read-only as a raster of the formats an input may be in, or,
// when `allowMosaic`, as a VRT mosaic once every source was checked; each
// source is opened on this thread before any pixel is read. Only a regular
// file is opened, under its absolute name with the links followed, so that
// nothing blocks on a pipe or a device and no name is taken for one of GDAL's
// own ("MEM:::...", "/vsi..."). False, with the reason in `why`, when refused.
bool OpenInput(const std::string& path, bool allowMosaic, GdalErrors& errors, ConfinedDataset& d, std::string* why);

// `d`'s dataset opened afresh from the files it holds: no name is looked up again.
bool ReopenInput(ConfinedDataset& d, const GdalErrors& errors, std::string* why);

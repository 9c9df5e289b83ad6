#pragma once
// The GDAL module's entry points. GDAL and the hundred libraries it loads are
// needed only for the formats it reads and writes, so they live in a module of
// their own, densimap-gdal.so beside the core library, loaded the first time a
// foreign raster is opened or written: a raw or bitmap job, and a program that
// only says its version, start without them. The module and the core are built
// together; kGdalEntriesVersion tells a module of another build.

#include <cstdint>
#include <memory>
#include <string>

#include "raster/ForeignRaster.h"

struct StripOutput;
class StripWriter;

inline constexpr int kGdalEntriesVersion = 2;
inline constexpr const char* kGdalModuleFile = "densimap-gdal.so";
inline constexpr const char* kGdalEntriesSymbol = "densimap_gdal_entries";

// Every entry point once: its result, its name, its parameters, the arguments
// that forward them, and where the reason goes when the module cannot be
// loaded (`why`, or nullptr for a call that has no reason to give). The table
// below, the module's side (raster/gdal/GdalSide.h), its registration and the
// core's forwarding (raster/ForeignRaster.cpp) are made from this list; the
// declarations callers use, with their defaults, are in ForeignRaster.h and
// StripWriterBase.h.
#define DENSIMAP_GDAL_ENTRIES(X)                                                                                      \
    X(bool, ReadForeignHeader, (const std::string& path, ForeignHeader& header, std::string* why, bool allowMosaic),  \
      (path, header, why, allowMosaic), why)                                                                          \
    X(Raster, ReadForeignRaster,                                                                                      \
      (const std::string& path, int32_t band, GeoReference& place, std::string* why, bool allowMosaic),               \
      (path, band, place, why, allowMosaic), why)                                                                     \
    X(std::unique_ptr<ForeignLines>, OpenForeignLines, (const std::string& path, std::string* why, bool allowMosaic), \
      (path, why, allowMosaic), why)                                                                                  \
    X(void, LimitBlockCache, (int64_t bytes), (bytes), nullptr)                                                       \
    X(bool, WriteGeoTiff,                                                                                             \
      (const std::string& path, const Raster& raster, const GeoReference& place, const Palette* palette,              \
       std::string* why),                                                                                             \
      (path, raster, place, palette, why), why)                                                                       \
    X(bool, WritePng, (const std::string& path, const Raster& raster, const Palette* palette, std::string* why),      \
      (path, raster, palette, why), why)                                                                              \
    X(std::string, ReferenceSystemName, (const std::string& wkt), (wkt), nullptr)                                     \
    /* A strip writer of a GeoTIFF; `compression` is GDAL's name of it. */                                            \
    X(std::unique_ptr<StripWriter>, OpenTiffWriter,                                                                   \
      (const StripOutput& output, const std::string& compression, std::string* why), (output, compression, why), why)

struct GdalEntries {
    int Version;  // kGdalEntriesVersion of the module's build
    size_t Size;  // sizeof(GdalEntries) there
#define DENSIMAP_GDAL_ENTRY_FIELD(Result, Name, Parameters, Arguments, Why) Result(*Name) Parameters;
    DENSIMAP_GDAL_ENTRIES(DENSIMAP_GDAL_ENTRY_FIELD)
#undef DENSIMAP_GDAL_ENTRY_FIELD
};

// The module's entry points; none, with the reason in `why`, when it cannot be
// loaded. Loaded once per process and kept.
const GdalEntries* GdalModuleEntries(std::string* why);

// Defined by the module (and by a program linking its sources, as the fuzz
// targets do, in which case nothing is loaded).
extern "C" const GdalEntries* densimap_gdal_entries();

#pragma once
// A VRT mosaic (GDAL's dataset XML joining tiles) checked before GDAL sees it:
// a plain mosaic of files is kept, anything that could make GDAL reach past
// the files it names (another dataset XML, a device, a pipe, a /vsi path, a
// connection string, a URL, pixel functions, warping, raw bytes) is refused.
// Internal to the GDAL module.

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The name GDAL is to open the file a mosaic names by (an absolute path with
// its links followed, a regular file) when it is a raster this program opens;
// none, with the reason in `why`, if not.
using MosaicSourceCheck = std::function<std::optional<std::string>(const std::string& path, std::string* why)>;

// A pixel of band `Band` (from 1) that a source covers, in the mosaic's grid.
struct MosaicSourcePixel {
    int Band = 1;
    double Column = 0;
    double Line = 0;
};

struct CheckedMosaic {
    std::string Text;  // the dataset XML, each source the name its check gave
    int Columns = 0;
    int Lines = 0;
    std::vector<MosaicSourcePixel> Sources;  // one per source
};

// The mosaic `text`, read from a file in `folder`, rewritten with each source
// as the name its check gave, so that GDAL opens exactly the files checked;
// none, with the reason in `why` naming the source, when any element or
// source is refused.
std::optional<CheckedMosaic> ConfinedMosaic(const std::string& text, const std::string& folder,
                                            const MosaicSourceCheck& check, std::string* why);

// `path` absolute, with every link followed; empty when it does not lead to a file.
std::string CanonicalPath(const std::string& path);

// Whether `name` is one of GDAL's special names rather than a file's path:
// "/vsi..." file systems, connection strings such as "MEM:::..." or
// "NETCDF:...", and URLs.
bool IsGdalSpecialName(const std::string& name);

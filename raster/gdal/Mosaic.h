#pragma once
// A VRT mosaic (GDAL's dataset XML joining tiles) checked before GDAL sees it:
// a plain mosaic of files is kept, anything that could make GDAL reach past
// the files it names (another dataset XML, a device, a pipe, a /vsi path, a
// connection string, a URL, pixel functions, warping, raw bytes) is refused.
// Internal to the GDAL module.

#include <functional>
#include <optional>
#include <string>

// Whether the file a mosaic names (an absolute path with its links followed,
// a regular file) is a raster this program opens; the reason in `why` if not.
using MosaicSourceCheck = std::function<bool(const std::string& path, std::string* why)>;

// Whether the start of a file, `text`, names a VRT dataset, as GDAL tells one.
bool LooksLikeMosaic(const std::string& text);

// The mosaic `text`, read from a file in `folder`, rewritten with each source
// as the absolute path that was checked, so that GDAL opens exactly those
// files; none, with the reason in `why` naming the source, when any element or
// source is refused.
std::optional<std::string> ConfinedMosaic(const std::string& text, const std::string& folder,
                                          const MosaicSourceCheck& check, std::string* why);

// `path` absolute, with every link followed; empty when it does not lead to a file.
std::string CanonicalPath(const std::string& path);

// Whether `name` is one of GDAL's special names rather than a file's path:
// "/vsi..." file systems, connection strings such as "MEM:::..." or
// "NETCDF:...", and URLs.
bool IsGdalSpecialName(const std::string& name);

#pragma once
// Rasters in the formats GDAL reads (GeoTIFF, PNG, PGM, JPEG and the rest),
// with what the file says of their place on the ground, and the GeoTIFF and
// PNG writers. Raw and bitmap files keep their own readers and writers.
// Nothing here throws: every failure comes back with its reason in `why`,
// and GDAL's own messages go into that reason instead of standard error.
// GDAL itself is loaded on the first call that needs it (raster/GdalEntries.h);
// when it cannot be, that call fails with the reason.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "raster/GeoReference.h"
#include "raster/Palette.h"
#include "raster/Raster.h"
#include "raster/SampleType.h"

// One band, as the file's header describes it.
struct ForeignBand {
    std::string TypeName;        // GDAL's name: "Byte", "UInt16", "Float32", "CInt16"; "Int8" for signed bytes
    std::string TypeWords;       // "8-bit unsigned integers", "32-bit floating point", ...
    bool EightBit = false;       // unsigned 8-bit samples: the kind every analysis takes
    bool SixteenBit = false;     // UInt16 or Int16 samples, which the batch tool's density takes too
    std::string Colour;          // GDAL's colour interpretation: "Gray", "Palette", "Red", "Undefined", ...
    int32_t PaletteEntries = 0;  // 0 when the band has no palette
    int32_t BlockColumns = 0;    // the blocks (tiles or strips) GDAL decodes at once
    int32_t BlockLines = 0;
    std::optional<double> NoData;
};

struct ForeignHeader {
    std::string Driver;      // GDAL's short name of the format: "GTiff", "PNG", ...
    std::string DriverName;  // its long name: "GeoTIFF", "Portable Network Graphics", ...
    int32_t Lines = 0;
    int32_t Columns = 0;
    std::vector<ForeignBand> Bands;
    std::optional<GeoTransform> Transform;
    std::string ReferenceSystem;  // WKT
    LengthUnit Unit;              // of the reference system
    // What reading the file holds in memory for as long as it is open, beside
    // its blocks: the index of its strips or tiles (libtiff's tables, an
    // ERDAS image's block list), read whole. A GeoTIFF of one strip per line
    // holds 16 bytes a line in each band.
    int64_t IndexBytes = 0;
};

// Inputs are confined to themselves: only a regular file of the formats the
// open dialog lists (GeoTIFF, PNG, PGM/PNM, JPEG, GIF, JPEG 2000, BMP, ERDAS
// Imagine) is opened, read-only, with no file beside it, no other file it
// names and no network. Dataset XMLs, web services, GDAL's special names
// ("MEM:::...", "/vsi...") and the like are refused. A VRT mosaic is opened
// only when `allowMosaic`, once every source it names was found to be a
// regular file of those formats; otherwise it is refused with this reason.
inline constexpr const char* kMosaicNotAllowed =
    "not a raster format this program opens: the file is a VRT mosaic (a dataset XML naming other files), "
    "which is opened only on request";

// The header alone (size, bands, their types, georeferencing): no pixel is read.
// False when GDAL cannot open the file as a raster, with the reason in `why`.
bool ReadForeignHeader(const std::string& path, ForeignHeader& header, std::string* why = nullptr,
                       bool allowMosaic = false);

// Whether band `band` (from 1; 0 for the image's only band) of an image with
// this header can be analysed; false with the reason. `anySize` lifts the
// kMaxImageSamples cap, for a reader that never holds the whole image;
// `sixteenBit` takes UInt16 and Int16 bands too.
bool BandAnalysable(const ForeignHeader& header, int32_t band, std::string* why, bool anySize = false,
                    bool sixteenBit = false);

// Whether blocks of `blockLines` x `blockColumns` are no larger than an image
// of `lines` x `columns` could need; false with the reason (a damaged header).
bool BlockSizeSound(int32_t lines, int32_t columns, int32_t blockLines, int32_t blockColumns, std::string* why);

// The bands (from 1) that can be analysed, in order.
std::vector<int32_t> AnalysableBands(const ForeignHeader& header, bool sixteenBit = false);

// The samples a band is analysed as: UInt8, or UInt16 and Int16 for 16-bit bands.
SampleType SamplesOf(const ForeignBand& band);

// Where band `band` (from 1; 0 for the only band) of an image with this header
// lies: the image's georeferencing and the band's NoData value. The band must
// be one of the header's.
GeoReference PlaceOf(const ForeignHeader& header, int32_t band);

// Reads band `band` (from 1; 0 for the image's only band) into a raster, top
// line first; a paletted band gives its indices. `place` receives the image's
// georeferencing and the band's NoData value. No raster when the file or the
// band is refused, or when GDAL reports any error or warning while it decodes
// the pixels (a cut or damaged file, on whichever thread); `why` then says why.
Raster ReadForeignRaster(const std::string& path, int32_t band, GeoReference& place, std::string* why = nullptr,
                         bool allowMosaic = false);

// A raster opened once, as ReadForeignRaster opens it, and read by lines, never
// whole. GDAL's block cache is kept to a few tens of MB unless GDAL_CACHEMAX is
// set or LimitBlockCache was called: the reader's strips are the cache. One thread at a time may use it.
class ForeignLines {
public:
    ForeignLines() = default;
    virtual ~ForeignLines() = default;
    ForeignLines(const ForeignLines&) = delete;
    ForeignLines& operator=(const ForeignLines&) = delete;

    virtual const ForeignHeader& Header() const = 0;
    // Reads lines [first, first + count) of band `band` (from 1; 0 for the
    // only band) into `out`, count x Header().Columns samples of `samples`
    // (in the machine's byte order), top line first, decoding on every core.
    // False, with the reason in `why`, as for ReadForeignRaster: any error or
    // warning GDAL reports meanwhile, on whichever thread, fails the read.
    virtual bool Read(int32_t band, int32_t first, int32_t count, uint8_t* out, std::string* why = nullptr,
                      SampleType samples = SampleType::UInt8) = 0;
};

// Sets GDAL's block cache, shared by every ForeignLines of the process, to
// `bytes` (what a memory budget leaves it), in place of the few tens of MB.
void LimitBlockCache(int64_t bytes);

// Opens `path` as ReadForeignRaster does, reading no pixel; null, with the
// reason in `why`, when the file is refused. The band is chosen when read.
std::unique_ptr<ForeignLines> OpenForeignLines(const std::string& path, std::string* why = nullptr,
                                               bool allowMosaic = false);

// Writes every sample of `raster` as a tiled, DEFLATE-compressed GeoTIFF with
// the transform, reference system and NoData value of `place` that are set, and
// `palette` (all 256 entries) when given. An existing file at `path` is replaced
// only by a complete one. False, with the reason in `why`, on any failure.
bool WriteGeoTiff(const std::string& path, const Raster& raster, const GeoReference& place, const Palette* palette,
                  std::string* why = nullptr);

// As WriteGeoTiff, an 8-bit PNG: gray, or paletted when `palette` is given.
bool WritePng(const std::string& path, const Raster& raster, const Palette* palette, std::string* why = nullptr);

// A reference system's name with its authority code when it has one,
// "WGS 84 / UTM zone 33N (EPSG:32633)"; empty when the WKT cannot be read.
std::string ReferenceSystemName(const std::string& wkt);

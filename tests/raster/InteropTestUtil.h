#pragma once
// Helpers for the interoperability tests: the third-party tools, a shell, and
// Pillow's reading of an image.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/raster/FileTestUtil.h"

inline const char* const kConvert = "/usr/bin/convert";
inline const char* const kPython = "/usr/bin/python3";

inline bool ToolsPresent(std::string& missing)
{
    if (access(kConvert, X_OK) != 0)
        missing = "ImageMagick's /usr/bin/convert is missing: install the Debian package imagemagick";
    else if (std::system((std::string(kPython) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        missing = "Pillow for /usr/bin/python3 is missing: install the Debian package python3-pil";
    else
        return true;
    return false;
}

// Fails the test when `present(missing)` finds a tool missing.
#define REQUIRE_PRESENT(present)                                \
    do {                                                        \
        std::string missing;                                    \
        if (!present(missing))                                  \
            FAIL() << missing << " (scripts/test installs it)"; \
    } while (0)
#define REQUIRE_TOOLS() REQUIRE_PRESENT(ToolsPresent)

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// Pillow's reading of an image: the pixel bytes (indices for a palette image,
// gray values, or R,G,B), top line first, and its mode and palette.
struct PillowView {
    std::string mode;
    Bytes pixels;
    Bytes palette;  // R,G,B per entry, palette images only
};

inline PillowView Pillow(const TempDir& dir, const std::string& image)
{
    const std::string script = dir.File("pil.py");
    WriteFile(script,
              std::string("import sys\n"
                          "from PIL import Image\n"
                          "im = Image.open(sys.argv[1])\n"
                          "open(sys.argv[2], 'w').write(im.mode)\n"
                          "open(sys.argv[3], 'wb').write(im.tobytes())\n"
                          "open(sys.argv[4], 'wb').write(bytes(im.getpalette() or []) if im.mode == 'P' else b'')\n"));
    PillowView v;
    const std::string mode = dir.File("pil.mode"), pixels = dir.File("pil.pixels"), palette = dir.File("pil.palette");
    EXPECT_EQ(Shell(std::string(kPython) + " " + script + " " + image + " " + mode + " " + pixels + " " + palette), 0);
    const Bytes m = ReadFile(mode);
    v.mode.assign(m.begin(), m.end());
    v.pixels = ReadFile(pixels);
    v.palette = ReadFile(palette);
    return v;
}

inline const char* const kGdalTranslate = "/usr/bin/gdal_translate";
inline const char* const kGdalInfo = "/usr/bin/gdalinfo";

inline bool GdalToolsPresent(std::string& missing)
{
    if (access(kGdalTranslate, X_OK) != 0 || access(kGdalInfo, X_OK) != 0)
        missing = "GDAL's gdal_translate and gdalinfo are missing: install the Debian package gdal-bin";
    else if (std::system((std::string(kPython) + " -c 'from osgeo import gdal' 2>/dev/null").c_str()) != 0)
        missing = "GDAL's Python bindings for /usr/bin/python3 are missing: install the Debian package python3-gdal";
    else
        return ToolsPresent(missing);
    return false;
}

#define REQUIRE_GDAL_TOOLS() REQUIRE_PRESENT(GdalToolsPresent)

// Runs `script` with /usr/bin/python3 and `args` (quoted for the shell);
// what it prints on standard output.
inline std::string PythonOutput(const TempDir& dir, const std::string& script, const std::string& args)
{
    const std::string file = dir.File("script.py"), out = dir.File("script.out");
    WriteFile(file, script);
    EXPECT_EQ(Shell(std::string(kPython) + " " + file + " " + args + " >" + out), 0) << script;
    const Bytes text = ReadFile(out);
    return std::string(text.begin(), text.end());
}

// KnownSamples(23, 41) as a GeoTIFF made by GDAL's Python bindings: tiles of
// 16 x 16, DEFLATE, WGS 84 / UTM zone 33N, the geotransform
// 440720.5 60.25 0 3751320 0 -60.25, NoData 3.
inline void MakePythonGeoTiff(const TempDir& dir, const std::string& path)
{
    PythonOutput(dir,
                 "import sys\n"
                 "import numpy as np\n"
                 "from osgeo import gdal, osr\n"
                 "gdal.UseExceptions()\n"
                 "i, j = np.mgrid[0:23, 0:41]\n"
                 "a = ((37 * i + 11 * j + i * j) % 256).astype(np.uint8)\n"
                 "ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 41, 23, 1, gdal.GDT_Byte,\n"
                 "    ['TILED=YES', 'BLOCKXSIZE=16', 'BLOCKYSIZE=16', 'COMPRESS=DEFLATE'])\n"
                 "ds.SetGeoTransform([440720.5, 60.25, 0.0, 3751320.0, 0.0, -60.25])\n"
                 "srs = osr.SpatialReference()\n"
                 "srs.ImportFromEPSG(32633)\n"
                 "ds.SetProjection(srs.ExportToWkt())\n"
                 "ds.GetRasterBand(1).SetNoDataValue(3)\n"
                 "ds.GetRasterBand(1).WriteArray(a)\n"
                 "ds = None\n",
                 "'" + path + "'");
}

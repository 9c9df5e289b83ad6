// densimap-cli density between third parties: GeoTIFFs made by GDAL's Python
// bindings and by gdal_translate give the density of the same array as .raw;
// the GeoTIFF written has the input's grid as gdalinfo describes it and the
// pixels Pillow reads; the PNG outputs read in Pillow with their palette.

#include "tests/cli/CliTestSupport.h"

#include <map>
#include <sstream>

#include "tests/raster/ForeignTestUtil.h"
#include "tests/raster/InteropTestUtil.h"

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Line i, column j holds (37 i + 11 j + i j) mod 256: 23 lines of 41 columns.
Bytes Known()
{
    Bytes b;
    for (int i = 0; i < 23; ++i)
        for (int j = 0; j < 41; ++j)
            b.push_back(static_cast<uint8_t>((37 * i + 11 * j + i * j) % 256));
    return b;
}

// What gdalinfo -json says of each file named, as "N key value" lines, N the
// file's place among the arguments from 0: its size, geotransform (Python's
// repr of each number, which reads back to the same double), reference
// system's WKT, and its band's NoData, type and compression.
const char* const kDescribe =
    "import json, subprocess, sys\n"
    "for n, path in enumerate(sys.argv[1:]):\n"
    "    info = json.loads(subprocess.run(['/usr/bin/gdalinfo', '-json', path], check=True,\n"
    "                                     capture_output=True, text=True).stdout)\n"
    "    band = info['bands'][0]\n"
    "    print(n, 'size', *info['size'])\n"
    "    print(n, 'transform', *[repr(c) for c in info['geoTransform']])\n"
    "    print(n, 'wkt', info['coordinateSystem']['wkt'].replace('\\n', ' '))\n"
    "    print(n, 'nodata', band.get('noDataValue', 'none'))\n"
    "    print(n, 'type', band['type'])\n"
    "    print(n, 'compression', info['metadata']['IMAGE_STRUCTURE'].get('COMPRESSION', 'none'))\n";

// "N key value" lines into a map from "N key" to the value.
std::map<std::string, std::string> Fields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ', line.find(' ') + 1);
        fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return fields;
}

const char* const kOptions = " --min 60 --max 180 --circle 3";

}  // namespace

TEST_F(Cli, ThirdPartyGeoTiffsRoundTripOnTheirGrid)
{
    REQUIRE_GDAL_TOOLS();
    TempDir scratch;
    const Bytes known = Known();
    WriteAll(dir_ / "in.raw", std::string(known.begin(), known.end()));
    WriteAll(dir_ / "in.txt", "23\n41\n");
    ASSERT_EQ(Exec(std::string("density in.raw reference.raw") + kOptions).status, 0);
    const std::string expected = ReadAll(dir_ / "reference.raw");

    // With the Python bindings, from an array, in tiles of 16 x 16, in UTM.
    PythonOutput(scratch,
                 "import sys\n"
                 "import numpy as np\n"
                 "from osgeo import gdal, osr\n"
                 "gdal.UseExceptions()\n"
                 "i, j = np.mgrid[0:23, 0:41]\n"
                 "a = ((37 * i + 11 * j + i * j) % 256).astype(np.uint8)\n"
                 "ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 41, 23, 1, gdal.GDT_Byte,\n"
                 "    ['TILED=YES', 'BLOCKXSIZE=16', 'BLOCKYSIZE=16', 'COMPRESS=LZW'])\n"
                 "ds.SetGeoTransform([440720.5, 60.25, 0.0, 3751320.0, 0.0, -60.25])\n"
                 "srs = osr.SpatialReference()\n"
                 "srs.ImportFromEPSG(32633)\n"
                 "ds.SetProjection(srs.ExportToWkt())\n"
                 "ds.GetRasterBand(1).SetNoDataValue(3)\n"
                 "ds.GetRasterBand(1).WriteArray(a)\n"
                 "ds = None\n",
                 Quoted((dir_ / "python.tif").string()));
    // With gdal_translate, from a PGM, placed by its corners in Lambert-93.
    WriteFile((dir_ / "in.pgm").string(), Pgm(41, 23, Known()));
    ASSERT_EQ(Shell("cd " + Quoted(dir_.string()) + " && " + kGdalTranslate +
                    " -q -of GTiff -a_srs EPSG:2154 -a_ullr 700000 6600230 700410 6600000 -a_nodata 255 in.pgm "
                    "translated.tif"),
              0);

    for (const std::string input : {"python.tif", "translated.tif"}) {
        SCOPED_TRACE(input);
        Outcome r = Exec("density " + input + " out.raw" + kOptions);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(dir_ / "out.raw"), expected);

        r = Exec("density " + input + " out.tif" + kOptions);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string in = (dir_ / input).string(), out = (dir_ / "out.tif").string();
        auto f = Fields(PythonOutput(scratch, kDescribe, Quoted(in) + " " + Quoted(out)));
        EXPECT_EQ(f["1 size"], "41 23");
        EXPECT_EQ(f["1 transform"], f["0 transform"]);
        EXPECT_NE(f["0 wkt"].find("PROJCRS["), std::string::npos) << f["0 wkt"];
        EXPECT_EQ(f["1 wkt"], f["0 wkt"]);
        // The NoData of the input's gray values is not the result's.
        EXPECT_NE(f["0 nodata"], "none");
        EXPECT_EQ(f["1 nodata"], "none");
        EXPECT_EQ(f["1 type"], "Byte");
        EXPECT_EQ(f["1 compression"], "DEFLATE");

        const PillowView pil = Pillow(scratch, out);
        EXPECT_EQ(pil.mode, "L");
        EXPECT_EQ(std::string(pil.pixels.begin(), pil.pixels.end()), expected);
    }
}

TEST_F(Cli, PngOutputsReadInPillowGrayOrPaletted)
{
    REQUIRE_GDAL_TOOLS();
    TempDir scratch;
    const Bytes known = Known();
    WriteAll(dir_ / "in.raw", std::string(known.begin(), known.end()));
    WriteAll(dir_ / "in.txt", "23\n41\n");
    ASSERT_EQ(Exec(std::string("density in.raw reference.raw") + kOptions).status, 0);
    const std::string expected = ReadAll(dir_ / "reference.raw");
    for (const std::string more : {"", " --palette 5 --smooth"}) {
        SCOPED_TRACE(more);
        ASSERT_EQ(Exec("density in.raw out.png" + std::string(kOptions) + more).status, 0);
        ASSERT_EQ(Exec("density in.raw out.bmp" + std::string(kOptions) + more).status, 0);
        const PillowView pil = Pillow(scratch, (dir_ / "out.png").string());
        EXPECT_EQ(pil.mode, more.empty() ? "L" : "P");
        EXPECT_EQ(std::string(pil.pixels.begin(), pil.pixels.end()), expected);
        if (more.empty())
            continue;
        // The colours of the bitmap written by the same run, entry e blue, green, red, 0 there.
        const std::string bmp = ReadAll(dir_ / "out.bmp");
        ASSERT_EQ(pil.palette.size(), 768u);
        for (size_t e = 0; e < 256; ++e)
            for (size_t k = 0; k < 3; ++k)
                ASSERT_EQ(pil.palette[3 * e + k], static_cast<uint8_t>(bmp[54 + 4 * e + 2 - k])) << e;
    }
}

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

class CliInterop : public Cli {
protected:
    // KnownSamples(23, 41) as in.raw with its descriptor, and its density: what
    // every other file of the same array must give.
    std::string Reference()
    {
        const Bytes known = KnownSamples(23, 41);
        WriteAll(dir_ / "in.raw", std::string(known.begin(), known.end()));
        WriteAll(dir_ / "in.txt", "23\n41\n");
        const Outcome r = Exec(std::string("density in.raw reference.raw") + kOptions);
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadAll(dir_ / "reference.raw");
    }
};

}  // namespace

TEST_F(CliInterop, ThirdPartyGeoTiffsRoundTripOnTheirGrid)
{
    REQUIRE_GDAL_TOOLS();
    TempDir scratch;
    const std::string expected = Reference();

    // With the Python bindings, from an array, in UTM.
    MakePythonGeoTiff(scratch, (dir_ / "python.tif").string());
    // With gdal_translate, from a PGM, placed by its corners in Lambert-93.
    WriteFile((dir_ / "in.pgm").string(), Pgm(41, 23, KnownSamples(23, 41)));
    ASSERT_EQ(Shell("cd " + Quoted(dir_.string()) + " && " + kGdalTranslate +
                    " -q -of GTiff -a_srs EPSG:2154 -a_ullr 700000 6600230 700410 6600000 -a_nodata 255 in.pgm "
                    "translated.tif"),
              0);

    // Their NoData is counted as a gray value here: the grids are what is tried.
    for (const std::string input : {"python.tif", "translated.tif"}) {
        SCOPED_TRACE(input);
        Outcome r = Exec("density " + input + " out.raw --nodata none" + kOptions);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(dir_ / "out.raw"), expected);

        r = Exec("density " + input + " out.tif --nodata none" + kOptions);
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

TEST_F(CliInterop, PngOutputsReadInPillowGrayOrPaletted)
{
    REQUIRE_GDAL_TOOLS();
    TempDir scratch;
    const std::string expected = Reference();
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

namespace {

// A land-cover-like map with a declared NoData sea in one corner, on a UTM grid.
Raster CoastMap(int32_t lines, int32_t columns)
{
    Raster map = AllocateRaster(columns, lines);
    std::mt19937 random(11);
    std::vector<uint8_t> patches(size_t{64} * 64);
    for (uint8_t& v : patches)
        v = static_cast<uint8_t>(30 + random() % 220);
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns; ++j)
            map[i][j] = i < lines / 3 && j < columns / 4 ? 0 : patches[size_t(i / 9 % 64) * 64 + size_t(j / 7 % 64)];
    return map;
}

}  // namespace

// Parts computed apart with --region, joined by gdalbuildvrt and translated,
// are exactly the whole result, grid and NoData included: the recipe for a
// job array. Uneven parts, one a single line, and windows that cross them all.
TEST_F(CliInterop, RegionsJoinedByGdalAreTheWholeResult)
{
    REQUIRE_GDAL_TOOLS();
    const int32_t lines = 157, columns = 203;
    const GeoTransform grid = {440720.5, 30.0, 0.0, 3751320.0, 0.0, -30.0};
    ASSERT_TRUE(WriteGeoTiff((dir_ / "coast.tif").string(), CoastMap(lines, columns), {grid, EpsgWkt(32633), 0.0, {}},
                             nullptr));
    const std::vector<std::string> parts = {"0,0,70,120", "0,120,70,83", "70,0,1,203", "71,0,86,50", "71,50,86,153"};
    for (const char* window : {" --circle 12", " --square 30 --nodata none", " --circle 5 --edges zero"}) {
        SCOPED_TRACE(window);
        const std::string options = std::string(" --min 60 --max 140") + window;
        Outcome r = Exec("density coast.tif whole.tif" + options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string names;
        for (size_t k = 0; k < parts.size(); ++k) {
            const std::string name = "part" + std::to_string(k) + ".tif";
            r = Exec("density coast.tif " + name + options + " --region " + parts[k]);
            ASSERT_EQ(r.status, 0) << parts[k] << ": " << r.err;
            names += " " + name;
        }
        ASSERT_EQ(Shell("cd " + Quoted(dir_.string()) + " && gdalbuildvrt -q joined.vrt" + names + " && " +
                        kGdalTranslate + " -q joined.vrt joined.tif"),
                  0);
        const ReadBack whole = ReadForeign((dir_ / "whole.tif").string());
        const ReadBack joined = ReadForeign((dir_ / "joined.tif").string());
        ASSERT_TRUE(whole.raster && joined.raster) << whole.why << joined.why;
        EXPECT_EQ(RasterBytes(joined.raster), RasterBytes(whole.raster));
        EXPECT_EQ(joined.place.Transform, whole.place.Transform);
        EXPECT_EQ(joined.place.NoData, whole.place.NoData);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("part", 0) == 0 ||
                e.path().filename().string().rfind("joined", 0) == 0)
                fs::remove(e.path());
    }
    // A region must lie in the image.
    const Outcome r = Exec("density coast.tif out.tif --min 60 --max 140 --circle 3 --region 100,0,58,10");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("leaves the image of 157 lines and 203 columns"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.tif"));
}

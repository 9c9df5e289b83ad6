// Foreign rasters exchanged with third parties: GeoTIFFs made by GDAL's tools
// and Python bindings read with their array and grid; ours described by
// gdalinfo and read by Pillow; PNG, PGM and JPEG files written by ImageMagick
// read with the values it reports; its 16-bit and colour files refused.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "raster/ForeignRaster.h"
#include "tests/raster/ForeignTestUtil.h"
#include "tests/raster/InteropTestUtil.h"

namespace {

// Protects spaces and other special characters from the shell. A path that itself holds a single
// quote would end the quoting early, so none may be passed.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// "key words..." lines into a map of key to the rest of the line.
std::map<std::string, std::string> Fields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A line such as "size 257 300" gives the key "size" and the value "257 300". A line
        // without a space becomes a key with no value, and a repeated key keeps its last line.
        const size_t space = line.find(' ');
        fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return fields;
}

GeoTransform ParseTransform(const std::string& text)
{
    GeoTransform t{};
    std::istringstream in(text);
    // Reads as many words as the transform has numbers. If the text is too short, the missing ones
    // come out as 0, so the comparison made by the caller fails rather than this function.
    for (double& c : t) {
        std::string word;
        in >> word;
        c = std::strtod(word.c_str(), nullptr);  // Python's repr reads back to the same double
    }
    return t;
}

}  // namespace

TEST(ForeignInterop, GdalMadeGeoTiffsReadWithTheirArrayAndGrid)
{
    REQUIRE_GDAL_TOOLS();
    TempDir dir;
    // Neither size is a multiple of 16: 41 = 2 * 16 + 9 and 23 = 16 + 7, so the last tiles of each
    // row and column are only partly used. MakePythonGeoTiff is not told the size, so these
    // numbers must agree with what it writes.
    const int lines = 23, columns = 41;

    // With the Python bindings, from an array, in tiles of 16 x 16.
    const std::string python = dir.File("python.tif");
    MakePythonGeoTiff(dir, python);
    // With gdal_translate, from a PGM, placed by its corners.
    const std::string pgm = dir.File("in.pgm"), translated = dir.File("translated.tif");
    WriteFile(pgm, Pgm(columns, lines, KnownSamples(lines, columns)));
    // The corners give the grid expected below: (700410 - 700000) / 41 columns = 10 and (6600230 -
    // 6600000) / 23 lines = 10. LZW loses nothing, so the samples must come back exactly.
    ASSERT_EQ(
        Shell(std::string(kGdalTranslate) + " -q -of GTiff -a_srs EPSG:2154 -a_ullr 700000 6600230 700410 6600000 " +
              "-a_nodata 255 -co COMPRESS=LZW " + Quoted(pgm) + " " + Quoted(translated)),
        0);

    struct Case {
        std::string path;
        GeoTransform transform;
        std::string system;
        double noData;
    };
    // A transform lists the left edge, the pixel width, a rotation term, the top edge, a second
    // rotation term and the pixel height, which is negative because lines run from north to south.
    const std::vector<Case> table = {
        {python, {440720.5, 60.25, 0.0, 3751320.0, 0.0, -60.25}, "WGS 84 / UTM zone 33N (EPSG:32633)", 3},
        {translated, {700000, 10, 0, 6600230, 0, -10}, "RGF93 v1 / Lambert-93 (EPSG:2154)", 255},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.path);
        const ReadBack back = ReadForeign(c.path);
        ASSERT_TRUE(back.raster) << back.why;
        // The shape is checked apart from the samples, because RasterBytes gives one flat array:
        // 943 equal bytes would not show that lines and columns had been exchanged.
        EXPECT_EQ(back.raster.Lines(), lines);
        EXPECT_EQ(back.raster.Columns(), columns);
        EXPECT_EQ(RasterBytes(back.raster), KnownSamples(lines, columns));
        EXPECT_EQ(back.place.Transform, c.transform);
        EXPECT_EQ(ReferenceSystemName(back.place.ReferenceSystem), c.system);
        EXPECT_EQ(back.place.NoData, c.noData);
    }
}

TEST(ForeignInterop, OurGeoTiffsAreWhatGdalinfoAndPillowSee)
{
    REQUIRE_GDAL_TOOLS();
    TempDir dir;
    // Both sizes go just past a block of 256: 257 columns leave a single one for the second block,
    // and 300 lines leave 44. Padding at the edges is thus tested in both directions.
    const int lines = 300, columns = 257;
    // Mind the order: AllocateRaster takes the columns first, KnownSamples the lines.
    Raster r = AllocateRaster(columns, lines);
    const Bytes known = KnownSamples(lines, columns);
    std::copy(known.begin(), known.end(), r.Data());
    const ColorTable table = DistinctColours();
    const Palette colours = PaletteOf(table);
    // gdalinfo's description, as "key value" lines.
    const std::string describe =
        "import json, sys\n"
        "from osgeo import osr\n"
        "info = json.load(open(sys.argv[1]))\n"
        "band = info['bands'][0]\n"
        "print('size', *info['size'])\n"
        "print('transform', *[repr(c) for c in info['geoTransform']])\n"
        "srs = osr.SpatialReference()\n"
        "srs.ImportFromWkt(info['coordinateSystem']['wkt'])\n"
        "utm = osr.SpatialReference()\n"
        "utm.ImportFromEPSG(32633)\n"
        "print('same-system', srs.IsSame(utm))\n"
        "print('block', *band['block'])\n"
        "print('compression', info['metadata']['IMAGE_STRUCTURE']['COMPRESSION'])\n"
        "print('type', band['type'])\n"
        "print('nodata', band.get('noDataValue', 'none'))\n"
        "print('colours', len(band['colorTable']['entries']) if 'colorTable' in band else 0)\n";
    struct Case {
        const char* name;
        std::optional<double> noData;
        // Tells only whether the case has a palette, and holds the colours to compare with; the
        // writer is given `colours`, made from the same table. Null means a grey image.
        const ColorTable* palette;
    };
    // Both cases write to the same names, so the second replaces the first. The expected "none"
    // for its NoData also shows that nothing of the first file is left.
    for (const Case& c : {Case{"gray with NoData", 0.0, nullptr}, Case{"paletted", std::nullopt, &table}}) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File("ours.tif"), json = dir.File("ours.json");
        const GeoReference place{
            GeoTransform{440720.5, 60.25, 0.0, 3751320.0, 0.0, -60.25}, EpsgWkt(32633), c.noData, {}};
        std::string why;
        ASSERT_TRUE(WriteGeoTiff(out, r, place, c.palette ? &colours : nullptr, &why)) << why;
        ASSERT_EQ(Shell(std::string(kGdalInfo) + " -json " + Quoted(out) + " >" + Quoted(json)), 0);
        // The script prints the transform with repr, so no digit is lost on the way through text,
        // and compares reference systems with IsSame, because two WKT texts may differ and still
        // mean the same system.
        auto fields = Fields(PythonOutput(dir, describe, Quoted(json)));
        EXPECT_EQ(fields["size"], "257 300");
        EXPECT_EQ(ParseTransform(fields["transform"]), *place.Transform) << fields["transform"];
        EXPECT_EQ(fields["same-system"], "1");
        EXPECT_EQ(fields["block"], "256 256");
        EXPECT_EQ(fields["compression"], "DEFLATE");
        EXPECT_EQ(fields["type"], "Byte");
        EXPECT_EQ(fields["nodata"], c.noData ? "0.0" : "none");
        EXPECT_EQ(fields["colours"], c.palette ? "256" : "0");

        const PillowView pil = Pillow(dir, out);
        // Pillow calls an 8-bit image with a palette "P" and a grey one "L". In both modes its
        // pixels are the stored bytes, so one array of known samples serves for both cases.
        EXPECT_EQ(pil.mode, c.palette ? "P" : "L");
        EXPECT_EQ(pil.pixels, known);
        if (c.palette) {
            // 256 entries of three bytes make 768; entry 10, for example, is at 30, 31 and 32. The
            // size is asserted first so that the loop cannot read past the end.
            ASSERT_GE(pil.palette.size(), 768u);
            for (size_t e = 0; e < 256; ++e) {
                EXPECT_EQ(pil.palette[3 * e], table.Cells[e].Red) << e;
                EXPECT_EQ(pil.palette[3 * e + 1], table.Cells[e].Green) << e;
                EXPECT_EQ(pil.palette[3 * e + 2], table.Cells[e].Blue) << e;
            }
        }
    }
}

TEST(ForeignInterop, ImageMagickFilesReadWithTheValuesItReports)
{
    REQUIRE_GDAL_TOOLS();
    TempDir dir;
    // These must agree with the -size 16x8 in the commands, which gives the columns first.
    const int lines = 8, columns = 16;
    const std::string raw = dir.File("in.gray");
    WriteFile(raw, KnownSamples(lines, columns));
    // A raw grey file has no header, so convert must be told its size and depth before the name.
    // The text ends in a space because the table adds either more options or the output name.
    const std::string gray = std::string(kConvert) + " -size 16x8 -depth 8 gray:" + Quoted(raw) + " ";
    struct Case {
        std::string file;
        std::string make;
        std::string colour;  // GDAL's colour interpretation of the band
    };
    // The output name is joined directly to each command. An ending such as "PNG:" fixes the
    // format and must touch the name, while the others end in a space and let the extension
    // decide.
    const std::vector<Case> table = {
        {"gray.png", gray + "-define png:color-type=0 -define png:bit-depth=8 PNG:", "Gray"},
        {"gray.pgm", gray, "Gray"},
        {"gray.jpg", gray + "-quality 85 ", "Gray"},
        {"palette.png", std::string(kConvert) + " -size 16x8 gradient:red-blue -colors 16 PNG8:", "Palette"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.file);
        const std::string file = dir.File(c.file);
        ASSERT_EQ(Shell(c.make + Quoted(file)), 0);
        ForeignHeader h;
        std::string why;
        ASSERT_TRUE(ReadForeignHeader(file, h, &why)) << why;
        ASSERT_EQ(h.Bands.size(), 1u);
        EXPECT_EQ(h.Bands[0].Colour, c.colour);
        const ReadBack back = ReadForeign(file);
        ASSERT_TRUE(back.raster) << back.why;
        ASSERT_EQ(back.raster.Lines(), lines);
        ASSERT_EQ(back.raster.Columns(), columns);
        if (c.colour == "Gray") {
            // The expected values are those convert decodes from the file, not KnownSamples: the
            // JPEG is lossy and does not give its input back.
            const std::string reported = dir.File("reported.gray");
            ASSERT_EQ(Shell(std::string(kConvert) + " " + Quoted(file) + " -depth 8 gray:" + Quoted(reported)), 0);
            EXPECT_EQ(RasterBytes(back.raster), ReadFile(reported));
            continue;
        }
        // The indices are the file's (as Pillow reads them), and through the
        // file's palette they give the colours ImageMagick reports.
        const PillowView pil = Pillow(dir, file);
        ASSERT_EQ(pil.mode, "P");
        EXPECT_EQ(RasterBytes(back.raster), pil.pixels);
        const std::string reported = dir.File("reported.rgb");
        ASSERT_EQ(Shell(std::string(kConvert) + " " + Quoted(file) + " -depth 8 rgb:" + Quoted(reported)), 0);
        const Bytes rgb = ReadFile(reported);
        ASSERT_EQ(rgb.size(), 3u * lines * columns);
        for (size_t k = 0; k < static_cast<size_t>(lines * columns); ++k) {
            const size_t index = back.raster.Data()[k];
            // 3 * index + 2 is the last of the three palette bytes used for this pixel: index 5
            // needs 15, 16 and 17. Pillow's palette may have fewer than 256 entries, so each index
            // is checked before it is used.
            ASSERT_LT(3 * index + 2, pil.palette.size());
            for (size_t channel = 0; channel < 3; ++channel)
                EXPECT_EQ(pil.palette[3 * index + channel], rgb[3 * k + channel]) << k;
        }
    }
}

TEST(ForeignInterop, ThirdPartyFilesRefusedWithTheirReason)
{
    REQUIRE_GDAL_TOOLS();
    TempDir dir;
    const std::string pgm = dir.File("in.pgm");
    Bytes noise;
    uint32_t state = 12345;
    for (int k = 0; k < 300 * 300; ++k) {
        // A fixed start makes the noise the same on each run, and unsigned arithmetic wraps round
        // by definition. The top eight bits are kept because the low bits of such a generator
        // repeat after short periods.
        state = state * 1103515245u + 12345u;
        noise.push_back(static_cast<uint8_t>(state >> 24));
    }
    WriteFile(pgm, Pgm(300, 300, noise));
    const std::string deep = dir.File("deep.tif"), floating = dir.File("float.tif"), rgb = dir.File("rgb.png");
    const std::string whole = dir.File("whole.tif"), cut = dir.File("cut.tif"), text = dir.File("words.tif");
    ASSERT_EQ(Shell(std::string(kConvert) + " -size 16x8 gradient: -type Grayscale -depth 16 " + Quoted(deep)), 0);
    // Same pixels as the PGM, with only the sample type changed, so the type is the sole ground
    // for refusal.
    ASSERT_EQ(Shell(std::string(kGdalTranslate) + " -q -ot Float32 " + Quoted(pgm) + " " + Quoted(floating)), 0);
    ASSERT_EQ(
        Shell(std::string(kConvert) + " -size 16x8 gradient:red-blue -depth 8 -define png:color-type=2 " + Quoted(rgb)),
        0);
    ASSERT_EQ(Shell(std::string(kGdalTranslate) + " -q -co TILED=YES " + Quoted(pgm) + " " + Quoted(whole)), 0);
    Bytes bytes = ReadFile(whole);
    // Half the file still holds what is needed to open it, as the expected message shows: the
    // failure must come while reading pixels, unlike that of the text file, which fails on
    // opening.
    bytes.resize(bytes.size() / 2);
    WriteFile(cut, bytes);
    // The length is given because the text holds a null byte; built from the literal alone, the
    // string would end after its first three characters.
    WriteFile(text, std::string("II*\0 is how a TIFF begins, but this is text\n", 45));

    // Where a message quotes GDAL, only the part up to "(GDAL: " is compared, so a change in
    // GDAL's own wording does not break the test.
    const std::vector<std::pair<std::string, std::string>> table = {
        {deep, "its band holds UInt16 samples (16-bit unsigned integers)"},
        {floating, "its band holds Float32 samples (32-bit floating point)"},
        {rgb, "the image has 3 bands: choose the one to analyse"},
        {cut, "the pixels cannot be read; the file may be damaged or cut short (GDAL: "},
        {text, "the file is not an image in a format that can be read (GDAL: "},
    };
    for (const auto& [path, message] : table) {
        SCOPED_TRACE(path);
        const ReadBack back = ReadForeign(path);
        EXPECT_FALSE(back.raster);
        EXPECT_NE(back.why.find(message), std::string::npos) << back.why;
    }
}

// densimap-cli info on each kind of input: what it prints, and its exit status.

#include "raster/BmpFiles.h"
#include "tests/cli/CliTestSupport.h"

#include "raster/ForeignRaster.h"
#include "tests/raster/FileTestUtil.h"
#include "tests/raster/ForeignTestUtil.h"

namespace {

// Runs `densimap-cli info NAME` in `dir`.
Outcome Info(const TempDir& dir, const std::string& name) { return RunCli(dir.Path(), "info '" + name + "'"); }

// Pixel k holds k * 5 modulo 256, counted along the lines. The largest raster made here has 28
// pixels and ends at 135, so the samples differ from one another.
Raster Filled(int32_t columns, int32_t lines)
{
    Raster r = AllocateRaster(columns, lines);
    for (int64_t k = 0; k < r.Size(); ++k)
        r.Data()[k] = static_cast<uint8_t>(k * 5);
    return r;
}

}  // namespace

TEST(CliInfo, AGeoTiffIsDescribedInFull)
{
    TempDir dir;
    // Width and height differ, 60 and 60.5, so the output must keep both terms apart, and the
    // fraction where there is one. The NoData value 255 has to show up in the band's line.
    const GeoReference place{GeoTransform{440720, 60, 0, 3751320, 0, -60.5}, EpsgWkt(32633), 255.0, {}};
    ASSERT_TRUE(WriteGeoTiff(dir.File("map.tif"), Filled(7, 4), place, nullptr));
    const Outcome r = Info(dir, "map.tif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole output is compared, so an added, missing or reordered line fails here; the table
    // in the next test looks only for fragments.
    EXPECT_EQ(r.out,
              "File: map.tif\n"
              "Format: GeoTIFF (GTiff)\n"
              "Lines: 4\n"
              "Columns: 7\n"
              "Bands: 1\n"
              "Band 1: Byte (8-bit unsigned integers), Gray, NoData 255\n"
              "Geotransform: 440720 60 0 3751320 0 -60.5\n"
              "Reference system: WGS 84 / UTM zone 33N (EPSG:32633)\n"
              "Analysable: yes\n");
}

TEST(CliInfo, EachKindOfInput)
{
    TempDir dir;
    const Palette gray = GrayPalette();
    // The palette is gray, yet the band must be reported as a palette and not as Gray: the kind
    // comes from the file's structure, not from its colours.
    ASSERT_TRUE(WritePng(dir.File("paletted.png"), Filled(3, 2), &gray));
    ASSERT_TRUE(MakeGdalTiff(dir.File("rgb.tif"), {.bands = 3}));
    ASSERT_TRUE(MakeGdalTiff(dir.File("deep.tif"), {.type = GDT_UInt16, .bands = 2}));
    // A maximum of 65535 means two bytes per sample, so the four bytes after the header are the
    // two pixels of one line.
    WriteFile(dir.File("deep.pgm"), std::string("P5\n2 1\n65535\n\1\2\3\4"));
    WriteFile(dir.File("scan.raw"), Bytes(25, 1));
    WriteFile(dir.File("scan.txt"), std::string("5\n5\n"));
    // Twenty bytes against a size of 5 by 5 leave the last five samples missing. The size here
    // stands on one line with a space, while scan.txt uses two lines; both forms must be read.
    WriteFile(dir.File("short.raw"), Bytes(20, 1));
    WriteFile(dir.File("short.txt"), std::string("5 5"));
    ASSERT_EQ(WriteBmp(dir.File("town.bmp"), Filled(3, 2), 3, 2, 0, gray), 0);
    // The raster has 6 columns for a picture 2 pixels wide, three bytes per pixel. WriteBmp
    // reports success as 0, unlike the writers above, which return true.
    ASSERT_EQ(WriteBmp(dir.File("colour.bmp"), Filled(6, 2), 2, 2, 2, gray), 0);
    // The same 24-bit file cut short in its last line: still described as 24 bits.
    Bytes colour = ReadFile(dir.File("colour.bmp"));
    // A line of 6 bytes is padded to 8 in a BMP, so cutting five removes the two padding bytes and
    // three bytes of real pixels. Cutting one or two would leave each pixel in place.
    colour.resize(colour.size() - 5);
    WriteFile(dir.File("cut.bmp"), colour);

    struct Case {
        std::string name;
        std::vector<std::string> lines;  // each must appear in the output
    };
    // Fragments that span several lines also check that those lines follow one another. The last
    // two entries can be described but not analysed, and the reason is part of the expected text.
    const std::vector<Case> table = {
        {"paletted.png",
         {"Format: Portable Network Graphics (PNG)\n", "Lines: 2\nColumns: 3\nBands: 1\n",
          "Band 1: Byte (8-bit unsigned integers), Palette (256 colours; the indices are analysed), no NoData\n",
          "Geotransform: none\nReference system: none\n", "Analysable: yes\n"}},
        {"rgb.tif",
         {"Bands: 3\n", "Band 1: Byte (8-bit unsigned integers), Red, no NoData\n",
          "Band 3: Byte (8-bit unsigned integers), Blue, no NoData\n",
          "Analysable: one band at a time: bands 1, 2 and 3\n"}},
        // The density analyses 16-bit bands.
        {"deep.tif",
         {"Band 2: UInt16 (16-bit unsigned integers), Undefined, no NoData\n",
          "Analysable: one band at a time: bands 1 and 2\n"}},
        {"deep.pgm", {"Band 1: UInt16 (16-bit unsigned integers), Gray, no NoData\n", "Analysable: yes\n"}},
        {"scan.raw",
         {"Format: raw samples, size from scan.txt\n", "Lines: 5\nColumns: 5\nBands: 1\n",
          "Band 1: Byte (8-bit unsigned integers), Gray, no NoData\n", "Analysable: yes\n"}},
        {"short.raw", {"Analysable: yes (the file holds 20 of its 25 bytes: the missing samples read as 0)\n"}},
        {"town.bmp",
         {"Format: BMP, 8 bits per pixel with a palette of 256 colours\n", "Lines: 2\nColumns: 3\n",
          "Analysable: yes\n"}},
        {"colour.bmp",
         {"Format: BMP, 24 bits per pixel\n", "Lines: 2\nColumns: 2\nBands: 3\n",
          "Analysable: no: not an 8-bit bitmap (it has 24 bits per pixel)"}},
        {"cut.bmp",
         {"Format: BMP, 24 bits per pixel\n", "Lines: 2\nColumns: 2\nBands: 3\n",
          "Analysable: no: the file ends before its last pixel line"}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const Outcome r = Info(dir, c.name);
        // Describing a file succeeds even when the answer is "Analysable: no"; the status tells
        // only whether there was something to describe.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // A search backwards from position 0 can match only at the start, so this checks that the
        // output begins with the file's name.
        EXPECT_EQ(r.out.rfind("File: " + c.name + "\n", 0), 0u) << r.out;
        for (const std::string& line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nnot in:\n" << r.out;
    }
}

TEST(CliInfo, WhatCannotBeDescribedExitsWithOne)
{
    TempDir dir;
    WriteFile(dir.File("notes.txt"), std::string("words, not pixels\n"));
    // A well-formed grid that GDAL recognises, so the refusal must come from the program's own
    // choice of formats and name the one it found.
    WriteFile(dir.File("grid.asc"), std::string("ncols 3\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 2\n"
                                                "NODATA_value -9999\n1 2 3\n4 5 6\n7 8 9\n"));
    WriteFile(dir.File("lonely.raw"), Bytes(4, 1));
    // The signature is right and the rest is not a header. The table gives only the file's name
    // for it, leaving the wording of the reason open.
    WriteFile(dir.File("junk.bmp"), std::string("BMnot really"));
    const std::vector<std::pair<std::string, std::string>> table = {
        {"notes.txt", "notes.txt: the file is not an image in a format that can be read"},
        // Only the formats of the open dialog's filter are opened, even to be described.
        {"grid.asc", "grid.asc: not a raster format this program opens: the file is Arc/Info ASCII Grid (AAIGrid)"},
        {"missing.tif", "missing.tif: the file cannot be opened (No such file or directory)"},
        {"missing.raw", "missing.raw: the file cannot be opened (No such file or directory)"},
        {"lonely.raw", "lonely.raw: the descriptor file lonely.txt cannot be opened"},
        {"junk.bmp", "junk.bmp: "},
        {".", ".: the file cannot be read as an image: it is not a regular file"},
    };
    for (const auto& [name, message] : table) {
        SCOPED_TRACE(name);
        const Outcome r = Info(dir, name);
        EXPECT_EQ(r.status, 1);
        // On failure nothing goes to the standard output, so a caller cannot take half a
        // description for a whole one. The message is compared as a prefix and may go on after the
        // expected text.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("densimap-cli: " + message, 0), 0u) << r.err;
    }
}

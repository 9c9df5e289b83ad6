// densimap-cli legend, and the classes a coloured GeoTIFF carries: its band
// description, its CLASSES metadata and the QGIS style written beside it.

#include "tests/cli/CliTestSupport.h"

#include <gdal_priv.h>

#include <sstream>

#include "color/ColorTable.h"
#include "color/Legend.h"
#include "color/Palettes.h"
#include "tests/color/LegendTestUtil.h"

namespace {

// `index` counts from 0 while --palette counts from 1, so a case running "--palette 5" asks for
// index 4 here. The table is built in the test process, which gives the tests something to hold
// the program's files against.
ColorTable Loaded(int index, ShareScale scale)
{
    ColorTable t;
    LoadPalette(t, index, scale);
    return t;
}

struct BandInfo {
    std::string Description, Classes;
    std::vector<uint8_t> Palette;  // R, G, B per entry
};

// A file GDAL cannot open gives an empty BandInfo instead of a crash, so the caller's comparison
// of the description fails. The texts are copied into strings because GDAL's pointers belong to
// the dataset, which closes when `ds` goes out of scope.
BandInfo ReadBand(const fs::path& path)
{
    GDALAllRegister();
    BandInfo info;
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds)
        return info;
    GDALRasterBand* band = ds->GetRasterBand(1);
    info.Description = band->GetDescription();
    const char* classes = band->GetMetadataItem("CLASSES");
    // GetMetadataItem returns null when the band has no such item, and a std::string must not be
    // built from null.
    info.Classes = classes ? classes : "";
    const GDALColorTable* table = band->GetColorTable();
    for (int e = 0; table && e < table->GetColorEntryCount(); ++e) {
        const GDALColorEntry* c = table->GetColorEntry(e);
        info.Palette.insert(info.Palette.end(),
                            {static_cast<uint8_t>(c->c1), static_cast<uint8_t>(c->c2), static_cast<uint8_t>(c->c3)});
    }
    return info;
}

// Empty parts between separators are kept, but nothing follows a final one: "a;;b" gives three
// parts, "a;b;" gives two, and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);)
        parts.push_back(part);
    return parts;
}

class CliLegend : public Cli {};

}  // namespace

// The expected file comes from WriteLegend called directly, and the two are compared byte for
// byte. This checks that the options reach the drawing code as the right palette, scale and
// smoothing, not that the drawing itself looks right.
TEST_F(CliLegend, WritesTheLegendOfThePaletteAsked)
{
    // Without --scale the expected scale is Percent. The options also come in differing orders.
    const struct {
        const char* options;
        int index;
        ShareScale scale;
        bool smooth;
    } cases[] = {{"--palette 1", 0, ShareScale::Percent, false},
                 {"--palette 5 --smooth --scale 255", 4, ShareScale::Byte, true},
                 {"--scale 255 --palette 3", 2, ShareScale::Byte, false},
                 {"--palette 2 --smooth", 1, ShareScale::Percent, true}};
    for (const auto& c : cases)
        for (const char* name : {"legend.png", "legend.svg"}) {
            SCOPED_TRACE(std::string(c.options) + " " + name);
            const Outcome r = Exec(std::string("legend ") + c.options + " " + name);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
            // The prefix goes in front so that the path keeps its .png or .svg ending, the only
            // thing in the WriteLegend call that tells the two formats apart.
            const fs::path expected = dir_ / (std::string("expected-") + name);
            ASSERT_TRUE(WriteLegend(Loaded(c.index, c.scale), c.scale, c.smooth, expected.string()));
            EXPECT_EQ(ReadAll(dir_ / name), ReadAll(expected));
            // Both files go, so that the next case cannot pass on a legend left by this one.
            fs::remove(dir_ / name);
            fs::remove(expected);
        }
}

TEST_F(CliLegend, UsageAndFileErrors)
{
    // Status 2 is for a command line that is wrong in itself, status 1 for a well-formed one whose
    // file cannot be written. Palettes 0 and 6 lie just outside the accepted 1 to 5.
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"legend legend.png", 2, "--palette is required"},
        {"legend --palette 0 legend.png", 2, "--palette"},
        {"legend --palette 6 legend.png", 2, "--palette"},
        {"legend --palette 1 --scale 50 legend.png", 2, "give 100 or 255"},
        {"legend --palette 1 legend.jpg", 2, "must be a .png or .svg file"},
        {"legend --palette 1 legend", 2, "must be a .png or .svg file"},
        {"legend --palette 1", 2, "OUTPUT is required"},
        {"legend --palette 1 --centered legend.png", 2, "--centered"},
        {"legend --palette 1 missing/legend.png", 1, "missing/legend.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Exec(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Two truths are compared, so the hint must appear with status 2 and must be absent with
        // status 1.
        EXPECT_EQ(r.err.find("Try 'densimap-cli --help'") != std::string::npos, c.status == 2) << r.err;
        // No input is written in this test, so any file found here was left by a refused run.
        EXPECT_TRUE(fs::is_empty(dir_));
    }
}

TEST_F(CliLegend, ColouredGeoTiffCarriesItsClasses)
{
    WriteExample("in");
    // The descriptions are written out by hand. On the byte scale the bounds are tenths of 255 cut
    // to whole numbers: 25.5 gives 25.00 and 76.5 gives 76.00. A class given with --class also
    // puts its range, 150-255, before the list.
    const struct {
        const char* options;
        int index;
        ShareScale scale;
        const char* description;
    } cases[] = {
        {"--min 150 --max 255 --square 1 --palette 1", 0, ShareScale::Percent,
         "density, classes 0.00-10.00, 10.00-20.00, 20.00-30.00, 30.00-40.00, 40.00-50.00, 50.00-60.00, 60.00-70.00, "
         "70.00-80.00, 80.00-90.00, 90.00-100.00"},
        {"--class 150:255 --circle 1 --scale 255 --palette 4 --smooth --style", 3, ShareScale::Byte,
         "density 150-255, classes 0.00-25.00, 25.00-51.00, 51.00-76.00, 76.00-102.00, 102.00-127.00, "
         "127.00-153.00, 153.00-178.00, 178.00-204.00, 204.00-229.00, 229.00-255.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Outcome r = Exec(std::string("density in.raw out.tif ") + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        const BandInfo band = ReadBand(dir_ / "out.tif");
        EXPECT_EQ(band.Description, c.description);
        // Each class of CLASSES: the palette's bounds with two decimals, from 0,
        // and its colour.
        const ColorTable table = Loaded(c.index, c.scale);
        const std::vector<std::string> items = Split(band.Classes, ';');
        // This has to stop the test on a wrong count, because the loop below uses the position of
        // each item as an index into `table.Cells`.
        ASSERT_EQ(items.size(), 10u) << band.Classes;
        for (size_t k = 0; k < items.size(); ++k) {
            const ColorCell& cell = table.Cells[k];
            char expected[96];
            // A class starts at the upper bound of the one before it, and the first at 0. On the
            // percent scale, k = 1 gives "10.00-20.00:" followed by the colour.
            std::snprintf(expected, sizeof expected, "%.2f-%.2f:%d,%d,%d",
                          k == 0 ? 0.0 : static_cast<double>(table.Cells[k - 1].UpperBound),
                          static_cast<double>(cell.UpperBound), cell.Red, cell.Green, cell.Blue);
            EXPECT_EQ(items[k], expected);
        }
        // Nothing removes out.qml between cases, so the case without --style has to stay first;
        // after the other one, a leftover style could be taken for its own.
        EXPECT_EQ(fs::exists(dir_ / "out.qml"), std::string(c.options).find("--style") != std::string::npos);
    }
}

// The style beside a coloured GeoTIFF gives QGIS one legend item per class: its
// bounds and colour as the palette dialog loads them, after an item for 0.
TEST_F(CliLegend, StyleGivesQgisTheClassesOfThePalette)
{
    WriteExample("in");
    const struct {
        const char* options;
        int index;
        ShareScale scale;
        bool smooth;
    } cases[] = {{"--palette 2", 1, ShareScale::Percent, false},
                 {"--palette 3 --smooth --scale 255", 2, ShareScale::Byte, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Outcome r =
            Exec(std::string("density in.raw out.tif --square 1 --min 150 --max 255 --style ") + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        const Xml xml = ParseXml(ReadAll(dir_ / "out.qml"));
        // The leading "=" makes GDAL match the path from the root element itself; without it the
        // search would start among the root's children.
        const CPLXMLNode* renderer = CPLGetXMLNode(xml.get(), "=qgis.pipe.rasterrenderer");
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(Attribute(renderer, "type"), "singlebandpseudocolor");
        // The cast only fits the call's parameter; the tree is read, not changed.
        const CPLXMLNode* shader = CPLGetXMLNode(const_cast<CPLXMLNode*>(renderer), "rastershader.colorrampshader");
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(Attribute(shader, "colorRampType"), c.smooth ? "INTERPOLATED" : "DISCRETE");
        auto items = Children(shader, "item");
        // One item for 0 and ten classes make 11; a smooth style has one more, for the start of
        // the first class.
        ASSERT_EQ(items.size(), c.smooth ? 12u : 11u);
        EXPECT_EQ(Attribute(items[0], "label"), "0");
        EXPECT_EQ(Attribute(items[0], "color"), "#f8f8f8");
        // With that item gone, class k sits at items[k + 1] in both modes, so one loop serves
        // them.
        if (c.smooth)
            items.erase(items.begin() + 1);  // where the plain first class starts
        const ColorTable classes = Loaded(c.index, c.scale);
        for (size_t k = 0; k < 10; ++k) {
            const ColorCell& cell = classes.Cells[k];
            char label[64];
            // Unlike the CLASSES metadata, the label has spaces around the hyphen, as in "10.00 -
            // 20.00".
            std::snprintf(label, sizeof label, "%.2f - %.2f", k == 0 ? 0.0 : classes.Cells[k - 1].UpperBound,
                          static_cast<double>(cell.UpperBound));
            EXPECT_EQ(Attribute(items[k + 1], "label"), label) << k;
            // Room for "#", six hex digits and the terminating zero, which is enough while each
            // component stays within 0 to 255.
            char color[8];
            std::snprintf(color, sizeof color, "#%02x%02x%02x", cell.Red, cell.Green, cell.Blue);
            EXPECT_EQ(Attribute(items[k + 1], "color"), color) << k;
        }
        fs::remove(dir_ / "out.tif");
        fs::remove(dir_ / "out.qml");
    }
}

TEST_F(CliLegend, StyleNeedsAColouredGeoTiff)
{
    WriteExample("in");
    // Each case lacks one of the two things --style needs: the first has a .tif output but no
    // palette, the others a palette but no .tif.
    for (const char* options : {"out.tif --style", "out.bmp --palette 1 --style", "out.png --palette 1 --style"}) {
        SCOPED_TRACE(options);
        const Outcome r = Exec(std::string("density in.raw --square 1 --min 150 --max 255 ") + options);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--style needs --palette N and a .tif output"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.qml"));
        // In the first case the output name is valid by itself, so this shows that the refusal
        // comes before the image is written.
        EXPECT_FALSE(fs::exists(dir_ / "out.tif"));
    }
}

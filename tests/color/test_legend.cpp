// The colour legend: its PNG read back pixel by pixel and glyph by glyph, its
// SVG as XML, the class bounds as metadata, and the QGIS style's entries.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "color/ColorTableDrawing.h"
#include "color/Coloring.h"
#include "color/Legend.h"
#include "tests/color/ColorTestUtil.h"
#include "tests/color/LegendTestUtil.h"
#include "tests/support/TempDir.h"

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A table of three classes whose last bound stops below the scale's top.
ColorTable ThreeClasses()
{
    // The bounds are 12.5, 40 and 60. The first falls between two whole values, so 12 belongs to
    // class 0 and 13 to class 1.
    ColorTable t;
    t.Cells[0] = {12.5f, 10, 20, 30};
    t.Cells[1] = {40.0f, 200, 100, 0};
    t.Cells[2] = {60.0f, 1, 2, 3};
    t.ClassCount = 3;
    return t;
}

struct LegendCase {
    const char* name;
    ColorTable table;
    ShareScale scale;
    std::vector<std::string> rows;  // every row's text
};

std::vector<LegendCase> Cases()
{
    return {
        {"palette 1, 0..100",
         Loaded(0, ShareScale::Percent),
         ShareScale::Percent,
         {"0.00 - 10.00", "10.00 - 20.00", "20.00 - 30.00", "30.00 - 40.00", "40.00 - 50.00", "50.00 - 60.00",
          "60.00 - 70.00", "70.00 - 80.00", "80.00 - 90.00", "90.00 - 100.00"}},
        {"palette 4, 0..255",
         Loaded(3, ShareScale::Byte),
         ShareScale::Byte,
         {"0.00 - 25.00", "25.00 - 51.00", "51.00 - 76.00", "76.00 - 102.00", "102.00 - 127.00", "127.00 - 153.00",
          "153.00 - 178.00", "178.00 - 204.00", "204.00 - 229.00", "229.00 - 255.00"}},
        // The last class takes every value above the bound below it, to the scale's top.
        {"three classes, 0..255",
         ThreeClasses(),
         ShareScale::Byte,
         {"0.00 - 12.50", "12.50 - 40.00", "40.00 - 255.00"}},
    };
}

// The values class k colours: above the bound below it up to its own (the
// last to the scale's top), value 0 left out.
std::set<BgrTriple> ClassValueColors(const ColorTable& t, ShareScale scale, int k)
{
    const ValueColorTable colors = *ValueColors(t, true);
    const float low = k == 0 ? 0.0f : t.Cells[static_cast<size_t>(k - 1)].UpperBound;
    const float high = k == t.ClassCount - 1 ? (scale == ShareScale::Byte ? 255.0f : 100.0f)
                                             : t.Cells[static_cast<size_t>(k)].UpperBound;
    std::set<BgrTriple> found;
    for (int v = 1; v < 256; ++v)
        if (v > low && v <= high)
            found.insert(colors[static_cast<size_t>(v)]);
    return found;
}

}  // namespace

TEST(Legend, ClassBoundsAsMetadata)
{
    EXPECT_EQ(ClassesMetadata(Loaded(0, ShareScale::Percent), ShareScale::Percent),
              "0.00-10.00:0,128,128;10.00-20.00:0,236,236;20.00-30.00:0,217,0;30.00-40.00:128,255,128;"
              "40.00-50.00:191,250,133;50.00-60.00:255,255,0;60.00-70.00:210,210,0;70.00-80.00:255,128,0;"
              "80.00-90.00:255,0,0;90.00-100.00:128,0,0");
    EXPECT_EQ(ClassesMetadata(ThreeClasses(), ShareScale::Percent),
              "0.00-12.50:10,20,30;12.50-40.00:200,100,0;40.00-100.00:1,2,3");
    EXPECT_EQ(ClassesMetadata(ColorTable{}, ShareScale::Percent), "");
}

TEST(Legend, PngRowsShowEachClassAndItsBounds)
{
    TempDir dir;
    for (const LegendCase& c : Cases())
        for (bool smoothing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (smoothing ? ", smoothed" : ""));
            const std::string path = dir / "legend.png";
            std::string why;
            ASSERT_TRUE(WriteLegend(c.table, c.scale, smoothing, path, &why)) << why;
            const RgbPicture p = ReadRgb(path);
            ASSERT_GT(p.Width, 0);
            const int rows = static_cast<int>(c.rows.size());
            // As the dialog's paint box: a band's height to spare below the last class.
            EXPECT_EQ(p.Height, kBandHeight * (rows + 1));
            for (int k = 0; k < rows; ++k) {
                SCOPED_TRACE("class " + std::to_string(k));
                const int top = kBandTop + kBandHeight * k;
                const BgrTriple own = CellColor(c.table.Cells[static_cast<size_t>(k)]);
                // The outline's corners, and the button face below it.
                EXPECT_EQ(p.At(kBandLeft, top), Rgb(0, 0, 0));
                EXPECT_EQ(p.At(kBandLeft + kBandWidth - 1, top + kBandHeight - 3), Rgb(0, 0, 0));
                EXPECT_EQ(p.At(kBandLeft + 5, top + kBandHeight - 2), kLegendBackground);
                // The inside: each row plain across; the class colour at the bottom.
                const std::set<BgrTriple> blends =
                    smoothing ? ClassValueColors(c.table, c.scale, k) : std::set<BgrTriple>{own};
                std::set<BgrTriple> seen;
                for (int y = top + 1; y < top + kBandHeight - 3; ++y) {
                    const BgrTriple row = p.At(kBandLeft + 1, y);
                    for (int x = kBandLeft + 1; x < kBandLeft + kBandWidth - 1; ++x)
                        ASSERT_EQ(p.At(x, y), row) << x << ", " << y;
                    EXPECT_TRUE(blends.count(row)) << y;
                    seen.insert(row);
                }
                EXPECT_EQ(p.At(kBandLeft + 1, top + kBandHeight - 4), own);
                // Worked by hand: the top row of a smoothed class of palette 1 shows its
                // lowest value blended a tenth of the way from the class below.
                if (smoothing && c.table == Loaded(0, ShareScale::Percent) && (k == 1 || k == 5)) {
                    EXPECT_EQ(p.At(kBandLeft + 1, top + 1), k == 1 ? Rgb(0, 138, 138) : Rgb(197, 250, 119));
                }
                // A blend toward the class below shows in a smoothed swatch, bar the first class's.
                if (smoothing && k > 0) {
                    EXPECT_GT(seen.size(), 1u);
                }
                EXPECT_EQ(ReadGlyphs(p, kLabelLeft, top + kLegendTextDown), c.rows[static_cast<size_t>(k)]);
            }
        }
}

TEST(Legend, SvgHoldsTheSameRows)
{
    TempDir dir;
    for (const LegendCase& c : Cases())
        for (bool smoothing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (smoothing ? ", smoothed" : ""));
            // The capitals check that the extension is matched without regard to case.
            const std::string path = dir / "legend.SVG";
            std::string why;
            ASSERT_TRUE(WriteLegend(c.table, c.scale, smoothing, path, &why)) << why;
            // `xml` owns the tree; the nodes taken from it below are plain pointers and stay valid
            // only as long as it lives.
            const Xml xml = ParseXml(Slurp(path));
            // The leading "=" makes the search begin at the top-level nodes themselves instead of
            // their children.
            const CPLXMLNode* svg = CPLGetXMLNode(xml.get(), "=svg");
            ASSERT_NE(svg, nullptr);
            const auto groups = Children(svg, "g");
            ASSERT_EQ(groups.size(), c.rows.size());
            for (size_t k = 0; k < groups.size(); ++k) {
                SCOPED_TRACE("class " + std::to_string(k));
                const auto rects = Children(groups[k], "rect");
                // At least the outline and one inside rectangle; the code below relies on the
                // first and the last.
                ASSERT_GE(rects.size(), 2u);
                // The black rectangle must come first, since SVG paints in document order and
                // later ones cover it.
                EXPECT_EQ(Attribute(rects[0], "fill"), "#000000");
                EXPECT_EQ(Attribute(rects[0], "y"), std::to_string(kBandTop + kBandHeight * static_cast<int>(k)));
                // The inside's rectangles fill it, top to bottom, the class colour last.
                const std::set<BgrTriple> blends = smoothing ? ClassValueColors(c.table, c.scale, static_cast<int>(k))
                                                             : std::set<BgrTriple>{CellColor(c.table.Cells[k])};
                std::set<std::string> allowed;
                for (const BgrTriple& b : blends)
                    allowed.insert(HexOf(b));
                // How many rectangles a smoothed swatch uses is left open; their heights just have
                // to add up to the inside.
                int height = 0;
                for (size_t r = 1; r < rects.size(); ++r) {
                    EXPECT_TRUE(allowed.count(Attribute(rects[r], "fill"))) << Attribute(rects[r], "fill");
                    height += std::stoi(Attribute(rects[r], "height"));
                }
                EXPECT_EQ(height, kBandHeight - 4);
                EXPECT_EQ(Attribute(rects.back(), "fill"), HexOf(CellColor(c.table.Cells[k])));
                if (!smoothing) {
                    EXPECT_EQ(rects.size(), 2u);
                }
                const auto texts = Children(groups[k], "text");
                ASSERT_EQ(texts.size(), 1u);
                // GDAL's getter takes a non-const node, though it does not change it; a null path
                // asks for the node's own text.
                EXPECT_EQ(CPLGetXMLValue(const_cast<CPLXMLNode*>(texts[0]), nullptr, ""), c.rows[k]);
            }
        }
}

TEST(Legend, RefusalsLeaveNoFile)
{
    TempDir dir;
    const struct {
        const char* name;
        ColorTable table;
        std::string path;
    } cases[] = {
        {"another extension", Loaded(0, ShareScale::Percent), dir / "legend.jpg"},
        {"no extension", Loaded(0, ShareScale::Percent), dir / "legend"},
        {"no classes", ColorTable{}, dir / "legend.png"},
        {"a missing folder", Loaded(0, ShareScale::Percent), dir / "missing/legend.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(WriteLegend(c.table, ShareScale::Percent, false, c.path, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(WriteLegend(c.table, ShareScale::Percent, false, c.path));  // without a reason asked for
        EXPECT_TRUE(dir.Entries().empty());
    }
    // A refused legend keeps the file it would have replaced.
    {
        std::ofstream(dir / "kept.png") << "before";
    }
    EXPECT_FALSE(WriteLegend(ColorTable{}, ShareScale::Percent, false, dir / "kept.png"));
    EXPECT_EQ(Slurp(dir / "kept.png"), "before");
    EXPECT_EQ(dir.Entries().size(), 1u);
}

// A QGIS style is a classed renderer: value 0, then each class once, labelled
// with its bounds, in its colour; a smoothed colouring blends between the
// classes' items (with one unlabelled item where the first class starts, plain).
TEST(Legend, QgisStyleHasAnItemPerClass)
{
    struct Item {
        std::string value, color, label;
    };
    // Worked by hand from the published palettes: bounds 10 (k + 1), or 25, 51 ... on 0..255.
    const std::vector<std::string> bounds100 = {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"};
    const std::vector<std::string> bounds255 = {"25", "51", "76", "102", "127", "153", "178", "204", "229", "255"};
    const std::vector<std::string> palette1 = {"#008080", "#00ecec", "#00d900", "#80ff80", "#bffa85",
                                               "#ffff00", "#d2d200", "#ff8000", "#ff0000", "#800000"};
    const std::vector<std::string> palette5 = {"#c8c8ff", "#afafff", "#9696ff", "#7d7dff", "#6464ff",
                                               "#4b4bff", "#3232ff", "#1919ff", "#0000ff", "#0000c8"};
    const struct {
        int index;
        ShareScale scale;
        bool smoothing;
        const char* type;
        const std::vector<std::string>& bounds;
        const std::vector<std::string>& colors;
    } cases[] = {
        {0, ShareScale::Percent, false, "DISCRETE", bounds100, palette1},
        {4, ShareScale::Byte, false, "DISCRETE", bounds255, palette5},
        {4, ShareScale::Byte, true, "INTERPOLATED", bounds255, palette5},
        {0, ShareScale::Percent, true, "INTERPOLATED", bounds100, palette1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "palette " << c.index + 1 << ", scale " << ScaleMaximum(c.scale)
                                        << ", smoothing " << c.smoothing);
        // The raster's palette as a colouring of every value leaves it.
        ColorTable coloured = Loaded(c.index, c.scale);
        Raster every = AllocateRaster(256, 1);
        for (int v = 0; v < 256; ++v)
            every[0][v] = static_cast<uint8_t>(v);
        ASSERT_TRUE(RecordColoring(every, 1, 256, c.smoothing, coloured));
        const Xml xml = ParseXml(QgisClassedStyle(Loaded(c.index, c.scale), c.scale, PaletteOf(coloured)));
        const CPLXMLNode* renderer = CPLGetXMLNode(xml.get(), "=qgis.pipe.rasterrenderer");
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(Attribute(renderer, "type"), "singlebandpseudocolor");
        EXPECT_EQ(Attribute(renderer, "band"), "1");
        const CPLXMLNode* shader = CPLGetXMLNode(const_cast<CPLXMLNode*>(renderer), "rastershader.colorrampshader");
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(Attribute(shader, "colorRampType"), c.type);
        std::vector<Item> expected = {{"0", "#f8f8f8", "0"}};
        if (c.smoothing)
            expected.push_back({"1", c.colors[0], " "});
        for (size_t k = 0; k < 10; ++k)
            expected.push_back({c.bounds[k], c.colors[k],
                                (k == 0 ? std::string("0") : c.bounds[k - 1]) + ".00 - " + c.bounds[k] + ".00"});
        const auto items = Children(shader, "item");
        ASSERT_EQ(items.size(), expected.size());
        for (size_t k = 0; k < items.size(); ++k) {
            EXPECT_EQ(Attribute(items[k], "value"), expected[k].value) << k;
            EXPECT_EQ(Attribute(items[k], "color"), expected[k].color) << k;
            EXPECT_EQ(Attribute(items[k], "label"), expected[k].label) << k;
        }
    }
}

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
    // 1 means a scale that ends at 100, 2 one that ends at 255.
    int32_t scale;
    std::vector<std::string> rows;  // every row's text
};

// A row's text runs from the bound below the class, or 0 for the first one, to its own bound. The
// expected texts are written out, not computed, so they check the formatting too.
std::vector<LegendCase> Cases()
{
    return {
        {"palette 1, 0..100",
         Loaded(0, 1),
         1,
         {"0.00 - 10.00", "10.00 - 20.00", "20.00 - 30.00", "30.00 - 40.00", "40.00 - 50.00", "50.00 - 60.00",
          "60.00 - 70.00", "70.00 - 80.00", "80.00 - 90.00", "90.00 - 100.00"}},
        {"palette 4, 0..255",
         Loaded(3, 2),
         2,
         {"0.00 - 25.00", "25.00 - 51.00", "51.00 - 76.00", "76.00 - 102.00", "102.00 - 127.00", "127.00 - 153.00",
          "153.00 - 178.00", "178.00 - 204.00", "204.00 - 229.00", "229.00 - 255.00"}},
        // The last class takes every value above the bound below it, to the scale's top.
        {"three classes, 0..255", ThreeClasses(), 2, {"0.00 - 12.50", "12.50 - 40.00", "40.00 - 255.00"}},
    };
}

// The values class k colours: above the bound below it up to its own (the
// last to the scale's top), value 0 left out.
std::set<BgrTriple> ClassValueColors(const ColorTable& t, int32_t scale, int k)
{
    // The table must have classes, since ValueColors gives nothing without them and the result is
    // dereferenced unchecked.
    const ValueColorTable colors = *ValueColors(t, true);
    const float low = k == 0 ? 0.0f : t.Cells[static_cast<size_t>(k - 1)].UpperBound;
    // The last class ends at the scale's top whatever its own bound says: for the three-class
    // table on scale 2 that is 255, not 60.
    const float high =
        k == t.ClassCount - 1 ? (scale == 2 ? 255.0f : 100.0f) : t.Cells[static_cast<size_t>(k)].UpperBound;
    std::set<BgrTriple> found;
    // Lower bound exclusive, upper inclusive: class 1 of the three-class table collects the
    // colours of 13 to 40. Zero is skipped because it has its own colour outside the classes.
    for (int v = 1; v < 256; ++v)
        if (v > low && v <= high)
            found.insert(colors[static_cast<size_t>(v)]);
    return found;
}

}  // namespace

TEST(Legend, ClassBoundsAsMetadata)
{
    // Each class gives "low-high:red,green,blue", with semicolons between classes and none at the
    // end.
    EXPECT_EQ(ClassesMetadata(Loaded(0, 1), 1),
              "0.00-10.00:0,128,128;10.00-20.00:0,236,236;20.00-30.00:0,217,0;30.00-40.00:128,255,128;"
              "40.00-50.00:191,250,133;50.00-60.00:255,255,0;60.00-70.00:210,210,0;70.00-80.00:255,128,0;"
              "80.00-90.00:255,0,0;90.00-100.00:128,0,0");
    // The last bound of 60 appears as 100, the top of scale 1.
    EXPECT_EQ(ClassesMetadata(ThreeClasses(), 1), "0.00-12.50:10,20,30;12.50-40.00:200,100,0;40.00-100.00:1,2,3");
    EXPECT_EQ(ClassesMetadata(ColorTable{}, 1), "");
}

TEST(Legend, PngRowsShowEachClassAndItsBounds)
{
    TempDir dir;
    for (const LegendCase& c : Cases())
        for (bool smoothing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (smoothing ? ", smoothed" : ""));
            // The same path serves each round, so from the second round on WriteLegend also has to
            // replace an existing file.
            const std::string path = dir / "legend.png";
            std::string why;
            ASSERT_TRUE(WriteLegend(c.table, c.scale, smoothing, path, &why)) << why;
            const RgbPicture p = ReadRgb(path);
            // Stops here if there is no picture, as the checks below read pixels at fixed
            // positions.
            ASSERT_GT(p.Width, 0);
            const int rows = static_cast<int>(c.rows.size());
            // As the dialog's paint box: a band's height to spare below the last class.
            EXPECT_EQ(p.Height, kBandHeight * (rows + 1));
            for (int k = 0; k < rows; ++k) {
                SCOPED_TRACE("class " + std::to_string(k));
                // Bands repeat every kBandHeight rows, so all positions of class k are offsets
                // from this row.
                const int top = kBandTop + kBandHeight * k;
                const BgrTriple own = CellColor(c.table.Cells[static_cast<size_t>(k)]);
                // The outline's corners, and the button face below it.
                EXPECT_EQ(p.At(kBandLeft, top), Rgb(0, 0, 0));
                // The outline ends at row kBandHeight - 3 of the band; the two rows left before
                // the next band show the background.
                EXPECT_EQ(p.At(kBandLeft + kBandWidth - 1, top + kBandHeight - 3), Rgb(0, 0, 0));
                EXPECT_EQ(p.At(kBandLeft + 5, top + kBandHeight - 2), kLegendBackground);
                // The inside: each row plain across; the class colour at the bottom.
                const std::set<BgrTriple> blends =
                    smoothing ? ClassValueColors(c.table, c.scale, k) : std::set<BgrTriple>{own};
                std::set<BgrTriple> seen;
                // Covers the rows between the outline's top and bottom edges, kBandHeight - 4 in
                // all.
                for (int y = top + 1; y < top + kBandHeight - 3; ++y) {
                    // The leftmost inside pixel stands for the row, and the others must equal it.
                    const BgrTriple row = p.At(kBandLeft + 1, y);
                    for (int x = kBandLeft + 1; x < kBandLeft + kBandWidth - 1; ++x)
                        ASSERT_EQ(p.At(x, y), row) << x << ", " << y;
                    // A smoothed row may only show a colour that some whole value of this class
                    // really gets in the coloured picture.
                    EXPECT_TRUE(blends.count(row)) << y;
                    seen.insert(row);
                }
                // The swatch runs downwards from the bound below to the class's own bound, where
                // the blend has reached the class colour.
                EXPECT_EQ(p.At(kBandLeft + 1, top + kBandHeight - 4), own);
                // A blend toward the class below shows in a smoothed swatch, bar the first class's.
                if (smoothing && k > 0) {
                    EXPECT_GT(seen.size(), 1u);
                }
                // The text is recognised from the pixels themselves, starting kLegendTextDown rows
                // below the band's top.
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
    // Each case has one thing wrong and is otherwise a legend that could be written.
    const struct {
        const char* name;
        ColorTable table;
        std::string path;
    } cases[] = {
        {"another extension", Loaded(0, 1), dir / "legend.jpg"},
        {"no extension", Loaded(0, 1), dir / "legend"},
        {"no classes", ColorTable{}, dir / "legend.png"},
        {"a missing folder", Loaded(0, 1), dir / "missing/legend.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(WriteLegend(c.table, 1, false, c.path, &why));
        EXPECT_FALSE(why.empty());
        // The reason pointer is optional, so a refusal must not write through it when it is left
        // out.
        EXPECT_FALSE(WriteLegend(c.table, 1, false, c.path));  // without a reason asked for
        // Both calls must leave the folder empty, which also means that the missing folder was not
        // created.
        EXPECT_TRUE(dir.Entries().empty());
    }
    // A refused legend keeps the file it would have replaced.
    {
        // The temporary stream closes at the end of this statement, so the content is in the file
        // before WriteLegend runs.
        std::ofstream(dir / "kept.png") << "before";
    }
    EXPECT_FALSE(WriteLegend(ColorTable{}, 1, false, dir / "kept.png"));
    EXPECT_EQ(Slurp(dir / "kept.png"), "before");
    // One entry means that no partial or temporary file was left beside the kept one.
    EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(Legend, QgisStyleLabelsEachValueWithItsClass)
{
    const struct {
        ColorTable table;
        int32_t scale;
        // Pairs of a value and its label. They sit on both sides of a bound: 10 still belongs to
        // the first class, 11 to the second, and 255 stays in the last class even on the scale
        // that ends at 100.
        std::vector<std::pair<int, std::string>> labels;
    } cases[] = {
        {Loaded(0, 1),
         1,
         {{0, "0"},
          {1, "0.00 - 10.00"},
          {10, "0.00 - 10.00"},
          {11, "10.00 - 20.00"},
          {100, "90.00 - 100.00"},
          {255, "90.00 - 100.00"}}},
        {Loaded(1, 2), 2, {{25, "0.00 - 25.00"}, {26, "25.00 - 51.00"}, {230, "229.00 - 255.00"}}},
        {ThreeClasses(), 2, {{12, "0.00 - 12.50"}, {13, "12.50 - 40.00"}, {41, "40.00 - 255.00"}}},
    };
    for (const auto& c : cases) {
        // These colours have nothing to do with the classes, so a style that took its colours from
        // the table would fail. Red and green differ from value to value, which also exposes
        // entries out of order.
        Palette colours;
        for (int v = 0; v < 256; ++v)
            colours.Entries[static_cast<size_t>(v)] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), 7};
        const Xml xml = ParseXml(QgisPalettedStyle(c.table, c.scale, colours));
        const CPLXMLNode* renderer = CPLGetXMLNode(xml.get(), "=qgis.pipe.rasterrenderer");
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(Attribute(renderer, "type"), "paletted");
        EXPECT_EQ(Attribute(renderer, "band"), "1");
        const auto entries = Children(CPLGetXMLNode(const_cast<CPLXMLNode*>(renderer), "colorPalette"), "paletteEntry");
        // One entry per value, not per class; the loops below index up to 255.
        ASSERT_EQ(entries.size(), 256u);
        for (int v = 0; v < 256; ++v) {
            EXPECT_EQ(Attribute(entries[static_cast<size_t>(v)], "value"), std::to_string(v));
            // HexOf takes a blue-first triple, so the palette's blue of 7 leads and red comes
            // last.
            EXPECT_EQ(Attribute(entries[static_cast<size_t>(v)], "color"),
                      HexOf({7, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v)}));
        }
        for (const auto& [v, label] : c.labels)
            EXPECT_EQ(Attribute(entries[static_cast<size_t>(v)], "label"), label) << v;
    }
}

/*
 * Turns a colour table into a legend in several forms. LegendClasses reduces the table to rows of
 * bounds, texts and colours, and the picture, the metadata line and the QGIS style all start from
 * those rows. For a picture, MakeLayout checks the rows and settles positions and swatch colours
 * in a Layout, which Paint turns into RGB bytes and Svg into markup, so both formats show the same
 * swatches and texts. BgrTriple colours hold blue first, so output in red, green, blue order reads
 * them at indexes 2, 1, 0.
 */
#include "color/Legend.h"

#include "raster/FileNames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

#include "color/ColorTableDrawing.h"
#include "color/Coloring.h"
#include "raster/AtomicFile.h"
#include "raster/PngStream.h"
#include "raster/Refuse.h"

namespace {

using Glyph = std::array<uint8_t, kLegendGlyphRows>;

// LegendGlyph indexes this by the character minus '0', so the entries must stay in the order of
// the digits.
constexpr Glyph kDigits[10] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
constexpr Glyph kBlank{};
constexpr Glyph kMinus{0, 0, 0, 0x1F, 0, 0, 0};
constexpr Glyph kPoint{0, 0, 0, 0, 0, 0x0C, 0x0C};
constexpr Glyph kPercent{0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03};

constexpr BgrTriple kOutline{0, 0, 0};

// The bound as the dialog writes it, without its trailing blanks.
std::string BoundText(float bound)
{
    std::string text = BoundLabel(bound);
    // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// LegendClasses stretches the last class up to this value, and QgisClassedStyle compares colours
// up to it.
float ScaleTop(ShareScale scale) { return scale == ShareScale::Byte ? 255.0f : 100.0f; }

// Limits the count to the 256 cells that exist: a negative ClassCount gives no rows, and one that
// is too large cannot index past Cells.
int32_t ClassesOf(const ColorTable& table)
{
    return std::clamp<int32_t>(table.ClassCount, 0, static_cast<int32_t>(table.Cells.size()));
}

// The picture of the legend, whatever file holds it.
struct Swatch {
    int32_t Top = 0;              // of its outline
    // Holds kInsideRows entries, set by MakeLayout; Paint indexes it by row without a check of its
    // own.
    std::vector<BgrTriple> Rows;  // its inside, top to bottom
    std::string Text;
};

struct Layout {
    int32_t Width = 0, Height = 0;
    std::vector<Swatch> Swatches;
};

// 20 - 4 = 16: a swatch is kBandHeight - 2 = 18 rows high, and its outline takes the first and the
// last of them.
constexpr int32_t kInsideRows = kBandHeight - 4;

// With smoothing, inside row r of a class whose values are first..last shows
// the highest value of the r-th of kInsideRows equal parts of them: the last row
// is the class colour, and the rows run as the values do.
int ValueOfRow(int first, int last, int r)
{
    const int n = last - first + 1;
    // Values 1..10 give n = 10: row 0 shows 1 + 9 / 16 = 1, row 7 shows 1 + 79 / 16 = 5 and row 15
    // shows 1 + 159 / 16 = 10. Integer division repeats values when there are fewer than 16 and
    // skips some when there are more. Needs first <= last.
    return first + ((r + 1) * n - 1) / kInsideRows;
}

// Fills `layout` for both Paint and Svg, or refuses with a reason in `why`. All checks on the
// table come before the first swatch is added, so a refused table leaves the layout empty.
bool MakeLayout(const ColorTable& table, ShareScale scale, bool smoothing, Layout& layout, std::string* why)
{
    const std::vector<LegendClass> rows = LegendClasses(table, scale);
    if (rows.empty())
        return Refuse(why, "the colour table has no classes");
    // Has to come before the conversions to int below: std::clamp lets a NaN through, and
    // converting a NaN to int is undefined.
    for (const LegendClass& row : rows)
        if (!std::isfinite(row.LowerBound) || !std::isfinite(row.UpperBound))
            return Refuse(why, "a bound of the colour table is not a number");
    std::optional<ValueColorTable> values;
    // ValueColors gives none when some value would take its colour from the pixel before it; a
    // swatch has no such pixel. Without smoothing `values` stays empty and the class colours are
    // used.
    if (smoothing && !(values = ValueColors(table, true)))
        return Refuse(why, "the colour table leaves some values without a colour");
    size_t longest = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        Swatch s;
        s.Top = kBandTop + kBandHeight * static_cast<int32_t>(k);
        s.Text = LegendRowText(rows[k]);
        longest = std::max(longest, s.Text.size());
        // The values of the class: above the bound below it (value 0, which no
        // class colours, left out) up to its own, as ClassifyValue takes them.
        const float low = rows[k].LowerBound, high = rows[k].UpperBound;
        // A bound of 10 or of 10.5 below the class both give 11 as its first value. The clamp
        // keeps the conversion in range; its upper limit of 256 lies above any `last`, which marks
        // a class that starts beyond the gray values as empty.
        const int first = k == 0 ? 1 : static_cast<int>(std::clamp(std::floor(low) + 1.0f, 1.0f, 256.0f));
        const int last = static_cast<int>(std::clamp(std::floor(high), 0.0f, 255.0f));
        // A class that no whole value falls in, such as one from 10.2 to 10.8 with first 11 and
        // last 10, still gets a swatch, in its plain class colour.
        for (int r = 0; r < kInsideRows; ++r)
            s.Rows.push_back(values && first <= last ? (*values)[static_cast<size_t>(ValueOfRow(first, last, r))]
                                                     : rows[k].Color);
        layout.Swatches.push_back(std::move(s));
    }
    // The longest text sets the width for all rows: "0.00 - 10.00" has 12 characters, so 74 + 12 x
    // 12 + 20 = 238 pixels.
    layout.Width = kLabelLeft + kLegendAdvance * static_cast<int32_t>(longest) + kBandLeft;
    // As the dialog's paint box: a band's height of room below the last class.
    layout.Height = kBandHeight * static_cast<int32_t>(rows.size() + 1);
    return true;
}

// The legend as rows of RGB bytes.
std::vector<uint8_t> Paint(const Layout& layout)
{
    const size_t stride = static_cast<size_t>(layout.Width) * 3;
    std::vector<uint8_t> rgb(stride * static_cast<size_t>(layout.Height));
    // Sets one pixel, turning blue-first into red-first order. Points outside the picture are
    // dropped, so the loops below need no bounds checks of their own.
    const auto put = [&](int32_t x, int32_t y, const BgrTriple& c) {
        if (x < 0 || y < 0 || x >= layout.Width || y >= layout.Height)
            return;
        uint8_t* p = &rgb[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
        p[0] = c[2];
        p[1] = c[1];
        p[2] = c[0];
    };
    for (int32_t y = 0; y < layout.Height; ++y)
        for (int32_t x = 0; x < layout.Width; ++x)
            put(x, y, kLegendBackground);
    for (const Swatch& s : layout.Swatches) {
        for (int32_t y = 0; y < kBandHeight - 2; ++y)
            for (int32_t x = 0; x < kBandWidth; ++x) {
                // Rows 0 and 17 and columns 0 and 49 are outline. Inside, y runs from 1 to 16, so
                // y - 1 stays within the 16 entries of Rows.
                const bool inside = y > 0 && y < kBandHeight - 3 && x > 0 && x < kBandWidth - 1;
                put(kBandLeft + x, s.Top + y, inside ? s.Rows[static_cast<size_t>(y - 1)] : kOutline);
            }
        for (size_t i = 0; i < s.Text.size(); ++i) {
            // A character without a glyph draws nothing but keeps its place, since `left` depends
            // only on the index i.
            const Glyph* glyph = LegendGlyph(s.Text[i]);
            const int32_t left = kLabelLeft + kLegendAdvance * static_cast<int32_t>(i);
            for (int32_t gy = 0; glyph && gy < kLegendGlyphRows; ++gy)
                for (int32_t gx = 0; gx < kLegendGlyphColumns; ++gx) {
                    // The shift brings the bit for column gx down to bit 0: column 0 reads bit 4,
                    // column 4 reads bit 0.
                    if (!((*glyph)[static_cast<size_t>(gy)] >> (kLegendGlyphColumns - 1 - gx) & 1))
                        continue;
                    for (int32_t py = 0; py < kLegendFontPixel; ++py)
                        for (int32_t px = 0; px < kLegendFontPixel; ++px)
                            put(left + gx * kLegendFontPixel + px, s.Top + kLegendTextDown + gy * kLegendFontPixel + py,
                                kLegendInk);
                }
        }
    }
    return rgb;
}

bool WritePng(const Layout& layout, AtomicFile& out, std::string* why)
{
    const std::vector<uint8_t> rgb = Paint(layout);
    PngStream png(out);
    if (png.Begin(layout.Width, layout.Height, PngStream::Kind::Rgb) &&
        png.Rows(rgb.data(), layout.Height, int64_t{layout.Width} * 3) && png.End())
        return true;
    // A failure of the file takes precedence over the PNG library's message, because a failed
    // write also makes the PNG calls fail.
    return Refuse(why,
                  out.Failed() ? out.Error() : "the legend cannot be written as PNG (libpng: " + png.Error() + ")");
}

std::string Hex(const BgrTriple& c)
{
    // Seven characters and the terminating null fill this exactly.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[2], c[1], c[0]);
    return text;
}

std::string Svg(const Layout& layout)
{
    const std::string w = std::to_string(layout.Width), h = std::to_string(layout.Height);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
                      "\" shape-rendering=\"crispEdges\">\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h + "\" fill=\"" + Hex(kLegendBackground) + "\"/>\n";
    const std::string left = std::to_string(kBandLeft), inLeft = std::to_string(kBandLeft + 1);
    const std::string inWidth = std::to_string(kBandWidth - 2);
    for (const Swatch& s : layout.Swatches) {
        // The outline is a full black rectangle that the row rectangles then cover except for a
        // one-pixel border. SVG paints later elements over earlier ones, so it must come first.
        svg += "<g class=\"class\">\n<rect x=\"" + left + "\" y=\"" + std::to_string(s.Top) + "\" width=\"" +
               std::to_string(kBandWidth) + "\" height=\"" + std::to_string(kBandHeight - 2) + "\" fill=\"" +
               Hex(kOutline) + "\"/>\n";
        // Runs of equal rows as one rectangle: a plain swatch is a single one.
        for (size_t r = 0; r < s.Rows.size();) {
            // Finds the end of the run that starts at r: with rows 0..3 equal and row 4 different,
            // end becomes 4, the rectangle is 4 high and the next run starts at row 4.
            size_t end = r + 1;
            while (end < s.Rows.size() && s.Rows[end] == s.Rows[r])
                ++end;
            svg += "<rect x=\"" + inLeft + "\" y=\"" + std::to_string(s.Top + 1 + static_cast<int32_t>(r)) +
                   "\" width=\"" + inWidth + "\" height=\"" + std::to_string(end - r) + "\" fill=\"" + Hex(s.Rows[r]) +
                   "\"/>\n";
            r = end;
        }
        // The bounds are digits, points, blanks and minus signs: nothing to escape.
        svg += "<text x=\"" + std::to_string(kLabelLeft) + "\" y=\"" +
               std::to_string(s.Top + kLegendTextDown + kLegendGlyphRows * kLegendFontPixel) +
               "\" font-family=\"monospace\" font-size=\"" + std::to_string(kLegendGlyphRows * kLegendFontPixel) +
               "\" fill=\"" + Hex(kLegendInk) + "\">" + s.Text + "</text>\n</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace

// The pointers refer to constants that last for the whole run, so callers neither free nor copy
// them, but must test for null.
const std::array<uint8_t, kLegendGlyphRows>* LegendGlyph(char c)
{
    if (c >= '0' && c <= '9')
        return &kDigits[c - '0'];
    switch (c) {
    case ' ':
        return &kBlank;
    case '-':
        return &kMinus;
    case '.':
        return &kPoint;
    case '%':
        return &kPercent;
    default:
        return nullptr;
    }
}

// Bounds 10, 20 and 30 on a scale ending at 100 give the rows 0 to 10, 10 to 20 and 20 to 100. In
// the std::max for the last class the cell's bound comes first, so a NaN there is kept and
// MakeLayout can refuse it.
std::vector<LegendClass> LegendClasses(const ColorTable& table, ShareScale scale)
{
    const int32_t classes = ClassesOf(table);
    std::vector<LegendClass> rows;
    for (int32_t k = 0; k < classes; ++k) {
        const ColorCell& cell = table.Cells[static_cast<size_t>(k)];
        LegendClass row;
        row.LowerBound = k == 0 ? 0.0f : table.Cells[static_cast<size_t>(k - 1)].UpperBound;
        // The last class takes every value above the bound below it.
        row.UpperBound = k == classes - 1 ? std::max(cell.UpperBound, ScaleTop(scale)) : cell.UpperBound;
        row.Lower = BoundText(row.LowerBound);
        row.Upper = BoundText(row.UpperBound);
        row.Color = CellColor(cell);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string LegendRowText(const LegendClass& row) { return row.Lower + " - " + row.Upper; }

std::string ClassesMetadata(const ColorTable& table, ShareScale scale)
{
    std::string text;
    for (const LegendClass& row : LegendClasses(table, scale))
        text += (text.empty() ? "" : ";") + row.Lower + "-" + row.Upper + ":" + std::to_string(row.Color[2]) + "," +
                std::to_string(row.Color[1]) + "," + std::to_string(row.Color[0]);
    return text;
}

namespace {

std::string HexOf(const PaletteEntry& c) { return Hex({c.Blue, c.Green, c.Red}); }

std::string NumberText(double v)
{
    // Nine significant digits are enough to tell any two float bounds apart.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The values 0..255 of each class, as ClassifyValue gives them: above the
// bound below it (value 0, which no class colours, left out) up to its own;
// the last class takes every value above too.
struct ClassValues {
    // First > Last means that no value falls in the class; the defaults describe such a class.
    int First = 1, Last = 0;
};
std::vector<ClassValues> ValuesOfClasses(const ColorTable& table, const std::vector<LegendClass>& rows)
{
    std::vector<ClassValues> values;
    for (size_t k = 0; k < rows.size(); ++k) {
        ClassValues c;
        c.First =
            k == 0 ? 1 : static_cast<int>(std::clamp(std::floor(table.Cells[k - 1].UpperBound) + 1.0f, 1.0f, 256.0f));
        // The last class runs to 255 on either scale, unlike in MakeLayout, where it ends at its
        // row's upper bound.
        c.Last = k + 1 == rows.size()
                     ? 255
                     : static_cast<int>(std::clamp(std::floor(table.Cells[k].UpperBound), 0.0f, 255.0f));
        values.push_back(c);
    }
    return values;
}

}  // namespace

std::string QgisClassedStyle(const ColorTable& table, ShareScale scale, const Palette& colours)
{
    const std::vector<LegendClass> rows = LegendClasses(table, scale);
    const std::vector<ClassValues> values = ValuesOfClasses(table, rows);
    // Whether the colouring was smoothed, from the colours of the values that
    // occurred (the others' cells hold what they held before): the rule that
    // gives more of the raster's colours.
    const std::optional<ValueColorTable> plain = ValueColors(table, false), blended = ValueColors(table, true);
    // A value on which both rules agree adds to both counts, so only values where they differ
    // decide. Value 0 is left out because it has the same fixed colour under either rule.
    int plainVotes = 0, blendedVotes = 0;
    const auto colourOf = [](const BgrTriple& c) { return PaletteEntry{c[2], c[1], c[0]}; };
    for (int v = 1; v <= static_cast<int>(ScaleTop(scale)) && plain && blended; ++v) {
        const PaletteEntry& held = colours.Entries[static_cast<size_t>(v)];
        plainVotes += held == colourOf((*plain)[static_cast<size_t>(v)]);
        blendedVotes += held == colourOf((*blended)[static_cast<size_t>(v)]);
    }
    // A tie counts as plain, and so does a table for which either rule is missing, as the loop
    // then never runs.
    const bool smoothed = blendedVotes > plainVotes;
    const std::optional<ValueColorTable>& rule = smoothed ? blended : plain;
    // Without a rule the colours come straight from the raster's palette.
    const auto colourOfValue = [&](int v) {
        return rule ? colourOf((*rule)[static_cast<size_t>(v)]) : colours.Entries[static_cast<size_t>(v)];
    };
    const std::string top = NumberText(ScaleTop(scale));
    std::string qml =
        "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
        "<qgis version=\"3.22.0\" styleCategories=\"Symbology\">\n"
        "  <pipe>\n"
        "    <rasterrenderer type=\"singlebandpseudocolor\" band=\"1\" opacity=\"1\" alphaBand=\"-1\" "
        "nodataColor=\"\" classificationMin=\"0\" classificationMax=\"" +
        top +
        "\">\n"
        "      <rasterTransparency/>\n"
        "      <rastershader>\n"
        "        <colorrampshader colorRampType=\"" +
        std::string(smoothed ? "INTERPOLATED" : "DISCRETE") +
        "\" classificationMode=\"1\" clip=\"0\" minimumValue=\"0\" maximumValue=\"" + top +
        "\" labelPrecision=\"2\">\n";
    // Label and colour go into the XML unescaped, so a label must not hold quotes, ampersands or
    // angle brackets.
    const auto item = [&qml](double value, const PaletteEntry& colour, const std::string& label) {
        qml += "          <item value=\"" + NumberText(value) + "\" color=\"" + HexOf(colour) +
               "\" alpha=\"255\" label=\"" + label + "\"/>\n";
    };
    // A discrete shader gives a value the first item at or above it: value 0,
    // then each class up to its bound. An interpolated one blends between
    // neighbouring items: the first class is plain from 1 to its bound, each
    // other runs from the colour of the class below at its bound to its own.
    item(0, colourOfValue(0), "0");
    for (size_t k = 0; k < rows.size(); ++k) {
        const ClassValues& c = values[k];
        if (c.First > c.Last)
            continue;  // a class no value falls in
        const PaletteEntry colour = colourOfValue(c.Last);
        // Without this extra item an interpolated ramp would blend from the colour of value 0 to
        // the first class. With a first bound of 10 the items stand at 0, 1 and 10. A class
        // holding only value 1 needs just the item at its bound.
        if (smoothed && k == 0 && c.First < c.Last)
            item(c.First, colourOfValue(c.First), " ");
        // The last class reaches the scale's top; blended, only up to its bound.
        const float bound = smoothed ? table.Cells[k].UpperBound : rows[k].UpperBound;
        // With a last bound of 30 on a scale ending at 100, the item stands at 30 when smoothed
        // and at 100 when discrete. Bounds above 255 are cut to 255, the highest gray value.
        item(std::min(bound, 255.0f), colour, LegendRowText(rows[k]));
    }
    qml +=
        "        </colorrampshader>\n"
        "      </rastershader>\n"
        "    </rasterrenderer>\n"
        "    <brightnesscontrast brightness=\"0\" contrast=\"0\" gamma=\"1\"/>\n"
        "    <huesaturation saturation=\"0\" grayscaleMode=\"0\" colorizeOn=\"0\" colorizeStrength=\"100\" "
        "colorizeRed=\"255\" colorizeGreen=\"128\" colorizeBlue=\"128\"/>\n"
        "    <rasterresampler maxOversampling=\"2\"/>\n"
        "  </pipe>\n"
        "  <blendMode>0</blendMode>\n"
        "</qgis>\n";
    return qml;
}

// Works on a layout of its own, so `picture` keeps its former content when the table is refused.
bool DrawLegend(const ColorTable& table, ShareScale scale, bool smoothing, LegendPicture& picture, std::string* why)
{
    Layout layout;
    if (!MakeLayout(table, scale, smoothing, layout, why))
        return false;
    picture.Width = layout.Width;
    picture.Height = layout.Height;
    picture.Rgb = Paint(layout);
    return true;
}

bool WriteLegend(const ColorTable& table, ShareScale scale, bool smoothing, const std::string& path, std::string* why)
{
    std::string reason;
    const auto refuse = [why](const std::string& what) { return Refuse(why, what); };
    const std::string ext = LowerExtension(path);
    const bool png = ext == ".png";
    if (!png && ext != ".svg")
        return refuse(path + ": a legend is written as .png or .svg");
    // The layout is made before the file is opened, so a table that gives no legend never gets as
    // far as the output.
    Layout layout;
    if (!MakeLayout(table, scale, smoothing, layout, &reason))
        return refuse(path + ": " + reason);
    AtomicFile out(path);
    if (!out.Open())
        return refuse(out.Error());
    if (png) {
        if (!WritePng(layout, out, &reason))
            return refuse(reason);
    } else {
        const std::string svg = Svg(layout);
        if (!out.Write(svg.data(), svg.size()))
            return refuse(out.Error());
    }
    // Has to be the last step: every failure above returns before it, so a partly written legend
    // is never committed.
    if (!out.Commit())
        return refuse(out.Error());
    return true;
}

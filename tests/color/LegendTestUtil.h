#pragma once
// Readers of the legend's files and of the QGIS style, for the tests: a PNG's
// pixels and an XML tree, both through GDAL, which reads them without help
// from the writer's code.

#include <cpl_minixml.h>
#include <gdal_priv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "color/Legend.h"
#include "raster/Image_Tools.h"

struct RgbPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Bytes;  // R, G, B per pixel, lines from the top
    BgrTriple At(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)) * 3;
        return {Bytes[i + 2], Bytes[i + 1], Bytes[i]};
    }
};

// The picture of a 3-band PNG; Width 0 when it cannot be read as one.
inline RgbPicture ReadRgb(const std::string& path)
{
    GDALAllRegister();
    RgbPicture p;
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds || ds->GetRasterCount() != 3)
        return p;
    const int w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
    p.Bytes.resize(static_cast<size_t>(w) * h * 3);
    int bands[] = {1, 2, 3};
    if (ds->RasterIO(GF_Read, 0, 0, w, h, p.Bytes.data(), w, h, GDT_Byte, 3, bands, 3, 3 * w, 1, nullptr) != CE_None)
        return {};
    p.Width = w;
    p.Height = h;
    return p;
}

// The text the legend's glyphs spell from (x, y), one advance after another
// while a glyph of the font is found there, trailing blanks dropped; '?' for
// a cell that matches no glyph.
inline std::string ReadGlyphs(const RgbPicture& p, int x, int y)
{
    static const std::string kFont = "0123456789 -.%";
    std::string text;
    for (int left = x; left + kLegendAdvance <= p.Width; left += kLegendAdvance) {
        char found = '?';
        for (char c : kFont) {
            const auto& glyph = *LegendGlyph(c);
            bool same = true;
            // Every font pixel of the cell, and the blank column after it.
            for (int gy = 0; same && gy < kLegendGlyphRows * kLegendFontPixel; ++gy)
                for (int gx = 0; same && gx < kLegendAdvance; ++gx) {
                    const int col = gx / kLegendFontPixel, row = gy / kLegendFontPixel;
                    const bool ink = col < kLegendGlyphColumns &&
                                     (glyph[static_cast<size_t>(row)] >> (kLegendGlyphColumns - 1 - col) & 1);
                    same = p.At(left + gx, y + gy) == (ink ? kLegendInk : kLegendBackground);
                }
            if (same) {
                found = c;
                break;
            }
        }
        text += found;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

struct XmlFree {
    void operator()(CPLXMLNode* n) const { CPLDestroyXMLNode(n); }
};
using Xml = std::unique_ptr<CPLXMLNode, XmlFree>;

inline Xml ParseXml(const std::string& text) { return Xml(CPLParseXMLString(text.c_str())); }

// The element children of `node` named `name`, in order.
inline std::vector<const CPLXMLNode*> Children(const CPLXMLNode* node, const char* name)
{
    std::vector<const CPLXMLNode*> found;
    for (const CPLXMLNode* c = node ? node->psChild : nullptr; c; c = c->psNext)
        if (c->eType == CXT_Element && std::string(c->pszValue) == name)
            found.push_back(c);
    return found;
}

inline std::string Attribute(const CPLXMLNode* node, const char* name)
{
    return CPLGetXMLValue(const_cast<CPLXMLNode*>(node), name, "");
}

// "#rrggbb" of a colour.
inline std::string HexOf(const BgrTriple& c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[2], c[1], c[0]);
    return text;
}

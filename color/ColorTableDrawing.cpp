/*
 * Lays out a colour table as lists of rectangles and texts, and leaves the painting to the caller.
 * DrawColorTable goes down the classes, taking labels from BoundLabel and fade rows from
 * FadeColor; later rectangles cover earlier ones, so their order matters.
 */
#include "color/ColorTableDrawing.h"

#include <algorithm>
#include <cstdio>

#include "color/Coloring.h"

std::string BoundLabel(float bound)
{
    // Room for the largest float, which has 39 digits before the point.
    char text[64];
    std::snprintf(text, sizeof text, "%3.2lf   ", static_cast<double>(bound));
    return text;
}

BgrTriple FadeColor(const ColorCell& top, const ColorCell& next, int row)
{
    // Row 5 gives 0.25, so components 100 and 200 mix to 125; row 19 stops at 0.95, short of the
    // next colour.
    const float h = static_cast<float>(row) / 20.0f;
    // Exact for these magnitudes: the truncation sees the true value of the formula.
    return MixColors(top, next, static_cast<long double>(h));
}

ColorTableDrawing DrawColorTable(const ColorTable& table, bool smoothing)
{
    // Keeps the indexes below within Cells; a negative count draws no bands.
    const int32_t classes = std::clamp<int32_t>(table.ClassCount, 0, static_cast<int32_t>(table.Cells.size()));
    ColorTableDrawing d;
    // Three classes give 80: bands from 10 to 70 and a margin of 10 at each end.
    d.PaintBoxHeight = kBandHeight * (classes + 1);
    d.Rects.push_back({kBandLeft, kBandTop, kBandWidth, kBandHeight * classes, std::nullopt});
    constexpr BgrTriple kBlack{0, 0, 0};
    for (int32_t k = 0; k < classes; ++k) {
        const ColorCell& cell = table.Cells[static_cast<size_t>(k)];
        const int32_t top = kBandTop + kBandHeight * k;
        const bool last = k == classes - 1;
        if (!last)
            d.Texts.push_back({kLabelLeft, kLabelTop + kBandHeight * k, BoundLabel(cell.UpperBound)});
        if (smoothing) {
            for (int32_t i = 0; i < kBandHeight; ++i) {
                // The last class has no next one to fade to, and in a full table k + 1 would leave
                // Cells.
                const BgrTriple color =
                    last ? CellColor(cell) : FadeColor(cell, table.Cells[static_cast<size_t>(k + 1)], i);
                d.Rects.push_back({kBandLeft, top + i, kBandWidth, 1, color});
            }
        } else {
            // 50 x 18: a one-pixel black outline around the class colour.
            d.Rects.push_back({kBandLeft, top, kBandWidth, kBandHeight - 2, kBlack});
            d.Rects.push_back({kBandLeft + 1, top + 1, kBandWidth - 2, kBandHeight - 4, CellColor(cell)});
        }
    }
    return d;
}

int32_t PaletteDialogHeight(int32_t okButtonBottom, int32_t paintBoxHeight)
{
    return std::max(okButtonBottom + 30, paintBoxHeight + 60);
}

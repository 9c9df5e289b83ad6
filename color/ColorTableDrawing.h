#pragma once
// What the palette dialog draws into its paint box for a ColorTable: a column of
// coloured bands, one per class, with the bound of each class beside the
// boundary below its band. Coordinates are the paint box's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "color/ColorTable.h"
#include "raster/Image_Tools.h"

inline constexpr int32_t kBandLeft = 20;
inline constexpr int32_t kBandWidth = 50;
inline constexpr int32_t kBandTop = 10;
inline constexpr int32_t kBandHeight = 20;
inline constexpr int32_t kLabelLeft = 74;
inline constexpr int32_t kLabelTop = 24;  // the label of class k at kLabelTop + 20k

// A filled rectangle; no colour stands for the button face.
struct DrawnRect {
    int32_t Left, Top, Width, Height;
    std::optional<BgrTriple> Color;
};

// A text whose top-left corner is (X, Y), on the button face.
struct DrawnText {
    int32_t X, Y;
    std::string Text;
};

struct ColorTableDrawing {
    int32_t PaintBoxHeight = 0;
    std::vector<DrawnRect> Rects;  // in drawing order
    std::vector<DrawnText> Texts;
};

// The label of a bound: "%3.2lf" followed by three blanks.
std::string BoundLabel(float bound);

// Row `row` (0..19) of the smoothed band of class `top`, fading toward the class
// `next` below it: each component c_top x (1 - h) + c_next x h, h = row / 20 in
// single precision, truncated.
BgrTriple FadeColor(const ColorCell& top, const ColorCell& next, int row);

// The bands of classes 0..ClassCount-1: plain rectangles with a black outline and
// two rows of button face below each, or with `smoothing` the fades, the last
// band plain. The bound of the last class is never written.
ColorTableDrawing DrawColorTable(const ColorTable& table, bool smoothing);

// The dialog's outer height: room below the OK button and below the paint box.
int32_t PaletteDialogHeight(int32_t okButtonBottom, int32_t paintBoxHeight);

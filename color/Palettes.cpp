/*
 * Holds the built-in palettes and copies one into a caller's table, pairing each colour with an
 * upper bound that suits the dynamic scale. The bounds are first written as steps of ten and then
 * replaced on the byte scale, while the returned texts give the range.
 */
#include "color/Palettes.h"

namespace {

struct Rgb {
    int32_t Red, Green, Blue;
};

// The first subscript is the index that kPaletteNames shares, so both must keep the same order.
// Within a palette the first colour goes to the class with the lowest bound.
constexpr Rgb kPalettes[kPaletteCount][kPaletteClasses] = {
    {{0, 128, 128},
     {0, 236, 236},
     {0, 217, 0},
     {128, 255, 128},
     {191, 250, 133},
     {255, 255, 0},
     {210, 210, 0},
     {255, 128, 0},
     {255, 0, 0},
     {128, 0, 0}},
    {{255, 0, 0},
     {255, 136, 136},
     {255, 206, 183},
     {255, 255, 0},
     {255, 255, 210},
     {202, 255, 202},
     {128, 255, 128},
     {0, 196, 0},
     {0, 128, 0},
     {0, 64, 0}},
    {{255, 200, 200},
     {255, 175, 175},
     {255, 150, 150},
     {255, 125, 125},
     {255, 100, 100},
     {255, 75, 75},
     {255, 50, 50},
     {255, 25, 25},
     {255, 0, 0},
     {200, 0, 0}},
    {{200, 255, 200},
     {175, 255, 175},
     {150, 255, 150},
     {125, 255, 125},
     {100, 255, 100},
     {75, 255, 75},
     {50, 255, 50},
     {25, 255, 25},
     {0, 255, 0},
     {0, 200, 0}},
    {{200, 200, 255},
     {175, 175, 255},
     {150, 150, 255},
     {125, 125, 255},
     {100, 100, 255},
     {75, 75, 255},
     {50, 50, 255},
     {25, 25, 255},
     {0, 0, 255},
     {0, 0, 200}},
};

}  // namespace

const std::array<const char*, kPaletteCount> kPaletteNames = {
    "Colored Palette 1", "Colored Palette 2", "Colored Palette 3", "Colored Palette 4", "Colored Palette 5"};

ScaleTexts LoadPalette(ColorTable& table, int index, ShareScale scale)
{
    ScaleTexts texts{"0", "100"};
    // Leaves before any write, so an earlier palette and its ClassCount survive an index of -1.
    if (index < 0 || index >= kPaletteCount)
        return texts;
    for (int k = 0; k < kPaletteClasses; ++k) {
        const Rgb& c = kPalettes[index][k];
        table.Cells[static_cast<size_t>(k)] = {static_cast<float>(10 * (k + 1)), c.Red, c.Green, c.Blue};
    }
    if (scale == ShareScale::Byte) {
        // A running double sum, truncated: 25, 51, 76, 102, 127, 153, 178, 204, 229, 255.
        double counter = 25.5;
        for (int k = 0; k < kPaletteClasses; ++k) {
            // Only the bound changes; the colour stays. Multiples of 25.5 are exact in a double,
            // so the tenth sum is 255 and truncation cannot make it 254.
            table.Cells[static_cast<size_t>(k)].UpperBound = static_cast<float>(static_cast<int32_t>(counter));
            counter += 25.5;
        }
        texts.Max = "255";
    }
    table.ClassCount = kPaletteClasses;
    return texts;
}

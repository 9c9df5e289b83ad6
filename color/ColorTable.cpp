/*
 * Converts the table cell by cell, so that palette entry v has the colour of cell v.
 */
#include "color/ColorTable.h"

Palette PaletteOf(const ColorTable& table)
{
    Palette p;
    for (size_t e = 0; e < table.Cells.size(); ++e) {
        const ColorCell& c = table.Cells[e];
        p.Entries[e] =
            PaletteEntry{static_cast<uint8_t>(c.Red), static_cast<uint8_t>(c.Green), static_cast<uint8_t>(c.Blue)};
    }
    return p;
}

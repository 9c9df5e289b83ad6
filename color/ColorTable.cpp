#include "color/ColorTable.h"

ColorTable GrayRampColorTable()
{
    ColorTable t;
    for (int e = 0; e < 256; ++e)
        t.Cells[e] = ColorCell{static_cast<float>(e), e, e, e};
    return t;
}

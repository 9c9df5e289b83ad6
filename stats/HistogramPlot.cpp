#include "stats/HistogramPlot.h"

#include <algorithm>

PixelRect PaintedPixels(const Stroke& s)
{
    if (s.X0 == s.X1) {
        // Rows from Y0 towards Y1, Y1 left out.
        const int32_t top = s.Y1 < s.Y0 ? s.Y1 + 1 : s.Y0;
        const int32_t height = s.Y1 < s.Y0 ? s.Y0 - s.Y1 : s.Y1 - s.Y0;
        return {s.X0, top, height > 0 ? 1 : 0, height};
    }
    const int32_t left = s.X1 < s.X0 ? s.X1 + 1 : s.X0;
    const int32_t width = s.X1 < s.X0 ? s.X0 - s.X1 : s.X1 - s.X0;
    return {left, s.Y0, width, width > 0 ? 1 : 0};
}

HistogramPlot PlotHistogram(const GrayCounts& counts, int32_t paintBoxHeight)
{
    HistogramPlot plot;
    const int32_t b = paintBoxHeight - 5;
    plot.Baseline = b;
    plot.Strokes.reserve(256 + 1 + 13);
    const int64_t largest = *std::max_element(counts.begin(), counts.end());
    // With every counter 0 the line ends would be 0 / 0: the plot is the axis and ticks alone.
    if (largest > 0) {
        const long double m = static_cast<long double>(largest);
        for (int32_t x = 0; x < 256; ++x) {
            // One operation per statement, each rounded to the 64-bit significand.
            const long double quotient = static_cast<long double>(counts[x]) / m;
            const long double rest = 1.0L - quotient;
            const long double y = rest * static_cast<long double>(b);
            plot.Strokes.push_back({x, b, x, static_cast<int32_t>(y)});
        }
    }
    plot.Strokes.push_back({0, b, 255, b});
    for (int32_t x = 0; x <= 240; x += 20)
        plot.Strokes.push_back({x, b + 4, x, b});
    return plot;
}

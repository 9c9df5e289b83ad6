#pragma once
// The plain reference the fast density engine is checked against: every window
// counted cell by cell, and the disk drawn ring by ring with each ring's own
// angular step, the angle accumulated step by step. Slow on purpose; core C++ only.

#include <cmath>
#include <cstdint>
#include <vector>

#include "density/Density.h"
#include "raster/Raster.h"

namespace naive {

// A (2R+1) x (2R+1) mask, line first; cell (R + dy, R + dx) is offset (dy, dx).
// 1 on the disk, 255 elsewhere.
struct DiskMask {
    int32_t Radius = 0;
    std::vector<uint8_t> Cells;
    int32_t Side() const { return 2 * Radius + 1; }
    uint8_t& At(int32_t dy, int32_t dx)
    {
        return Cells[static_cast<size_t>(Radius + dy) * Side() + static_cast<size_t>(Radius + dx)];
    }
    uint8_t At(int32_t dy, int32_t dx) const
    {
        return Cells[static_cast<size_t>(Radius + dy) * Side() + static_cast<size_t>(Radius + dx)];
    }
};

inline DiskMask EmptyDiskMask(int32_t radius)
{
    DiskMask m;
    m.Radius = radius;
    m.Cells.assign(static_cast<size_t>(m.Side()) * m.Side(), 255);
    return m;
}

// Draws ring k into `mask`: every circle rho = k, k - 1, ..., 0 at ring k's step.
inline void DrawRing(DiskMask& mask, int32_t k)
{
    const double pi = 4.0 * std::atan(1.0);
    const double degree = pi / 180.0;
    double step;
    int32_t steps;
    if (k <= 33) {
        step = 1.0;
        steps = 360;
    } else if (k <= 64) {
        step = 0.5;
        steps = 720;
    } else if (k <= 107) {
        step = 0.25;
        steps = 1440;
    } else {
        step = 0.125;
        steps = 2880;
    }
    for (int32_t rho = k; rho >= 0; --rho) {
        double a = 0.0;
        for (int32_t n = 0; n < steps; ++n) {
            const double x = a * degree;
            const double ys = rho * std::sin(x);
            const double xc = rho * std::cos(x);
            mask.At(static_cast<int32_t>(ys), static_cast<int32_t>(xc)) = 1;
            a = a + step;
        }
    }
}

inline DiskMask LiteralDisk(int32_t radius)
{
    DiskMask mask = EmptyDiskMask(radius);
    for (int32_t k = 1; k <= radius; ++k)
        DrawRing(mask, k);
    return mask;
}

inline int32_t PixelCount(const DiskMask& mask)
{
    int32_t n = 0;
    for (uint8_t c : mask.Cells)
        n += c == 1;
    return n;
}

inline uint8_t Share(int32_t n, int32_t t, int32_t scale)
{
    const double q = static_cast<double>(n) / static_cast<double>(t);
    const long double product = static_cast<long double>(q) * scale;
    return static_cast<uint8_t>(static_cast<int32_t>(product));
}

// The density as a vector of lines x columns values, computed step by step.
// The parameters must be ones the engine accepts (range >= 0, radius >= 1).
// A circular window uses `disk` when given (for radii whose literal drawing
// would take long), else the literal drawing of radius WindowRadius.
inline std::vector<uint8_t> Density(const Raster& original, const DensityParameters& p, const DiskMask* disk = nullptr)
{
    const int32_t L = original.Lines(), C = original.Columns();
    std::vector<uint8_t> result(static_cast<size_t>(L) * C, 0);
    std::vector<uint8_t> item(static_cast<size_t>(L) * C, 255);
    for (int32_t i = 0; i < L; ++i)
        for (int32_t j = 0; j < C; ++j) {
            const int32_t v = original[i][j];
            if (p.MinThreshold <= v && v <= p.MaxThreshold)
                item[static_cast<size_t>(i) * C + j] = 1;
        }
    auto isItem = [&](int64_t i, int64_t j) { return item[static_cast<size_t>(i * C + j)] == 1; };
    const int32_t scale = p.DynamicScale == 1 ? 100 : 255;
    const bool centered = p.TreatmentType == 1;
    if (p.WindowShape == 1) {
        const int64_t r = p.WindowRange;
        const int64_t area = (2 * r + 1) * (2 * r + 1);
        for (int64_t i = r; i <= L - r - 1; ++i)
            for (int64_t j = r; j <= C - r - 1; ++j) {
                int32_t count = 0;
                if (!centered || isItem(i, j))
                    for (int64_t a = i - r; a <= i + r; ++a)
                        for (int64_t b = j - r; b <= j + r; ++b)
                            count += isItem(a, b);
                result[static_cast<size_t>(i * C + j)] = Share(count, static_cast<int32_t>(area), scale);
            }
    } else if (p.WindowShape == 2) {
        const int32_t R = p.WindowRadius;
        const DiskMask mask = disk ? *disk : LiteralDisk(R);
        const int32_t total = PixelCount(mask);
        for (int64_t i = R; i <= L - R - 1; ++i)
            for (int64_t j = R; j <= C - R - 1; ++j) {
                int32_t count = 0;
                if (!centered || isItem(i, j))
                    for (int32_t dy = -R; dy <= R; ++dy)
                        for (int32_t dx = -R; dx <= R; ++dx)
                            count += mask.At(dy, dx) == 1 && isItem(i + dy, j + dx);
                result[static_cast<size_t>(i * C + j)] = Share(count, total, scale);
            }
    }
    return result;
}

}  // namespace naive

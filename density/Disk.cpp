#include "density/Disk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

bool Disk::Contains(int32_t dy, int32_t dx) const
{
    auto it = std::lower_bound(Runs.begin(), Runs.end(), dy,
                               [](const DiskRun& r, int32_t line) { return r.Line < line; });
    for (; it != Runs.end() && it->Line == dy; ++it)
        if (dx >= it->Left && dx <= it->Right)
            return true;
    return false;
}

double DiskAngleStep(int32_t radius)
{
    if (radius <= 33)
        return 1.0;
    if (radius <= 64)
        return 0.5;
    if (radius <= 107)
        return 0.25;
    return 0.125;
}

int32_t DiskAngleSteps(int32_t radius)
{
    return static_cast<int32_t>(360.0 / DiskAngleStep(radius));  // the steps are exact binary fractions
}

bool BuildDisk(int32_t radius, Disk& disk, std::string* why)
{
    if (radius < 1) {
        if (why)
            *why = "The radius of the circle must be at least 1.";
        return false;
    }
    if (radius > kMaxDiskRadius) {
        if (why)
            *why = "The radius of the circle must be at most " + std::to_string(kMaxDiskRadius) + ".";
        return false;
    }
    const int32_t side = 2 * radius + 1;
    const int64_t words = (side + 63) / 64;
    // A bit per cell while drawing: at most (2R+1)^2 / 8 bytes, bounded by the
    // largest image since the caller only draws disks that fit in its image.
    std::vector<uint64_t> bits;
    std::vector<DiskRun> runs;
    try {
        bits.assign(static_cast<size_t>(words * side), 0);
    } catch (const std::bad_alloc&) {
        if (why)
            *why = "Not enough memory to draw the disk.";
        return false;
    }

    const double pi = 4.0 * std::atan(1.0);
    const double degree = pi / 180.0;
    const double step = DiskAngleStep(radius);
    const int32_t steps = DiskAngleSteps(radius);
    // The angle accumulates step by step from 0; the steps are binary fractions,
    // so every sum up to 360 is exact and equals n x step.
    double a = 0.0;
    for (int32_t n = 0; n < steps; ++n) {
        const double x = a * degree;
        const double s = std::sin(x);
        const double c = std::cos(x);
        for (int32_t rho = 0; rho <= radius; ++rho) {
            const double ys = rho * s;
            const double xc = rho * c;
            const int32_t dy = static_cast<int32_t>(ys);
            const int32_t dx = static_cast<int32_t>(xc);
            const int64_t line = radius + dy;
            const int64_t column = radius + dx;
            bits[static_cast<size_t>(line * words + column / 64)] |= uint64_t{1} << (column % 64);
        }
        a = a + step;
    }

    try {
        for (int32_t line = 0; line < side; ++line) {
            const uint64_t* row = bits.data() + int64_t{line} * words;
            int32_t column = 0;
            while (column < side) {
                // Find the next set bit at or after `column`, then the next clear one.
                int64_t w = column / 64;
                uint64_t word = row[w] & (~uint64_t{0} << (column % 64));
                while (word == 0 && ++w < words)
                    word = row[w];
                if (word == 0)
                    break;
                const int32_t start = static_cast<int32_t>(w * 64 + std::countr_zero(word));
                w = start / 64;
                word = ~row[w] & (~uint64_t{0} << (start % 64));
                while (word == 0 && ++w < words)
                    word = ~row[w];
                const int32_t end = word == 0 ? side : std::min<int32_t>(side, static_cast<int32_t>(w * 64 + std::countr_zero(word)));
                runs.push_back({line - radius, start - radius, end - 1 - radius});
                column = end;
            }
        }
    } catch (const std::bad_alloc&) {
        if (why)
            *why = "Not enough memory to draw the disk.";
        return false;
    }
    disk.Radius = radius;
    disk.Runs = std::move(runs);
    return true;
}

int32_t DiskPixelCount(const Disk& disk)
{
    int64_t count = 0;
    for (const DiskRun& r : disk.Runs)
        count += int64_t{r.Right} - r.Left + 1;
    return static_cast<int32_t>(count);
}

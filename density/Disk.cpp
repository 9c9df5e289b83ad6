#include "density/Disk.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <new>
#include <vector>

#include "raster/Parallel.h"

bool Disk::Contains(int32_t dy, int32_t dx) const
{
    auto it =
        std::lower_bound(Runs.begin(), Runs.end(), dy, [](const DiskRun& r, int32_t line) { return r.Line < line; });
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

namespace {

// Rings rho0 .. rho1 - 1 of the disk of `radius` into `into` (rows of `words`
// words), at the angles of the `steps` sines and cosines. Every value is a
// parameter of its own, kept in a register: a store through `into` cannot be
// taken for one that changes it. Not inlined: inside the workers' loop the
// compiler keeps two of them on the stack.
[[gnu::noinline]] void DrawRings(uint64_t* into, int32_t rho0, int32_t rho1, int32_t radius, int64_t words,
                                 int32_t steps, const double* sines, const double* cosines)
{
    for (int32_t rho = rho0; rho < rho1; ++rho) {
        size_t word = 0;
        uint64_t held = 0;
        for (int32_t n = 0; n < steps; ++n) {
            const double ys = rho * sines[static_cast<size_t>(n)];
            const double xc = rho * cosines[static_cast<size_t>(n)];
            const int32_t dy = static_cast<int32_t>(ys);
            const int32_t dx = static_cast<int32_t>(xc);
            const int64_t line = radius + dy;
            const int64_t column = radius + dx;
            const size_t at = static_cast<size_t>(line * words + column / 64);
            if (at != word) {
                into[word] |= held;
                word = at;
                held = 0;
            }
            held |= uint64_t{1} << (column % 64);
        }
        into[word] |= held;
    }
}

}  // namespace

bool BuildDisk(int32_t radius, Disk& disk, std::string* why, int threads)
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
    // so every sum up to 360 is exact and equals n x step. The disk is drawn
    // ring by ring: neighbouring points of a ring mostly fall in the same word,
    // whose bits are gathered in a register and written when the ring leaves it.
    std::vector<double> sines, cosines;
    try {
        sines.resize(static_cast<size_t>(steps));
        cosines.resize(static_cast<size_t>(steps));
    } catch (const std::bad_alloc&) {
        if (why)
            *why = "Not enough memory to draw the disk.";
        return false;
    }
    double a = 0.0;
    for (int32_t n = 0; n < steps; ++n) {
        sines[static_cast<size_t>(n)] = std::sin(a * degree);
        cosines[static_cast<size_t>(n)] = std::cos(a * degree);
        a = a + step;
    }
    // Large disks: the rings shared out in bands over the workers, each band
    // into its own bits (band 0 into `bits`), which are then merged (the set
    // does not depend on the order). Measured at radius 500: 7.9 ms on one
    // thread, 2.9 ms on 8, no faster on more.
    int32_t bands = std::clamp<int32_t>(threads, 1, std::clamp<int32_t>(radius / 16, 1, 8));
    std::vector<std::vector<uint64_t>> parts;
    try {
        parts.reserve(static_cast<size_t>(bands - 1));
        while (static_cast<int32_t>(parts.size()) < bands - 1)
            parts.emplace_back(bits.size(), 0);
    } catch (const std::bad_alloc&) {
        // Fewer bands, as many as have their bits.
    }
    bands = static_cast<int32_t>(parts.size()) + 1;
    std::atomic<int32_t> next{0};
    RunOnWorkers(bands, [&](int) {
        for (int32_t b = next.fetch_add(1); b < bands; b = next.fetch_add(1))
            DrawRings(b == 0 ? bits.data() : parts[static_cast<size_t>(b - 1)].data(), (radius + 1) * b / bands,
                      (radius + 1) * (b + 1) / bands, radius, words, steps, sines.data(), cosines.data());
    });
    for (const std::vector<uint64_t>& part : parts)
        for (size_t k = 0; k < bits.size(); ++k)
            bits[k] |= part[k];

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
                const int32_t end =
                    word == 0 ? side : std::min<int32_t>(side, static_cast<int32_t>(w * 64 + std::countr_zero(word)));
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

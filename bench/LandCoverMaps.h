#pragma once
// The generated maps the engine benchmarks share: classes 20, 60, 80, 100,
// 150 in patches of a dozen cells with wavy borders, and NoData (a value no
// class takes) laid over them in round-ish blobs or in lines.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/Raster.h"

namespace landcover {

inline constexpr uint8_t kNoData = 3;  // never a class

inline uint32_t Mix(uint32_t a, uint32_t b) { return ((a * 73856093u) ^ (b * 19349663u) ^ (a * b * 83492791u)) >> 7; }

inline Raster Classes(int32_t side)
{
    static constexpr uint8_t kClasses[] = {20, 60, 80, 100, 150};
    std::vector<double> down(static_cast<size_t>(side)), across(static_cast<size_t>(side));
    for (int32_t k = 0; k < side; ++k) {
        down[static_cast<size_t>(k)] = 5 * std::sin(k / 5.0);
        across[static_cast<size_t>(k)] = 5 * std::sin(k / 7.0);
    }
    Raster r = AllocateRaster(side, side);
    for (int32_t i = 0; i < side; ++i)
        for (int32_t j = 0; j < side; ++j) {
            const auto a = static_cast<uint32_t>((i + 6 + across[static_cast<size_t>(j)]) / 13);
            const auto b = static_cast<uint32_t>((j + 6 + down[static_cast<size_t>(i)]) / 11);
            r[i][j] = kClasses[Mix(a, b) % 5];
        }
    return r;
}

// Cells of `cell` x `cell`, three in ten of them NoData, with borders bent by a few cells.
inline void AddBlobs(Raster& r, int32_t cell)
{
    const int32_t lines = r.Lines(), columns = r.Columns();
    std::vector<double> bend(static_cast<size_t>(std::max(lines, columns)));
    for (size_t k = 0; k < bend.size(); ++k)
        bend[k] = 7 * std::sin(static_cast<double>(k) / 9.0) + 4 * std::sin(static_cast<double>(k) / 4.0);
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            const auto a = static_cast<uint32_t>((i + 8 + bend[static_cast<size_t>(j)]) / cell);
            const auto b = static_cast<uint32_t>((j + 8 + bend[static_cast<size_t>(i)]) / cell);
            if (Mix(a + 7, b + 11) % 10 < 3)
                r[i][j] = kNoData;
        }
}

inline double NoDataShare(const Raster& r)
{
    int64_t n = 0;
    for (int64_t k = 0; k < r.Size(); ++k)
        n += r.Data()[k] == kNoData;
    return static_cast<double>(n) / static_cast<double>(r.Size());
}

}  // namespace landcover

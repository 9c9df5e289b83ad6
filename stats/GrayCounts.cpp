#include "stats/GrayCounts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "raster/Parallel.h"

namespace {

// Below this a part is not worth a thread of its own.
constexpr int64_t kMinPart = int64_t{4} << 20;

// Counts `size` samples into `counts`. Consecutive samples go to different
// counter sets, so a run of one value does not make each increment wait for
// the store of the one before it.
void CountPart(const uint8_t* data, int64_t size, GrayCounts& counts)
{
    constexpr int kSets = 4;
    int64_t sets[kSets][256] = {};
    int64_t k = 0;
    for (; k + 8 <= size; k += 8) {
        uint64_t w;
        std::memcpy(&w, data + k, 8);
        ++sets[0][w & 0xff];
        ++sets[1][(w >> 8) & 0xff];
        ++sets[2][(w >> 16) & 0xff];
        ++sets[3][(w >> 24) & 0xff];
        ++sets[0][(w >> 32) & 0xff];
        ++sets[1][(w >> 40) & 0xff];
        ++sets[2][(w >> 48) & 0xff];
        ++sets[3][w >> 56];
    }
    for (; k < size; ++k)
        ++sets[0][data[k]];
    for (int v = 0; v < 256; ++v)
        counts[v] = sets[0][v] + sets[1][v] + sets[2][v] + sets[3][v];
}

}  // namespace

GrayCounts CountGrayValues(const Raster& raster, int threads)
{
    GrayCounts total{};
    if (!raster || raster.Size() == 0)
        return total;
    const uint8_t* data = raster.Data();
    const int64_t size = raster.Size();  // the lines are contiguous
    const int64_t parts = PartCount(size, kMinPart, std::min(threads > 0 ? threads : 0, 256));
    std::vector<GrayCounts> partCounts(static_cast<size_t>(parts));
    RunInParts(size, parts, [&](int64_t p, int64_t from, int64_t to) {
        CountPart(data + from, to - from, partCounts[static_cast<size_t>(p)]);
    });
    for (const GrayCounts& part : partCounts)
        for (int v = 0; v < 256; ++v)
            total[v] += part[v];
    return total;
}

const Raster& ChosenRaster(const Document& doc, int32_t imageChoice)
{
    return imageChoice == 1 ? doc.OriginalRaster : doc.ResultRaster;
}

GrayCounts DensityHistogram(GrayCounts counts)
{
    counts[0] = 0;
    return counts;
}

GrayCounts HistogramOf(const Document& doc, int32_t imageChoice)
{
    const GrayCounts counts = CountGrayValues(ChosenRaster(doc, imageChoice));
    return imageChoice == 1 ? counts : DensityHistogram(counts);
}

int32_t GrayToneCount(const GrayCounts& counts)
{
    return static_cast<int32_t>(std::count_if(counts.begin(), counts.end(), [](int64_t c) { return c > 0; }));
}

std::string GrayToneMessage(int32_t tones, int32_t imageChoice)
{
    char text[64];
    std::snprintf(text, sizeof text,
                  imageChoice == 1 ? " %d gray tones in the Original Image " : " %d gray tones in the Density Image ",
                  tones);
    return text;
}

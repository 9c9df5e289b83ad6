// The density leaving NoData out (ComputeNoDataDensity) on a 10000 x 10000
// land-cover image, classes in patches of a dozen cells, all threads, for a
// disk of radius 33 and a square of range 10:
//   plain     no NoData value given: ComputeDensity itself
//   absent    a NoData value that does not occur in the image
//   blobs     30 % NoData in round-ish patches of a few hundred cells
//   stripes   a NoData line every 16 lines, so that every window holds some
// "partial" is 1 for partial edges (what densimap-cli uses once NoData is
// left out), 0 for zero edges. Each result carries best_ms (the fastest
// run) and x_plain, its ratio to the plain run of the same window; the
// ratios are listed again at the end. Run under DENSIMAP_ISA=avx2 and
// =baseline too: the vector path is shown in the context as "isa".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "LandCoverMaps.h"
#include "density/Density.h"
#include "density/Isa.h"
#include "density/NoData.h"

namespace {

constexpr int32_t kSide = 10000;
constexpr uint8_t kNoData = landcover::kNoData;
enum Case { kPlain, kAbsent, kBlobs, kStripes };
const char* const kCaseNames[] = {"plain", "absent", "blobs", "stripes"};

using Clock = std::chrono::steady_clock;

const Raster& Image(Case c)
{
    static std::map<Case, Raster> images;
    if (auto it = images.find(c); it != images.end())
        return it->second;
    if (c == kAbsent)
        return Image(kPlain);
    Raster r = c == kPlain ? landcover::Classes(kSide) : AllocateRaster(kSide, kSide);
    if (c != kPlain)
        std::memcpy(r.Data(), Image(kPlain).Data(), static_cast<size_t>(r.Size()));
    if (c == kBlobs)
        landcover::AddBlobs(r, 24);
    if (c == kStripes)
        for (int32_t i = 0; i < kSide; i += 16)
            std::fill(r[i], r[i] + kSide, kNoData);
    return images.emplace(c, std::move(r)).first->second;
}

// Fastest time in ms by (shape, case, partial).
std::map<std::tuple<int, int, int>, double>& Best()
{
    static std::map<std::tuple<int, int, int>, double> best;
    return best;
}

// Arguments: shape (1 square, 2 disk), size, case, partial edges.
void BM_NoData(benchmark::State& state)
{
    const auto shape = static_cast<int32_t>(state.range(0));
    DensitySettings p;
    p.MinThreshold = 60;
    p.MaxThreshold = 100;
    p.Window = shape == 1 ? SquareOrDisk::Square : SquareOrDisk::Circle;
    p.Size = static_cast<int32_t>(state.range(1));
    p.Scale = ShareScale::Percent;
    const auto c = static_cast<Case>(state.range(2));
    NoDataRule rule;
    if (c != kPlain)
        rule.NoData = kNoData;
    rule.PartialEdges = state.range(3) != 0;
    const Raster& image = Image(c);
    Raster result = AllocateRaster(kSide, kSide);
    result.Fill(1);
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string why;
        if (!ComputeNoDataDensity(image, result, p, rule, {}, &why))
            state.SkipWithError(why.c_str());
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        benchmark::DoNotOptimize(result.Data());
    }
    const auto key = std::make_tuple(shape, static_cast<int>(c), static_cast<int>(state.range(3)));
    Best()[key] = best;
    state.counters["best_ms"] = best;
    state.counters["nodata_pct"] = 100 * landcover::NoDataShare(image);
    if (auto plain = Best().find({shape, kPlain, 0}); plain != Best().end())
        state.counters["x_plain"] = best / plain->second;
    state.SetLabel(kCaseNames[c]);
}

void NoDataArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "size", "case", "partial"});
    for (auto [shape, size] : {std::pair{2, 33}, {1, 10}}) {
        b->Args({shape, size, kPlain, 0});
        b->Args({shape, size, kAbsent, 0});
        b->Args({shape, size, kAbsent, 1});
        b->Args({shape, size, kBlobs, 1});
        b->Args({shape, size, kBlobs, 0});
        b->Args({shape, size, kStripes, 1});
    }
}

}  // namespace

BENCHMARK(BM_NoData)->Apply(NoDataArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("isa", ActiveIsaPath());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nisa %s: fastest ms, and the ratio to the plain run of the same window\n", ActiveIsaPath().c_str());
    for (const auto& [key, ms] : Best()) {
        const auto [shape, c, partial] = key;
        const auto plain = Best().find({shape, kPlain, 0});
        std::printf("%-6s %-8s %-13s %9.1f ms  x%.2f\n", shape == 2 ? "disk" : "square", kCaseNames[c],
                    partial ? "partial edges" : "zero edges", ms, plain != Best().end() ? ms / plain->second : 0.0);
    }
    return 0;
}

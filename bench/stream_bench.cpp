// The density streamed in strips of whole lines beside the whole image at
// once, on a 4096 x 4096 image (and a taller one, 32768 x 4096, where the
// stream's start and end weigh less) with about half of the pixels in the
// item, all threads. The reader and the writer copy from and into images in memory, so
// the streamed time holds the strips' copies, their halo and the pipeline.
// Each result carries whole_ms and stream_ms (the fastest of each, timed in
// turn), their ratio x_whole, and copy_ms, the fastest copy of the image on
// one thread: what the reader alone (and the writer alone) takes here, a floor
// of the streamed time however fast the engine. The instruction-set path is the engine's
// choice under DENSIMAP_ISA, shown in the context as "isa".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "density/Density.h"
#include "density/Isa.h"
#include "density/Streaming.h"

namespace {

constexpr int32_t kColumns = 4096;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Smooth patches of dark and light, about half of them dark, with noise.
const Raster& Image(int32_t lines)
{
    static std::map<int32_t, Raster> images;
    auto it = images.find(lines);
    if (it != images.end())
        return it->second;
    Raster r = AllocateRaster(kColumns, lines);
    std::mt19937 rng(2);
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < kColumns; ++j) {
            const double v =
                std::sin(i / 37.0) + std::sin(j / 53.0) + std::sin((i + j) / 71.0) + std::sin((i - j) / 29.0);
            r[i][j] =
                static_cast<uint8_t>(std::clamp(128.0 + 31.0 * v + static_cast<int>(rng() % 21) - 10, 0.0, 255.0));
        }
    return images.emplace(lines, std::move(r)).first->second;
}

// Arguments: shape (1 square, 2 disk), size, strip lines (0: the default budget's choice), image lines.
void BM_Stream(benchmark::State& state)
{
    DensitySettings p;
    p.MinThreshold = 0;
    p.MaxThreshold = 127;
    p.Window = state.range(0) == 1 ? SquareOrDisk::Square : SquareOrDisk::Circle;
    p.Size = static_cast<int32_t>(state.range(1));
    p.Scale = ShareScale::Percent;
    const int32_t lines = static_cast<int32_t>(state.range(3));
    const Raster& image = Image(lines);
    Raster whole = AllocateRaster(kColumns, lines), streamed = AllocateRaster(kColumns, lines);
    whole.Fill(1);
    streamed.Fill(1);
    StreamOptions options;
    options.StripLines = state.range(2);
    const int64_t columns = kColumns;
    double bestWhole = 1e9, bestStream = 1e9, bestCopy = 1e9;
    Raster copy = AllocateRaster(kColumns, lines);
    copy.Fill(1);
    for (auto _ : state) {
        const auto c0 = Clock::now();
        std::memcpy(copy.Data(), image.Data(), static_cast<size_t>(image.Size()));
        benchmark::DoNotOptimize(copy.Data());
        bestCopy = std::min(bestCopy, Seconds(c0, Clock::now()));
        const auto t0 = Clock::now();
        if (!ComputeDensity(image, whole, p))
            state.SkipWithError("ComputeDensity failed");
        const auto t1 = Clock::now();
        int64_t at = 0;
        const bool ok = StreamDensity(
            lines, kColumns, p, options,
            [&](int64_t first, int64_t count, uint8_t* out, std::string*) {
                std::memcpy(out, image.Data() + first * columns, static_cast<size_t>(count * columns));
                return true;
            },
            [&](const uint8_t* lines, int64_t count, std::string*) {
                std::memcpy(streamed.Data() + at * columns, lines, static_cast<size_t>(count * columns));
                at += count;
                return true;
            },
            nullptr);
        const auto t2 = Clock::now();
        if (!ok)
            state.SkipWithError("StreamDensity failed");
        benchmark::DoNotOptimize(whole.Data());
        benchmark::DoNotOptimize(streamed.Data());
        bestWhole = std::min(bestWhole, Seconds(t0, t1));
        bestStream = std::min(bestStream, Seconds(t1, t2));
    }
    if (std::memcmp(whole.Data(), streamed.Data(), static_cast<size_t>(whole.Size())) != 0)
        state.SkipWithError("the streamed result differs from the whole image's");
    state.counters["strip"] = static_cast<double>(
        options.StripLines > 0 ? options.StripLines : StripLinesFor(0, lines, kColumns, p, 0, nullptr));
    state.counters["whole_ms"] = bestWhole * 1e3;
    state.counters["stream_ms"] = bestStream * 1e3;
    state.counters["x_whole"] = bestStream / bestWhole;
    state.counters["copy_ms"] = bestCopy * 1e3;
}

void StreamArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "size", "strip", "lines"});
    for (int lines : {4096, 32768})
        for (auto [shape, size] : {std::pair{2, 25}, {1, 10}})
            for (int strip : {256, 0})
                b->Args({shape, size, strip, lines});
}

}  // namespace

BENCHMARK(BM_Stream)->Apply(StreamArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("isa", ActiveIsaPath());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

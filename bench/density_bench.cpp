// Speed of the density engine on a 4096 x 4096 image with about half of the
// pixels in the item, beside a memcpy of the image with the same number of
// threads. Each result also carries x_memcpy: its time over that memcpy's.
// The cell-by-cell reference is timed only at radius 1: at 10 it already takes
// seconds per treatment, at 100 hours.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <barrier>
#include <memory>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "../tests/density/NaiveReference.h"
#include "density/Density.h"

namespace {

constexpr int32_t kSide = 4096;

int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Random: each pixel independently 0..255, so thresholds 0..127 take half.
// Blobs: smooth patches of dark and light, about half of them dark.
const Raster& Image(bool blobs)
{
    static std::map<bool, Raster> images;
    auto it = images.find(blobs);
    if (it != images.end())
        return it->second;
    Raster r = AllocateRaster(kSide, kSide);
    std::mt19937 rng(blobs ? 2 : 1);
    if (!blobs) {
        for (int64_t k = 0; k < r.Size(); ++k)
            r.Data()[k] = static_cast<uint8_t>(rng());
    } else {
        // A sum of a few low-frequency waves, thresholded at its median by the
        // benchmark's parameters (0..127).
        std::vector<double> ph(8);
        for (double& p : ph)
            p = std::uniform_real_distribution<double>(0, 6.283)(rng);
        for (int32_t i = 0; i < kSide; ++i)
            for (int32_t j = 0; j < kSide; ++j) {
                const double v = std::sin(i / 37.0 + ph[0]) + std::sin(j / 53.0 + ph[1]) +
                                 std::sin((i + j) / 71.0 + ph[2]) + std::sin((i - j) / 29.0 + ph[3]);
                r[i][j] = static_cast<uint8_t>(std::clamp(128.0 + 31.0 * v, 0.0, 255.0));
            }
    }
    return images.emplace(blobs, std::move(r)).first->second;
}

// A copy split over `threads` threads that are started once and then kept,
// as the engine keeps its workers: the baseline counts the copy, not the
// starting of threads.
class CopyTeam {
public:
    explicit CopyTeam(int threads) : threads_(threads), start_(threads), end_(threads)
    {
        for (int t = 1; t < threads; ++t)
            pool_.emplace_back([this, t] {
                for (;;) {
                    start_.arrive_and_wait();
                    if (stop_)
                        return;
                    Part(t);
                    end_.arrive_and_wait();
                }
            });
    }
    ~CopyTeam()
    {
        stop_ = true;
        start_.arrive_and_wait();
        for (auto& th : pool_)
            th.join();
    }
    void Copy(uint8_t* to, const uint8_t* from, int64_t size)
    {
        to_ = to;
        from_ = from;
        size_ = size;
        start_.arrive_and_wait();
        Part(0);
        end_.arrive_and_wait();
    }

private:
    void Part(int t)
    {
        const int64_t b = size_ * t / threads_, e = size_ * (t + 1) / threads_;
        std::memcpy(to_ + b, from_ + b, static_cast<size_t>(e - b));
    }
    int threads_;
    std::barrier<> start_, end_;
    std::vector<std::thread> pool_;
    uint8_t* to_ = nullptr;
    const uint8_t* from_ = nullptr;
    int64_t size_ = 0;
    bool stop_ = false;
};

void ParallelCopy(uint8_t* to, const uint8_t* from, int64_t size, int threads)
{
    static std::map<int, std::unique_ptr<CopyTeam>> teams;
    std::unique_ptr<CopyTeam>& team = teams[threads];
    if (!team)
        team = std::make_unique<CopyTeam>(threads);
    team->Copy(to, from, size);
}
double MemcpySeconds(int threads)
{
    static std::map<int, double> seconds;
    auto it = seconds.find(threads);
    if (it != seconds.end())
        return it->second;
    const Raster& from = Image(false);
    Raster to = AllocateRaster(kSide, kSide);
    to.Fill(1);
    double best = 1e9;
    for (int k = 0; k < 30; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        ParallelCopy(to.Data(), from.Data(), from.Size(), threads);
        benchmark::DoNotOptimize(to.Data());
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return seconds[threads] = best;
}

DensityParameters Params(int shape, int size, bool centered)
{
    DensityParameters p;
    p.MinThreshold = 0;
    p.MaxThreshold = 127;
    p.TreatmentType = centered ? 1 : 2;
    p.WindowShape = shape;
    p.WindowRange = shape == 1 ? size : 0;
    p.WindowRadius = shape == 2 ? size : 0;
    p.DynamicScale = 1;
    return p;
}

// Arguments: shape (1 square, 2 disk), size, blobs (0/1), threads (0 = all).
void BM_Density(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const bool blobs = state.range(2) != 0;
    const int threads = state.range(3) == 0 ? AllThreads() : static_cast<int>(state.range(3));
    const Raster& image = Image(blobs);
    Raster result = AllocateRaster(kSide, kSide);
    result.Fill(1);
    DensityOptions options;
    options.Threads = threads;
    const DensityParameters p = Params(shape, size, false);
    const double copy = MemcpySeconds(threads);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!ComputeDensity(image, result, p, options))
            state.SkipWithError("ComputeDensity failed");
        benchmark::DoNotOptimize(result.Data());
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        total += d.count();
    }
    state.counters["threads"] = threads;
    state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / copy;
}

void BM_Memcpy(benchmark::State& state)
{
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    const Raster& from = Image(false);
    Raster to = AllocateRaster(kSide, kSide);
    to.Fill(1);
    for (auto _ : state) {
        ParallelCopy(to.Data(), from.Data(), from.Size(), threads);
        benchmark::DoNotOptimize(to.Data());
    }
    state.counters["threads"] = threads;
    state.SetBytesProcessed(state.iterations() * from.Size());
}

void BM_Naive(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const Raster& image = Image(false);
    const DensityParameters p = Params(shape, size, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(naive::Density(image, p).data());
}

void DensityArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "size", "blobs", "threads"});
    for (int threads : {1, 0})
        for (int shape : {1, 2})
            for (int size : {1, 10, 25, 100, 500})
                for (int blobs : {0, 1})
                    b->Args({shape, size, blobs, threads});
}

}  // namespace

BENCHMARK(BM_Memcpy)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Density)->Apply(DensityArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_Naive)->ArgNames({"shape", "size"})->Args({1, 1})->Args({2, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();

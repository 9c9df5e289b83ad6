// Speed of the density engine on a 4096 x 4096 image with about half of the
// pixels in the item, beside a memcpy of the image with the same number of
// threads, timed in turn with each treatment. Each result carries ms (the
// fastest treatment), memcpy_ms (the fastest copy) and x_memcpy (their
// ratio): minima, since the machines we time on are shared and noisy. The
// instruction-set path is the engine's choice under DENSIMAP_ISA (see
// bench/speed-table for every path at once), shown in the context as "isa".
// BM_Cancel times how long a treatment takes to return once it is cancelled.
// The cell-by-cell reference is timed only at radius 1: at 10 it already takes
// seconds per treatment, at 100 hours.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "../tests/density/NaiveReference.h"
#include "density/Density.h"
#include "density/Isa.h"

namespace {

constexpr int32_t kSide = 4096;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

Raster RandomImage(int32_t side)
{
    Raster r = AllocateRaster(side, side);
    std::mt19937 rng(1);
    for (int64_t k = 0; k < r.Size(); ++k)
        r.Data()[k] = static_cast<uint8_t>(rng());
    return r;
}

// Random: each pixel independently 0..255, so thresholds 0..127 take half.
// Blobs: smooth patches of dark and light, about half of them dark.
const Raster& Image(bool blobs)
{
    static std::map<bool, Raster> images;
    auto it = images.find(blobs);
    if (it != images.end())
        return it->second;
    if (!blobs)
        return images.emplace(blobs, RandomImage(kSide)).first->second;
    Raster r = AllocateRaster(kSide, kSide);
    std::mt19937 rng(2);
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

DensitySettings Params(int shape, int size)
{
    DensitySettings p;
    p.MinThreshold = 0;
    p.MaxThreshold = 127;
    p.Window = shape == 1 ? SquareOrDisk::Square : SquareOrDisk::Circle;
    p.Size = size;
    p.Scale = ShareScale::Percent;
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
    Raster result = AllocateRaster(kSide, kSide), copy = AllocateRaster(kSide, kSide);
    result.Fill(1);
    copy.Fill(1);
    DensityOptions options;
    options.Threads = threads;
    const DensitySettings p = Params(shape, size);
    double best = 1e9, bestCopy = 1e9;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ParallelCopy(copy.Data(), image.Data(), image.Size(), threads);
        const auto t1 = Clock::now();
        if (!ComputeDensity(image, result, p, options))
            state.SkipWithError("ComputeDensity failed");
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(result.Data());
        benchmark::DoNotOptimize(copy.Data());
        bestCopy = std::min(bestCopy, Seconds(t0, t1));
        best = std::min(best, Seconds(t1, t2));
    }
    state.counters["threads"] = threads;
    state.counters["ms"] = best * 1e3;
    state.counters["memcpy_ms"] = bestCopy * 1e3;
    state.counters["x_memcpy"] = best / bestCopy;
}

// Arguments: shape, size, threads (0 = all). On a 6000 x 6000 image, the
// treatment is cancelled once it has run for a while (the first progress
// report, or 0.3 s); cancel_ms is the longest time from the request to the
// return of ComputeDensity.
void BM_Cancel(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const int threads = state.range(2) == 0 ? AllThreads() : static_cast<int>(state.range(2));
    static const Raster image = RandomImage(6000);
    Raster result = AllocateRaster(6000, 6000);
    result.Fill(1);
    const DensitySettings p = Params(shape, size);
    double longest = 0;
    for (auto _ : state) {
        std::atomic<bool> cancel{false}, reported{false};
        DensityOptions options;
        options.Threads = threads;
        options.Cancel = &cancel;
        options.Progress = [&](int64_t, int64_t) { reported = true; };
        Clock::time_point requested;
        std::thread canceller([&] {
            const auto start = Clock::now();
            while (!reported && Clock::now() - start < std::chrono::milliseconds(300))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            requested = Clock::now();
            cancel = true;
        });
        ComputeDensity(image, result, p, options);
        const auto returned = Clock::now();
        canceller.join();
        longest = std::max(longest, Seconds(requested, returned));
    }
    state.counters["threads"] = threads;
    state.counters["cancel_ms"] = longest * 1e3;
}

void BM_Naive(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const Raster& image = Image(false);
    // The reference takes the dialog's values: Params' window and item, counted everywhere on 0..100.
    DensityParameters p;
    p.MinThreshold = 0;
    p.MaxThreshold = 127;
    p.TreatmentType = 2;
    p.WindowShape = shape;
    (shape == 1 ? p.WindowRange : p.WindowRadius) = size;
    p.DynamicScale = 1;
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

void CancelArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "size", "threads"});
    for (int threads : {1, 0})
        for (auto [shape, size] : {std::pair{1, 500}, {2, 2}, {2, 100}, {2, 1200}})
            b->Args({shape, size, threads});
}

}  // namespace

BENCHMARK(BM_Density)->Apply(DensityArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_Cancel)->Apply(CancelArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Naive)
    ->ArgNames({"shape", "size"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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

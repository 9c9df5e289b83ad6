// Speed of the gray-value counts of a 10000 x 10000 image beside a memcpy of
// the same image. Both split the image into the same parts on threads started
// for each call. x_memcpy is a count's time over the memcpy's on as many
// threads, x_memcpy1 over the memcpy's on one thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "stats/GrayCounts.h"

namespace {

constexpr int32_t kSide = 10000;

int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }
int Threads(const benchmark::State& state)
{
    return state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
}

// Random: every value equally likely. Flat: one value everywhere, the case
// where every increment hits the same counter.
const Raster& Image(bool flat)
{
    static std::map<bool, Raster> images;
    auto it = images.find(flat);
    if (it != images.end())
        return it->second;
    Raster r = AllocateRaster(kSide, kSide);
    if (flat) {
        r.Fill(77);
    } else {
        std::mt19937_64 rng(1);
        for (int64_t k = 0; k + 8 <= r.Size(); k += 8) {
            const uint64_t w = rng();
            std::memcpy(r.Data() + k, &w, 8);
        }
    }
    return images.emplace(flat, std::move(r)).first->second;
}

void Copy(uint8_t* to, const uint8_t* from, int64_t size, int threads)
{
    auto part = [&](int t) {
        const int64_t b = size * t / threads, e = size * (t + 1) / threads;
        std::memcpy(to + b, from + b, static_cast<size_t>(e - b));
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(part, t);
    part(0);
    for (std::thread& t : pool)
        t.join();
}

double MemcpySeconds(int threads)
{
    static std::map<int, double> seconds;
    auto it = seconds.find(threads);
    if (it != seconds.end())
        return it->second;
    const Raster& from = Image(false);
    Raster to = AllocateRaster(kSide, kSide);
    to.Fill(1);  // pages already present, as the image's are
    double best = 1e9;
    for (int k = 0; k < 20; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        Copy(to.Data(), from.Data(), from.Size(), threads);
        benchmark::DoNotOptimize(to.Data());
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return seconds[threads] = best;
}

// Arguments: threads (0 = all), flat (0/1).
void BM_Counts(benchmark::State& state)
{
    const int threads = Threads(state);
    const Raster& image = Image(state.range(1) != 0);
    const double copy = MemcpySeconds(threads);
    const double copy1 = MemcpySeconds(1);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        GrayCounts counts = CountGrayValues(image, threads);
        benchmark::DoNotOptimize(counts.data());
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        total += d.count();
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["x_memcpy"] = mean / copy;
    state.counters["x_memcpy1"] = mean / copy1;
    state.SetBytesProcessed(state.iterations() * image.Size());
}

void BM_Memcpy(benchmark::State& state)
{
    const int threads = Threads(state);
    const Raster& from = Image(false);
    Raster to = AllocateRaster(kSide, kSide);
    to.Fill(1);
    for (auto _ : state) {
        Copy(to.Data(), from.Data(), from.Size(), threads);
        benchmark::DoNotOptimize(to.Data());
    }
    state.counters["threads"] = threads;
    state.SetBytesProcessed(state.iterations() * from.Size());
}

}  // namespace

BENCHMARK(BM_Memcpy)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Counts)
    ->ArgNames({"threads", "flat"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();

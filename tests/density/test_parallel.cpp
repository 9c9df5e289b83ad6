/*
 * Checks how work is split over threads: RunInParts gives its callback a part index and a
 * half-open range, RunOnWorkers gives its callback a worker index. The callbacks record what they
 * get in shared counters, under a mutex or in atomics, and the totals are compared after the call.
 * This relies on both functions returning only when their callbacks have finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "raster/Parallel.h"

namespace {

struct PartsCase {
    int64_t size, parts;
};

class RunInPartsTest : public ::testing::TestWithParam<PartsCase> {};

// Every part runs once, with the bounds of an even split, and together they
// cover the block exactly.
TEST_P(RunInPartsTest, EveryPartOnceWithItsBounds)
{
    const int64_t size = GetParam().size, parts = GetParam().parts;
    std::vector<int> runs(static_cast<size_t>(parts > 0 ? parts : 0), 0);
    std::vector<int> covered(static_cast<size_t>(size), 0);
    std::mutex mutex;
    RunInParts(size, parts, [&](int64_t k, int64_t from, int64_t to) {
        std::lock_guard lock(mutex);
        ++runs[static_cast<size_t>(k)];
        // The product is divided last, so neighbours share a bound without gap or overlap: 10 in 3
        // parts gives 0..3, 3..6 and 6..10.
        EXPECT_EQ(from, size * k / parts);
        EXPECT_EQ(to, size * (k + 1) / parts);
        for (int64_t x = from; x < to; ++x)
            ++covered[static_cast<size_t>(x)];
    });
    for (int r : runs)
        EXPECT_EQ(r, 1);
    for (int c : covered)
        EXPECT_EQ(c, 1);
}

// With size 5 and 16 parts, 11 ranges are empty, yet their callbacks must still run: part 0 gets
// 0..0, part 3 gets 0..1.
INSTANTIATE_TEST_SUITE_P(Splits, RunInPartsTest,
                         ::testing::Values(PartsCase{0, 0}, PartsCase{10, 1}, PartsCase{10, 3}, PartsCase{7, 7},
                                           PartsCase{1000, 8}, PartsCase{5, 16}, PartsCase{100000, 64}),
                         [](const ::testing::TestParamInfo<PartsCase>& info) {
                             return "size" + std::to_string(info.param.size) + "_parts" +
                                    std::to_string(info.param.parts);
                         });

// Each worker index is called once, and a call from inside a worker runs in
// full on threads of its own.
TEST(RunOnWorkersTest, EveryWorkerOnceAndNestedCallsComplete)
{
    for (int workers : {1, 2, 5, 16}) {
        std::vector<std::atomic<int>> calls(static_cast<size_t>(workers));
        std::atomic<int64_t> inner{0};
        RunOnWorkers(workers, [&](int w) {
            ++calls[static_cast<size_t>(w)];
            RunInParts(300, 3, [&](int64_t, int64_t from, int64_t to) { inner += to - from; });
        });
        for (const std::atomic<int>& c : calls)
            EXPECT_EQ(c.load(), 1) << workers << " workers";
        // Three nested parts add 100 each, so 5 workers must reach 1500.
        EXPECT_EQ(inner.load(), 300 * workers);
    }
}

}  // namespace

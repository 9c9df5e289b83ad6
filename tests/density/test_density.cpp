#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <stdexcept>
#include <utility>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "IsaPaths.h"
#include "NaiveReference.h"
#include "WindowParams.h"
#include "density/Density.h"
#include "density/Disk.h"
#include "density/ScaledShare.h"

namespace {

Raster MakeRaster(int32_t lines, int32_t columns, const std::vector<uint8_t>& values = {})
{
    Raster r = AllocateRaster(columns, lines);
    for (size_t k = 0; k < values.size(); ++k)
        r.Data()[k] = values[k];
    return r;
}

std::vector<uint8_t> Contents(const Raster& r) { return std::vector<uint8_t>(r.Data(), r.Data() + r.Size()); }

DensityParameters Params(int32_t shape, int32_t size, int32_t treatment, int32_t scale, int32_t min = 100,
                         int32_t max = 255)
{
    return WindowParams(shape, size, treatment, scale, min, max);
}

// The worked example: 200 on X, 10 elsewhere.
Raster Example()
{
    const char* rows[] = {"..XXX", ".XX..", "XXX..", "..XX.", "...XX"};
    Raster r = AllocateRaster(5, 5);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            r[i][j] = rows[i][j] == 'X' ? 200 : 10;
    return r;
}

TEST(Density, WorkedExample)
{
    struct Case {
        DensityParameters params;
        std::vector<uint8_t> interior;  // lines 1..3, columns 1..3
    };
    const std::vector<Case> table = {
        {Params(1, 1, 2, 1), {66, 66, 55, 66, 66, 44, 44, 55, 55}},
        {Params(1, 1, 1, 1), {66, 66, 0, 66, 66, 0, 0, 55, 55}},
        {Params(1, 1, 2, 2), {169, 169, 141, 169, 169, 113, 113, 141, 141}},
        {Params(2, 1, 2, 1), {59, 80, 40, 80, 80, 40, 40, 59, 59}},
        {Params(2, 1, 1, 2), {152, 204, 0, 204, 204, 0, 0, 152, 152}},
    };
    const Raster original = Example();
    for (const Case& c : table) {
        Raster result = AllocateRaster(5, 5);
        result.Fill(77);
        std::string why;
        ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(c.params), {}, &why)) << why;
        std::vector<uint8_t> expected(25, 0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                expected[(i + 1) * 5 + j + 1] = c.interior[i * 3 + j];
        EXPECT_EQ(Contents(result), expected) << "shape " << c.params.WindowShape << " type " << c.params.TreatmentType
                                              << " scale " << c.params.DynamicScale;
    }
}

TEST(Density, RangeZeroIsTheItemItselfWithNoBorder)
{
    const Raster original = Example();
    for (int32_t treatment : {1, 2})
        for (int32_t scale : {1, 2}) {
            Raster result = AllocateRaster(5, 5);
            ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(Params(1, 0, treatment, scale))));
            const uint8_t top = scale == 1 ? 100 : 255;
            for (int64_t k = 0; k < 25; ++k)
                EXPECT_EQ(result.Data()[k], original.Data()[k] == 200 ? top : 0) << k;
        }
}

// The parameters the computation cannot serve leave the result untouched.
TEST(Density, RefusedParameters)
{
    struct Case {
        DensityParameters params;
        int32_t resultLines, resultColumns;
        const char* message;
    };
    const std::vector<Case> table = {
        {Params(2, 0, 2, 2), 5, 5, "The radius of the circle must be at least 1."},
        {Params(2, -1, 2, 2), 5, 5, "The radius of the circle must be at least 1."},
        {Params(2, INT32_MIN, 1, 1), 5, 5, "The radius of the circle must be at least 1."},
        {Params(1, -1, 2, 2), 5, 5, "The range of the square must be 0 or more."},
        {Params(1, INT32_MIN, 2, 2), 5, 5, "The range of the square must be 0 or more."},
        {Params(1, 1, 2, 2), 5, 4, "The result image must have the size of the original image."},
        {Params(1, 1, 2, 2), 4, 5, "The result image must have the size of the original image."},
    };
    const Raster original = Example();
    for (const Case& c : table) {
        Raster result = AllocateRaster(c.resultColumns, c.resultLines);
        result.Fill(7);
        std::string why;
        EXPECT_FALSE(ComputeDensity(original, result, SettingsOf(c.params), {}, &why));
        EXPECT_EQ(why, c.message);
        EXPECT_EQ(Contents(result), std::vector<uint8_t>(static_cast<size_t>(result.Size()), 7));
    }
}

TEST(Density, RefusesTheOriginalAsItsOwnResult)
{
    Raster image = Example();
    const std::vector<uint8_t> before = Contents(image);
    std::string why;
    EXPECT_FALSE(ComputeDensity(image, image, SettingsOf(Params(1, 1, 2, 2)), {}, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(Contents(image), before);
}

// Every one of these gives an all-zero result at once, with success.
TEST(Density, AllZeroResults)
{
    const std::vector<DensityParameters> table = {
        Params(0, 5, 2, 2),                  // no window shape chosen
        Params(0, -5, 2, 2),                 // no shape: the size does not matter
        Params(3, 1, 2, 2),                  // unknown shape
        Params(-1, 1, 2, 2),                 //
        Params(1, 3, 2, 2),                  // 7 x 7 square on a 5 x 5 image
        Params(2, 3, 2, 2),                  // disk wider than the image
        Params(1, INT32_MAX, 2, 2),          // 2r + 1 would wrap in 32 bits
        Params(2, INT32_MAX, 2, 2),          // and no huge disk is drawn
        Params(2, 1000000000, 1, 1),         //
        Params(1, 1, 2, 2, 255, 100),        // thresholds the wrong way round: no item
        Params(1, 1, 2, 2, 201, 255),        // no gray value meets them
        Params(2, 1, 2, 1, -50, 5),          //
        Params(1, 0, 2, 2, 256, INT32_MAX),  //
    };
    const Raster original = Example();
    for (const DensityParameters& p : table) {
        Raster result = AllocateRaster(5, 5);
        result.Fill(7);
        std::string why;
        EXPECT_TRUE(ComputeDensity(original, result, SettingsOf(p), {}, &why)) << why;
        EXPECT_EQ(Contents(result), std::vector<uint8_t>(25, 0))
            << "shape " << p.WindowShape << " size " << p.WindowRange << "/" << p.WindowRadius;
    }
}

TEST(Density, ThresholdsBeyondTheGrayRangeStillMatch)
{
    const Raster original = Example();
    Raster result = AllocateRaster(5, 5);
    ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(Params(1, 2, 2, 2, INT32_MIN, INT32_MAX))));
    EXPECT_EQ(result[2][2], 255);
    ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(Params(1, 2, 2, 2, 10, 10))));
    EXPECT_EQ(result[2][2], 132);  // 13 of 25 are 10
}

TEST(Density, NoImageIsNothingToDo)
{
    for (auto [lines, columns] : {std::pair{0, 0}, std::pair{0, 7}, std::pair{7, 0}}) {
        Raster original = AllocateRaster(columns, lines);
        Raster result = AllocateRaster(columns, lines);
        std::string why;
        EXPECT_TRUE(ComputeDensity(original, result, SettingsOf(Params(2, 3, 1, 1)), {}, &why)) << why;
    }
    Raster none, alsoNone;
    EXPECT_TRUE(ComputeDensity(none, alsoNone, SettingsOf(Params(1, 1, 2, 2))));
}

TEST(Density, SecondTreatmentLeavesNoTraceOfTheFirst)
{
    std::vector<uint8_t> values(12 * 14, 200);
    Raster original = MakeRaster(12, 14, values);
    Raster result = AllocateRaster(14, 12);
    ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(Params(2, 4, 2, 2))));
    EXPECT_EQ(result[4][4], 255);
    EXPECT_EQ(result[3][5], 0);
    ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(Params(1, 1, 2, 1))));
    for (int32_t i = 0; i < 12; ++i)
        for (int32_t j = 0; j < 14; ++j) {
            const bool border = i == 0 || j == 0 || i == 11 || j == 13;
            EXPECT_EQ(result[i][j], border ? 0 : 100) << i << "," << j;
        }
    // And a wider second window clears what the first one wrote near the edges.
    ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(Params(1, 3, 2, 2))));
    EXPECT_EQ(result[2][5], 0);
    EXPECT_EQ(result[5][2], 0);
    EXPECT_EQ(result[5][5], 255);
}

// Shares from their rule (where the processor allows) or from the tables alone.
struct ShareRulesAllowed {
    explicit ShareRulesAllowed(bool allowed) { AllowShareRules(allowed); }
    ~ShareRulesAllowed() { AllowShareRules(true); }
};

// The density of `original` on every instruction-set path, with each of
// `threads` and each of `shareRules` (shares from their rule, or from the
// tables alone): every cell must be `expected`. `what` names the case in
// failures.
void ExpectEveryPathGives(const Raster& original, const DensityParameters& p, const std::vector<uint8_t>& expected,
                          std::initializer_list<int> threads, std::initializer_list<bool> shareRules,
                          const std::string& what)
{
    ForEachIsaPath([&] {
        for (bool rules : shareRules) {
            const ShareRulesAllowed allowed(rules);
            for (int t : threads) {
                Raster result = AllocateRaster(original.Columns(), original.Lines());
                result.Fill(99);  // every cell must be written, border included
                DensityOptions options;
                options.Threads = t;
                std::string why;
                ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(p), options, &why)) << why;
                ASSERT_EQ(Contents(result), expected) << what << ", threads " << t << (rules ? "" : ", tables only");
            }
        }
    });
}

Raster RandomRaster(int32_t columns, int32_t lines, std::mt19937& rng)
{
    Raster r = AllocateRaster(columns, lines);
    for (int64_t k = 0; k < r.Size(); ++k)
        r.Data()[k] = static_cast<uint8_t>(rng() % 256);
    return r;
}

// The cells of `disk` as the reference's mask.
naive::DiskMask MaskOf(const Disk& disk, int32_t R)
{
    naive::DiskMask mask = naive::EmptyDiskMask(R);
    for (const DiskRun& run : disk.Runs)
        for (int32_t dx = run.Left; dx <= run.Right; ++dx)
            mask.At(run.Line, dx) = 1;
    return mask;
}

// The fast engine against the cell-by-cell reference, on random images and
// parameters, on every instruction-set path, for several thread counts, with
// shares from their rule and from the tables alone: every value must be the
// same.
TEST(Density, MatchesNaiveReference)
{
    std::mt19937 rng(20261222);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int cases = 0;
    for (bool rules : {true, false})
        for (int32_t shape : {1, 2})
            for (int32_t size = shape == 1 ? 0 : 1; size <= 12; ++size)
                for (int round = 0; round < 6; ++round) {
                    // Sides from narrower than the window to a few windows wide.
                    const int32_t lines = uniform(std::max(1, 2 * size - 2), 2 * size + 30);
                    const int32_t columns = uniform(std::max(1, 2 * size - 2), 2 * size + 70);
                    Raster original = AllocateRaster(columns, lines);
                    const bool blobs = round % 2 == 1;
                    for (int32_t i = 0; i < lines; ++i)
                        for (int32_t j = 0; j < columns; ++j)
                            original[i][j] = blobs ? static_cast<uint8_t>(((i / 5 + j / 7) % 3) * 100 + uniform(0, 40))
                                                   : static_cast<uint8_t>(uniform(0, 255));
                    int32_t a = uniform(-20, 275), b = uniform(-20, 275);
                    if (round == 5)
                        std::swap(a, b);
                    const DensityParameters p = Params(shape, size, uniform(0, 2), uniform(0, 2), a, b);
                    const std::vector<uint8_t> expected = naive::Density(original, p);
                    ExpectEveryPathGives(original, p, expected, {1, 2, 3, 7}, {rules},
                                         "shape " + std::to_string(shape) + " size " + std::to_string(size) +
                                             " image " + std::to_string(lines) + " x " + std::to_string(columns) +
                                             " thresholds " + std::to_string(a) + ".." + std::to_string(b) + " type " +
                                             std::to_string(p.TreatmentType) + " scale " +
                                             std::to_string(p.DynamicScale));
                    ++cases;
                }
    EXPECT_GT(cases, 0);
}

// Wide squares: the sums along a line run past 2^16; from range 1024 on, the
// share table holds more than 2^22 counts and is read as bytes, and with the
// tables alone several threads read it by blocks from range 256 on. Bands tall beside the
// window start from shared piece sums. Checked against counts from a
// summed-area table (the cell-by-cell reference would take long).
TEST(Density, WideSquaresMatchSummedAreaCounts)
{
    std::mt19937 rng(4242);
    struct Case {
        int32_t r, extraLines, scale;
    };
    for (const Case& c : {Case{127, 9, 2}, Case{150, 300, 1}, Case{300, 9, 1}, Case{300, 200, 2}, Case{1024, 9, 2}}) {
        const int32_t r = c.r;
        const int32_t side = 2 * r + 1;
        const int32_t lines = side + c.extraLines, columns = side + 40;
        Raster original = RandomRaster(columns, lines, rng);
        // A block of item cells, so that some windows are full or nearly so.
        for (int32_t i = 0; i < side + 2; ++i)
            for (int32_t j = 3; j < side + 6; ++j)
                original[i][j] = 100;
        const DensityParameters p = Params(1, r, 1 + static_cast<int32_t>(rng() % 2), c.scale, 40, 200);
        // sat[i][j]: item cells in lines < i and columns < j.
        std::vector<int32_t> sat(static_cast<size_t>((lines + 1) * (columns + 1)), 0);
        auto at = [&](int64_t i, int64_t j) -> int32_t& { return sat[static_cast<size_t>(i * (columns + 1) + j)]; };
        for (int32_t i = 0; i < lines; ++i)
            for (int32_t j = 0; j < columns; ++j) {
                const int32_t item = original[i][j] >= 40 && original[i][j] <= 200;
                at(i + 1, j + 1) = at(i, j + 1) + at(i + 1, j) - at(i, j) + item;
            }
        std::vector<uint8_t> expected(static_cast<size_t>(original.Size()), 0);
        for (int32_t i = r; i < lines - r; ++i)
            for (int32_t j = r; j < columns - r; ++j) {
                const bool centre = original[i][j] >= 40 && original[i][j] <= 200;
                const int32_t n =
                    at(i + r + 1, j + r + 1) - at(i - r, j + r + 1) - at(i + r + 1, j - r) + at(i - r, j - r);
                const int32_t count = p.TreatmentType == 1 && !centre ? 0 : n;
                expected[static_cast<size_t>(i * columns + j)] =
                    naive::Share(count, side * side, c.scale == 1 ? 100 : 255);
            }
        ExpectEveryPathGives(original, p, expected, {1, 3, 15}, {true, false}, "r = " + std::to_string(r));
    }
}

// A disk of 2^16 pixels or more counts in wider lanes, and from radius 236 on
// some disk lines hold several runs (radius 300: 688 single missing cells). The
// reference uses the engine's own disk here (the disk itself is checked against
// the ring-by-ring drawing elsewhere), so only the counting is compared. The
// widest image has interior lines longer than one block of counted columns.
// Counted both with shares from their rule (one pass) and with the tables
// alone (counts through memory).
TEST(Density, LargeDisksMatchNaiveCount)
{
    struct Case {
        int32_t R, extraLines, extraColumns;
    };
    for (const Case& c : {Case{150, 8, 3}, Case{236, 8, 3}, Case{300, 2, 530}}) {
        const int32_t R = c.R;
        Disk disk;
        ASSERT_TRUE(BuildDisk(R, disk));
        ASSERT_GE(DiskPixelCount(disk), 65536);
        const naive::DiskMask mask = MaskOf(disk, R);
        std::mt19937 rng(7);
        const Raster original = RandomRaster(2 * R + 1 + c.extraColumns, 2 * R + 1 + c.extraLines, rng);
        for (int32_t treatment : {1, 2}) {
            const DensityParameters p = Params(2, R, treatment, 2, 60, 180);
            ExpectEveryPathGives(original, p, naive::Density(original, p, &mask), {1, 3}, {true, false},
                                 "R = " + std::to_string(R));
        }
    }
}

// The vector code of every path leaves the processor's extended precision
// (the exact share products are long double) as it found it: GCC 12 may move
// 64-bit values of the baseline's code through MMX registers, after which the
// first long double product comes out as NaN (the engine is built with
// -mno-mmx). Every engine on every path, then an exact product.
TEST(Density, ExtendedPrecisionIntactAfterEveryPath)
{
    std::mt19937 rng(3);
    const Raster original = RandomRaster(480, 480, rng);
    ForEachIsaPath([&] {
        for (auto [shape, size] : {std::pair{1, 3}, {2, 2}, {2, 10}, {2, 236}}) {
            Raster result = AllocateRaster(480, 480);
            DensityOptions options;
            options.Threads = 1;
            ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(Params(shape, size, 1, 2, 0, 127)), options));
            EXPECT_EQ(ScaledShare(3, 9, 255), 84) << "shape " << shape << " size " << size;
        }
    });
}

// Treatments running at the same time from several threads (as the
// application's worker and a batch job could) each give their own exact result,
// whether they get the shared worker threads or start their own.
TEST(Density, TreatmentsAtTheSameTime)
{
    std::mt19937 rng(23);
    std::vector<Raster> images;
    std::vector<DensityParameters> params;
    std::vector<std::vector<uint8_t>> expected;
    for (int k = 0; k < 4; ++k) {
        Raster original = RandomRaster(97, 61, rng);
        params.push_back(Params(k % 2 ? 2 : 1, 3 + k, 2, 1, 40, 200));
        expected.push_back(naive::Density(original, params.back()));
        images.push_back(std::move(original));
    }
    for (int round = 0; round < 5; ++round) {
        std::vector<std::vector<uint8_t>> results(images.size());
        std::vector<std::thread> callers;
        for (size_t k = 0; k < images.size(); ++k)
            callers.emplace_back([&, k] {
                Raster result = AllocateRaster(97, 61);
                DensityOptions options;
                options.Threads = 3 + static_cast<int>(k);
                if (ComputeDensity(images[k], result, SettingsOf(params[k]), options))
                    results[k] = Contents(result);
            });
        for (std::thread& t : callers)
            t.join();
        for (size_t k = 0; k < images.size(); ++k)
            EXPECT_EQ(results[k], expected[k]) << "treatment " << k << ", round " << round;
    }
}

// Tall images with few threads count the disk from a rolling window of rows per
// worker, short ones or many threads from one table of the whole image; both
// must give the reference values.
TEST(Density, DiskOnTallAndShortImages)
{
    std::mt19937 rng(99);
    for (int32_t R : {1, 3, 8, 12})
        for (int32_t lines : {2 * R + 3, 300}) {
            const Raster original = RandomRaster(41, lines, rng);
            const DensityParameters p = Params(2, R, 1 + static_cast<int32_t>(rng() % 2), 2, 30, 170);
            ExpectEveryPathGives(original, p, naive::Density(original, p), {1, 2, 3, 7}, {true},
                                 "R = " + std::to_string(R) + ", " + std::to_string(lines) + " lines");
        }
}

// A disk with holes on a tall image, counted with one and with two threads.
TEST(Density, DiskWithHolesOnATallImage)
{
    const int32_t R = 236;
    Disk disk;
    ASSERT_TRUE(BuildDisk(R, disk));
    const naive::DiskMask mask = MaskOf(disk, R);
    std::mt19937 rng(5);
    const Raster original = RandomRaster(2 * R + 3, 4 * (2 * R + 8) + 2, rng);
    const DensityParameters p = Params(2, R, 2, 1, 0, 99);
    ExpectEveryPathGives(original, p, naive::Density(original, p, &mask), {1, 2}, {true}, "R = 236");
}

TEST(Density, ProgressReachesTheInteriorLineCount)
{
    Raster original = AllocateRaster(60, 300);
    for (int64_t k = 0; k < original.Size(); ++k)
        original.Data()[k] = static_cast<uint8_t>(k * 7);
    for (int32_t shape : {1, 2}) {
        std::mutex m;
        int64_t last = 0, calls = 0, seenTotal = -1;
        bool decreasing = false;
        DensityOptions options;
        options.Threads = 4;
        options.Progress = [&](int64_t done, int64_t total) {
            std::lock_guard lock(m);
            decreasing |= done < last;
            last = done;
            seenTotal = total;
            ++calls;
        };
        Raster result = AllocateRaster(60, 300);
        ASSERT_TRUE(ComputeDensity(original, result, SettingsOf(Params(shape, 3, 2, 2, 0, 100)), options));
        EXPECT_FALSE(decreasing);
        EXPECT_GT(calls, 1);
        EXPECT_EQ(seenTotal, 294);
        EXPECT_EQ(last, 294);
    }
}

// Stopping early: a cancel request or a progress callback that throws ends the
// work on every thread; every window engine (square, small disk, bit-row
// disk, holes) checks between its pieces.
TEST(Density, CancelAndThrowingProgressStopEveryEngine)
{
    Raster original = AllocateRaster(1300, 1200);
    std::mt19937 gen(7);
    for (int64_t k = 0; k < original.Size(); ++k)
        original.Data()[k] = static_cast<uint8_t>(gen());
    for (auto [shape, size] : {std::pair{1, 5}, {2, 2}, {2, 10}, {2, 240}}) {
        SCOPED_TRACE("shape " + std::to_string(shape) + " size " + std::to_string(size));
        const int64_t total = 1200 - 2 * size;
        for (int threads : {1, 4}) {
            std::atomic<bool> cancel{false};
            std::atomic<int64_t> last{0};
            DensityOptions options;
            options.Threads = threads;
            options.Cancel = &cancel;
            options.Progress = [&](int64_t done, int64_t) {
                last = done;
                cancel = true;
            };
            Raster result = AllocateRaster(1300, 1200);
            std::string why;
            EXPECT_FALSE(
                ComputeDensity(original, result, SettingsOf(Params(shape, size, 2, 1, 0, 127)), options, &why));
            EXPECT_EQ(why, "The treatment was cancelled.");
            EXPECT_LT(last.load(), total);

            options.Cancel = nullptr;
            options.Progress = [](int64_t, int64_t) { throw std::runtime_error("stop"); };
            EXPECT_THROW(ComputeDensity(original, result, SettingsOf(Params(shape, size, 2, 1, 0, 127)), options),
                         std::runtime_error);
        }
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "NaiveReference.h"
#include "density/Disk.h"

namespace {

Disk MakeDisk(int32_t radius)
{
    Disk d;
    std::string why;
    EXPECT_TRUE(BuildDisk(radius, d, &why)) << why;
    return d;
}

// The plain circle rule: dy^2 + dx^2 < R^2, plus the four tips.
bool PlainRule(int32_t R, int32_t dy, int32_t dx)
{
    if ((std::abs(dy) == R && dx == 0) || (dy == 0 && std::abs(dx) == R))
        return true;
    return int64_t{dy} * dy + int64_t{dx} * dx < int64_t{R} * R;
}

std::set<std::pair<int32_t, int32_t>> PlainMinusDisk(int32_t R, const Disk& d)
{
    std::set<std::pair<int32_t, int32_t>> missing;
    for (int32_t dy = -R; dy <= R; ++dy)
        for (int32_t dx = -R; dx <= R; ++dx) {
            EXPECT_FALSE(d.Contains(dy, dx) && !PlainRule(R, dy, dx)) << "extra cell " << dy << "," << dx;
            if (PlainRule(R, dy, dx) && !d.Contains(dy, dx))
                missing.insert({dy, dx});
        }
    return missing;
}

TEST(Disk, PixelCounts)
{
    const std::vector<std::pair<int32_t, int32_t>> table = {
        {1, 5},     {2, 13},     {3, 29},     {4, 49},      {5, 73},     {6, 113},   {7, 149},
        {8, 197},   {9, 253},    {10, 309},   {19, 1121},   {20, 1249},  {22, 1506}, {33, 3393},
        {34, 3601}, {64, 12829}, {65, 13241}, {107, 35865}, {108, 36617}};
    for (auto [R, pixels] : table)
        EXPECT_EQ(DiskPixelCount(MakeDisk(R)), pixels) << "R = " << R;
}

TEST(Disk, SmallDisksLineByLine)
{
    // Column offsets Left..Right of every line offset from -R to +R.
    const std::vector<std::pair<int32_t, std::vector<std::pair<int32_t, int32_t>>>> table = {
        {1, {{0, 0}, {-1, 1}, {0, 0}}},
        {2, {{0, 0}, {-1, 1}, {-2, 2}, {-1, 1}, {0, 0}}},
        {3, {{0, 0}, {-2, 2}, {-2, 2}, {-3, 3}, {-2, 2}, {-2, 2}, {0, 0}}},
        {4, {{0, 0}, {-2, 2}, {-3, 3}, {-3, 3}, {-4, 4}, {-3, 3}, {-3, 3}, {-2, 2}, {0, 0}}},
    };
    for (const auto& [R, spans] : table) {
        const Disk d = MakeDisk(R);
        std::vector<DiskRun> expected;
        for (int32_t k = 0; k < 2 * R + 1; ++k)
            expected.push_back({k - R, spans[k].first, spans[k].second});
        EXPECT_EQ(d.Runs, expected) << "R = " << R;
        EXPECT_EQ(d.Radius, R);
    }
}

TEST(Disk, PlainCircleRuleUpTo18)
{
    for (int32_t R = 1; R <= 18; ++R)
        EXPECT_TRUE(PlainMinusDisk(R, MakeDisk(R)).empty()) << "R = " << R;
}

TEST(Disk, Radius19MissesEightCells)
{
    const Disk d = MakeDisk(19);
    EXPECT_EQ(DiskPixelCount(d), 1121);
    const std::set<std::pair<int32_t, int32_t>> expected = {{-18, -6}, {-18, 6}, {18, -6}, {18, 6},
                                                            {-6, -18}, {-6, 18}, {6, -18}, {6, 18}};
    EXPECT_EQ(PlainMinusDisk(19, d), expected);
}

TEST(Disk, Radius22IsNotSymmetric)
{
    const Disk d = MakeDisk(22);
    EXPECT_EQ(DiskPixelCount(d), 1506);
    const std::set<std::pair<int32_t, int32_t>> expected = {{-20, -9}, {-20, 9}, {-9, -20}, {-9, 20}, {9, -20}, {9, 20},
                                                            {11, -19}, {11, 19}, {19, -11}, {20, -9}, {20, 9}};
    EXPECT_EQ(PlainMinusDisk(22, d), expected);
}

// The sine and cosine values the disk's half-way cells depend on.
TEST(Disk, LibrarySineAndCosineAtHalves)
{
    const double degree = 4.0 * std::atan(1.0) / 180.0;
    struct Case {
        double degrees;
        bool sine;
        double value;
    };
    const Case table[] = {
        {30, true, 0.49999999999999994},
        {150, true, 0.49999999999999994},
        {210, true, -0.5000000000000001},
        {330, true, -0.5000000000000004},
        {60, false, 0.5000000000000001},
        {120, false, -0.4999999999999998},
        {240, false, -0.5000000000000004},
        {300, false, 0.5000000000000001},
        {90, true, 1.0},
        {270, true, -1.0},
        {0, false, 1.0},
        {180, false, -1.0},
    };
    for (const Case& c : table) {
        const double x = c.degrees * degree;
        EXPECT_EQ(c.sine ? std::sin(x) : std::cos(x), c.value) << c.degrees << (c.sine ? " sin" : " cos");
    }
    for (double a : {0.0, 180.0})
        EXPECT_LT(std::abs(std::sin(a * degree)), 1e-15);
    for (double a : {90.0, 270.0})
        EXPECT_LT(std::abs(std::cos(a * degree)), 1e-15);
}

// The angle is accumulated step by step; for these binary-fraction steps every
// partial sum is exact, so it equals n x step.
TEST(Disk, AccumulatedAngleEqualsMultipleOfStep)
{
    for (int32_t R : {1, 34, 65, 108}) {
        const double step = DiskAngleStep(R);
        double a = 0.0;
        for (int32_t n = 0; n <= DiskAngleSteps(R); ++n) {
            ASSERT_EQ(a, n * step) << "R = " << R << ", n = " << n;
            a = a + step;
        }
    }
}

// The direct drawing (all circles at the outer ring's step) against the literal
// one (every ring with its own step), for every radius up to 120. The literal
// disk of R is that of R - 1 plus ring R, so one mask is drawn ring after ring.
TEST(Disk, SameCellsAsRingByRingDrawing)
{
    constexpr int32_t kMax = 120;
    naive::DiskMask mask = naive::EmptyDiskMask(kMax);
    for (int32_t R = 1; R <= kMax; ++R) {
        naive::DrawRing(mask, R);
        const Disk d = MakeDisk(R);
        int32_t differences = 0;
        for (int32_t dy = -kMax; dy <= kMax; ++dy)
            for (int32_t dx = -kMax; dx <= kMax; ++dx) {
                const bool inside = std::abs(dy) <= R && std::abs(dx) <= R;
                const bool fast = inside && d.Contains(dy, dx);
                differences += fast != (mask.At(dy, dx) == 1);
            }
        EXPECT_EQ(differences, 0) << "R = " << R;
    }
}

// The runs of a line of the (2K+1)^2 byte mask `cells` centred at (K, K).
std::vector<DiskRun> RunsOfMask(const std::vector<uint8_t>& cells, int32_t K, int32_t R)
{
    const int32_t side = 2 * K + 1;
    std::vector<DiskRun> runs;
    for (int32_t dy = -R; dy <= R; ++dy) {
        const uint8_t* row = cells.data() + static_cast<size_t>(dy + K) * side + K;
        for (int32_t dx = -R; dx <= R; ++dx) {
            if (!row[dx])
                continue;
            if (!runs.empty() && runs.back().Line == dy && runs.back().Right == dx - 1)
                runs.back().Right = dx;
            else
                runs.push_back({dy, dx, dx});
        }
    }
    return runs;
}

// Up to radius 235 every line of the disk is one run of columns; from 236 on,
// the outer rings' angular step leaves single-cell holes and some lines hold
// several runs. The set is drawn incrementally: within one angular step the
// disk of R is the disk of R - 1 plus the circle of radius R, and the number
// of runs is kept up to date cell by cell. BuildDisk's runs are compared with
// the set, cell by cell, at sampled radii.
TEST(Disk, RunsOfEveryLineUpTo600)
{
    constexpr int32_t kMax = 600;
    const double degree = 4.0 * std::atan(1.0) / 180.0;
    const int32_t side = 2 * kMax + 1;
    std::vector<uint8_t> cells;
    int64_t runs = 0;
    double step = 0;
    std::vector<std::pair<double, double>> angles;
    auto set = [&](int32_t rho) {
        for (auto [s, c] : angles) {
            const double ys = rho * s, xc = rho * c;
            const int32_t dy = static_cast<int32_t>(ys), dx = static_cast<int32_t>(xc);
            uint8_t* cell = &cells[static_cast<size_t>(dy + kMax) * side + static_cast<size_t>(dx + kMax)];
            if (*cell)
                continue;
            *cell = 1;
            runs += 1 - cell[-1] - cell[1];
        }
    };
    int32_t firstWithHoles = 0;
    for (int32_t R = 1; R <= kMax; ++R) {
        if (DiskAngleStep(R) != step) {
            step = DiskAngleStep(R);
            angles.clear();
            double a = 0.0;
            for (int32_t n = 0; n < DiskAngleSteps(R); ++n, a = a + step)
                angles.push_back({std::sin(a * degree), std::cos(a * degree)});
            cells.assign(static_cast<size_t>(side) * side, 0);
            runs = 0;
            for (int32_t rho = 0; rho < R; ++rho)
                set(rho);
        }
        set(R);
        if (runs != 2 * R + 1 && firstWithHoles == 0)
            firstWithHoles = R;
        if (R < 236)
            ASSERT_EQ(runs, 2 * R + 1) << "R = " << R;
        else
            ASSERT_GT(runs, 2 * R + 1) << "R = " << R;
        if (R % 50 == 0 || R == 235 || R == 236 || R == 239 || R == kMax) {
            const Disk d = MakeDisk(R);
            ASSERT_EQ(static_cast<int64_t>(d.Runs.size()), runs) << "R = " << R;
            EXPECT_EQ(d.Runs, RunsOfMask(cells, kMax, R)) << "R = " << R;
        }
    }
    EXPECT_EQ(firstWithHoles, 236);
}

TEST(Disk, Radius236HasHolesInFourLines)
{
    const Disk d = MakeDisk(236);
    std::vector<DiskRun> split;
    for (const DiskRun& r : d.Runs)
        if (std::count_if(d.Runs.begin(), d.Runs.end(), [&](const DiskRun& o) { return o.Line == r.Line; }) > 1)
            split.push_back(r);
    const std::vector<DiskRun> expected = {{-168, -165, -165}, {-168, -163, 163}, {-168, 165, 165},  {-164, -169, -169},
                                           {-164, -167, 167},  {-164, 169, 169},  {164, -169, -169}, {164, -167, 167},
                                           {164, 169, 169},    {168, -165, -165}, {168, -163, 163},  {168, 165, 165}};
    EXPECT_EQ(split, expected);
    EXPECT_FALSE(d.Contains(-168, 164));
    EXPECT_TRUE(d.Contains(-168, 165));
}

TEST(Disk, RefusesRadiiOutOfRange)
{
    for (int32_t R : {0, -1, INT32_MIN, kMaxDiskRadius + 1, INT32_MAX}) {
        Disk d;
        d.Radius = 7;
        std::string why;
        EXPECT_FALSE(BuildDisk(R, d, &why)) << R;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(d.Radius, 7);
    }
    std::string why;
    Disk d;
    BuildDisk(0, d, &why);
    EXPECT_EQ(why, "The radius of the circle must be at least 1.");
}

TEST(Disk, ContainsFindsEveryRunOfALine)
{
    Disk d;
    d.Radius = 3;
    d.Runs = {{-1, -3, -2}, {-1, 1, 3}, {0, 0, 0}};
    EXPECT_TRUE(d.Contains(-1, -3));
    EXPECT_FALSE(d.Contains(-1, 0));
    EXPECT_TRUE(d.Contains(-1, 2));
    EXPECT_TRUE(d.Contains(0, 0));
    EXPECT_FALSE(d.Contains(1, 0));
    EXPECT_EQ(DiskPixelCount(d), 6);
}

}  // namespace

namespace {

// Drawing on several threads gives the same disk, whatever share each gets.
TEST(Disk, SameDiskOnSeveralThreads)
{
    for (int32_t R : {64, 129, 500, 1000})
        for (int threads : {2, 3, 15}) {
            Disk one, many;
            ASSERT_TRUE(BuildDisk(R, one));
            ASSERT_TRUE(BuildDisk(R, many, nullptr, threads));
            EXPECT_EQ(many.Runs, one.Runs) << "R = " << R << ", threads " << threads;
        }
}

}  // namespace

// The overview pyramid against a direct computation of every level from the
// whole map: each pixel's block of cells averaged (NoData left out) or its
// middle cell taken, whatever the batches the map's lines come in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "raster/Overviews.h"

// Comparing two vectors of OverviewSize in ASSERT_EQ needs this. It stands outside the unnamed
// namespace because argument-dependent lookup searches the global namespace and does not follow
// the unnamed one.
bool operator==(const OverviewSize& a, const OverviewSize& b) { return a.Lines == b.Lines && a.Columns == b.Columns; }

namespace {

// One map and the pyramid built from it. A batch may be larger than the map: the feeding loop cuts
// it to the lines left, so 200 hands over a map of 33 lines at once.
struct Case {
    const char* name;
    int64_t lines, columns, tile;
    ValueType values;
    OverviewRule rule;
    std::optional<double> noData;
    int64_t batch;  // lines handed over at a time
};

// Bytes of `lines` x `columns` values: patches with NoData (or NaN) sprinkled in.
std::vector<uint8_t> MapOf(const Case& c)
{
    // Seeded by the size alone and drawn without a distribution, whose results may differ between
    // standard libraries, so a case gets the same map on every run.
    std::mt19937 random(static_cast<uint32_t>(c.lines * 7919 + c.columns));
    const int64_t n = c.lines * c.columns;
    std::vector<uint8_t> bytes(static_cast<size_t>(n * ValueBytes(c.values)));
    for (int64_t i = 0; i < n; ++i) {
        // About one cell in seven is a hole. An ordinary random byte may also equal the NoData
        // value, which does no harm as Expected judges cells by value.
        const bool hole = c.noData && random() % 7 == 0;
        if (c.values == ValueType::Byte) {
            bytes[static_cast<size_t>(i)] = hole ? static_cast<uint8_t>(*c.noData) : static_cast<uint8_t>(random());
        } else {
            // Float holes are NaN whatever the case's NoData holds, so a float case with another
            // NoData value would need a change here.
            const float f = hole ? NAN : static_cast<float>(random() % 1000) / 999.0f;
            std::memcpy(bytes.data() + 4 * i, &f, 4);
        }
    }
    return bytes;
}

double ValueAt(const Case& c, const std::vector<uint8_t>& map, int64_t i, int64_t j)
{
    if (c.values == ValueType::Byte)
        return map[static_cast<size_t>(i * c.columns + j)];
    // Copied rather than cast, since a byte buffer may not be read through a float pointer.
    float f = 0;
    std::memcpy(&f, map.data() + 4 * (i * c.columns + j), 4);
    return f;
}

// Level k (from 0) straight from the map.
std::vector<double> Expected(const Case& c, const std::vector<uint8_t>& map, const OverviewSize& size, int k)
{
    // Side of a block in cells of the map: 2, 4, 8 for k = 0, 1, 2. Every level is taken from the
    // map itself, so no rounding of one level reaches the next.
    const int64_t f = int64_t{2} << k;
    std::vector<double> out;
    for (int64_t y = 0; y < size.Lines; ++y)
        for (int64_t x = 0; x < size.Columns; ++x) {
            const int64_t top = y * f, left = x * f;
            const int64_t bottom = std::min(top + f, c.lines), right = std::min(left + f, c.columns);
            if (c.rule == OverviewRule::Nearest) {
                // The middle lies half the cut extent in: offset 2 in an extent of 4, offset 0 in
                // an extent of 1. A NoData cell is taken like any other.
                out.push_back(ValueAt(c, map, top + (bottom - top) / 2, left + (right - left) / 2));
                continue;
            }
            long double sum = 0;
            int64_t n = 0;
            for (int64_t i = top; i < bottom; ++i)
                for (int64_t j = left; j < right; ++j) {
                    const double v = ValueAt(c, map, i, j);
                    // NaN is unequal even to itself, so a NaN NoData has to be found with isnan.
                    const bool skip = c.noData && (std::isnan(*c.noData) ? std::isnan(v) : v == *c.noData);
                    if (!skip) {
                        sum += v;
                        ++n;
                    }
                }
            // A block of nothing but NoData stays NoData. Byte averages round halves up in whole
            // numbers: a sum of 5 over 2 cells gives (10 + 2) / 4 = 3.
            if (n == 0)
                out.push_back(c.noData ? *c.noData : 0);
            else if (c.values == ValueType::Byte)
                out.push_back(static_cast<double>((2 * static_cast<int64_t>(sum) + n) / (2 * n)));
            else
                out.push_back(static_cast<double>(static_cast<float>(sum / n)));
        }
    return out;
}

class OverviewTable : public testing::TestWithParam<Case> {};

TEST_P(OverviewTable, EveryLevelIsItsBlocksOfTheMap)
{
    const Case& c = GetParam();
    const std::vector<uint8_t> map = MapOf(c);
    OverviewPyramid pyramid(c.lines, c.columns, c.tile, c.values, c.rule, c.noData, 3);
    const std::vector<OverviewSize>& levels = pyramid.Levels();
    ASSERT_EQ(levels, OverviewLevels(c.lines, c.columns, c.tile));
    ASSERT_FALSE(levels.empty());
    EXPECT_LE(levels.back().Lines, c.tile);
    EXPECT_LE(levels.back().Columns, c.tile);
    std::vector<std::vector<double>> made(levels.size());
    // Appends what arrives to its own level, so levels may come interleaved, but the lines of one
    // level have to come from top to bottom to match Expected.
    const auto emit = [&](size_t k, const uint8_t* lines, int64_t n) {
        for (int64_t i = 0; i < n * levels[k].Columns; ++i) {
            if (c.values == ValueType::Byte) {
                made[k].push_back(lines[i]);
            } else {
                float f = 0;
                std::memcpy(&f, lines + 4 * i, 4);
                made[k].push_back(f);
            }
        }
        return true;
    };
    const int64_t lineBytes = c.columns * ValueBytes(c.values);
    // The last batch holds what is left: 41 lines by 7 end with 6. No closing call follows, so the
    // last Add must have brought out every level's remaining lines.
    for (int64_t top = 0; top < c.lines; top += c.batch)
        ASSERT_TRUE(pyramid.Add(map.data() + top * lineBytes, std::min(c.batch, c.lines - top), emit));
    for (size_t k = 0; k < levels.size(); ++k) {
        SCOPED_TRACE("level " + std::to_string(k + 1));
        const std::vector<double> expected = Expected(c, map, levels[k], static_cast<int>(k));
        // Has to stop the test on a mismatch, because the loop below indexes both vectors by the
        // expected size.
        ASSERT_EQ(made[k].size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // NaN comes first as it would fail any equality. Float averages get a relative
            // tolerance, since the order and precision of summing can change the last digits;
            // bytes and picked cells must match exactly.
            if (std::isnan(expected[i]))
                ASSERT_TRUE(std::isnan(made[k][i])) << i;
            else if (c.values == ValueType::Float32 && c.rule == OverviewRule::Average)
                ASSERT_NEAR(made[k][i], expected[i], 1e-6 * std::abs(expected[i])) << i;
            else
                ASSERT_EQ(made[k][i], expected[i]) << i;
        }
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The names end up in the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Maps, OverviewTable,
    testing::Values(Case{"ByteEven", 64, 96, 8, ValueType::Byte, OverviewRule::Average, std::nullopt, 64},
                    Case{"ByteOddLineByLine", 37, 53, 4, ValueType::Byte, OverviewRule::Average, std::nullopt, 1},
                    Case{"ByteNoDataBatchesOf3", 45, 61, 4, ValueType::Byte, OverviewRule::Average, 255.0, 3},
                    Case{"ByteNoDataZero", 33, 40, 2, ValueType::Byte, OverviewRule::Average, 0.0, 200},
                    Case{"WideInColumnParts", 19, 4100, 4, ValueType::Byte, OverviewRule::Average, 7.0, 5},
                    Case{"WideNoNoData", 300, 2500, 16, ValueType::Byte, OverviewRule::Average, std::nullopt, 130},
                    Case{"OneLine", 1, 70, 4, ValueType::Byte, OverviewRule::Average, std::nullopt, 1},
                    Case{"OneColumn", 70, 1, 4, ValueType::Byte, OverviewRule::Average, 3.0, 9},
                    Case{"FloatsWithNaN", 41, 39, 4, ValueType::Float32, OverviewRule::Average, kNaN, 7},
                    Case{"FloatsNoNoData", 30, 2100, 8, ValueType::Float32, OverviewRule::Average, std::nullopt, 11},
                    Case{"NearestOdd", 37, 53, 4, ValueType::Byte, OverviewRule::Nearest, 255.0, 5},
                    Case{"NearestLineByLine", 50, 33, 2, ValueType::Byte, OverviewRule::Nearest, std::nullopt, 1},
                    Case{"NearestFloats", 21, 70, 4, ValueType::Float32, OverviewRule::Nearest, kNaN, 100}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(OverviewLevels, HalvedUntilOneTileHoldsTheLast)
{
    // A map that already fits one tile has no levels, and neither has an empty one.
    EXPECT_TRUE(OverviewLevels(256, 256, 256).empty());
    EXPECT_TRUE(OverviewLevels(0, 0, 256).empty());
    const std::vector<OverviewSize> levels = OverviewLevels(30000, 30000, 256);
    // Halves are rounded up: 1875 gives 938 and 469 gives 235, the first side within a tile of
    // 256.
    const std::vector<int64_t> sides = {15000, 7500, 3750, 1875, 938, 469, 235};
    ASSERT_EQ(levels.size(), sides.size());
    for (size_t k = 0; k < sides.size(); ++k) {
        EXPECT_EQ(levels[k].Lines, sides[k]);
        EXPECT_EQ(levels[k].Columns, sides[k]);
    }
    // Both sides are halved until the longer one fits: 2 x 500, then 1 x 250. Rounding up keeps
    // the short side at 1 or more.
    const std::vector<OverviewSize> thin = OverviewLevels(3, 1000, 256);
    ASSERT_EQ(thin.size(), 2u);
    EXPECT_EQ(thin[1].Lines, 1);
    EXPECT_EQ(thin[1].Columns, 250);
}

}  // namespace

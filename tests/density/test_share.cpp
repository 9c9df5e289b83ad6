/*
 * Checks the share of a count in a total, scaled to 100 or 255, in three forms: computed directly,
 * looked up in a table with one byte per count, and computed in vector lanes by a rule made from
 * that table. The forms are tied in a chain. Hand-written values and a naive reference fix the
 * direct form and the table, and the table then gives the expected bytes for the vector code. When
 * several tests fail, start with those of the table, since the later ones take it as right.
 */
#include <gtest/gtest.h>

#include <vector>

#include "IsaPaths.h"
#include "NaiveReference.h"
#include "density/ScaledShare.h"

namespace {

TEST(ScaledShare, TruncationTables)
{
    struct Case {
        int32_t total;
        int32_t scale;
        std::vector<int> values;  // for counts 0..total
    };
    // Values are cut, not rounded, from the exact product of the double quotient. 3/25 as a double
    // lies just below 0.12, so times 100 it gives 11; 7/25 lies just above 0.28 and gives 28.
    // Integer arithmetic, count * scale / total, would give 12 for the first and 60 instead of 59
    // for 3/5.
    const std::vector<Case> table = {
        {9, 100, {0, 11, 22, 33, 44, 55, 66, 77, 88, 100}},
        {9, 255, {0, 28, 56, 84, 113, 141, 169, 198, 226, 255}},
        {25, 100, {0,  4,  8,  11, 16, 20, 23, 28, 32, 35, 40, 44, 47,
                   52, 56, 59, 64, 68, 71, 76, 80, 83, 88, 92, 95, 100}},
        {25, 255, {0,   10,  20,  30,  40,  51,  61,  71,  81,  91,  102, 112, 122,
                   132, 142, 152, 163, 173, 183, 193, 204, 214, 224, 234, 244, 255}},
        {5, 100, {0, 20, 40, 59, 80, 100}},
        {5, 255, {0, 51, 102, 152, 204, 255}},
    };
    for (const Case& c : table) {
        const std::vector<uint8_t> lut = BuildShareTable(c.total, c.scale);
        // Counts run from 0 to the total inclusive, so total 9 needs ten entries; the assertion
        // also keeps the indexing below in bounds.
        ASSERT_EQ(lut.size(), c.values.size());
        for (int32_t n = 0; n <= c.total; ++n) {
            EXPECT_EQ(ScaledShare(n, c.total, c.scale), c.values[n]) << n << "/" << c.total << " x " << c.scale;
            EXPECT_EQ(lut[n], c.values[n]) << n << "/" << c.total << " x " << c.scale;
        }
    }
}

// A plain double product would round 3/9 x 255 up to 85; the exact one is below.
TEST(ScaledShare, ProductIsExactNotRoundedToDouble)
{
    const double q = 3.0 / 9.0;
    // This line tests double arithmetic itself, not the project's code. It holds where products
    // are rounded to double; kept in a wider format, the product would stay below 85.
    EXPECT_EQ(static_cast<int>(q * 255.0), 85);
    EXPECT_EQ(ScaledShare(3, 9, 255), 84);
}

// The table built from the step points equals the rule at every count, for all
// small totals and for the totals of large windows.
TEST(ScaledShare, TableMatchesRuleAtEveryCount)
{
    std::vector<int64_t> totals;
    for (int64_t t = 1; t <= 1500; ++t)
        totals.push_back(t);
    for (int64_t t : {3393, 12829, 36617, 65535, 65536, 1002001})
        totals.push_back(t);
    for (int64_t t : totals)
        for (int32_t scale : {100, 255}) {
            const std::vector<uint8_t> lut = BuildShareTable(t, scale);
            ASSERT_EQ(lut.size(), static_cast<size_t>(t) + 1);
            for (int64_t n = 0; n <= t; ++n)
                ASSERT_EQ(lut[n], naive::Share(static_cast<int32_t>(n), static_cast<int32_t>(t), scale))
                    << n << "/" << t << " x " << scale;
        }
}

// The shares computed in vector lanes equal the table at every count, on
// every instruction-set path: every total up to past the end of the float
// estimate's own exactness, the largest total served, and totals of large
// windows in between; counts as 32 and as 16 bits, and with the centre test.
TEST(ScaledShare, RuleMatchesTableAtEveryCount)
{
    std::vector<int64_t> totals;
    for (int64_t t = 1; t <= kShareExactTotal + 300; ++t)
        totals.push_back(t);
    for (int64_t t : {12829, 36617, 40401, 65535, 65536, 785349, 1002001, 4194303, 4194304})
        totals.push_back(t);
    ForEachIsaPath([&] {
        for (int64_t t : totals)
            for (int32_t scale : {100, 255}) {
                const std::vector<uint8_t> lut = BuildShareTable(t, scale);
                // The rule gets only the table: total and scale reach it through the table's
                // length and values.
                const ShareRule rule = MakeShareRule(lut);
                ASSERT_TRUE(rule.Usable) << t;
                const size_t n = lut.size();
                std::vector<uint32_t> counts(n);
                for (size_t k = 0; k < n; ++k)
                    counts[k] = static_cast<uint32_t>(k);
                // One byte more than there are counts. EmitShares is told n, so a vector store
                // that runs past the end overwrites the 0xAA marker checked below.
                std::vector<uint8_t> out(n + 1, 0xAA);
                EmitShares(out.data(), counts.data(), nullptr, rule, static_cast<int64_t>(n), false, 0, 0);
                for (size_t k = 0; k < n; ++k)
                    ASSERT_EQ(out[k], lut[k]) << k << "/" << t << " x " << scale;
                ASSERT_EQ(out[n], 0xAA) << "written past the end, " << t;
            }
    });
}

TEST(ScaledShare, RuleWithCentreTestAndShortCounts)
{
    ForEachIsaPath([&] {
        // 65535 is the largest total whose counts all fit 16 bits: the table has 65536 entries and
        // the last count is 65535.
        for (int64_t t : {49, 441, 10201, 65535})
            for (int32_t scale : {100, 255}) {
                const std::vector<uint8_t> lut = BuildShareTable(t, scale);
                const ShareRule rule = MakeShareRule(lut);
                const size_t n = lut.size();
                std::vector<uint16_t> counts(n);
                std::vector<uint8_t> centre(n);
                for (size_t k = 0; k < n; ++k) {
                    counts[k] = static_cast<uint16_t>(k);
                    // The product wraps at 256, and since 37 is odd, 256 successive counts meet
                    // every gray value once. Count 3 gives 111, an item; count 5 gives 185, which
                    // is none; count 7 gives 3.
                    centre[k] = static_cast<uint8_t>(k * 37);
                }
                // Items: gray values 100..160.
                std::vector<uint8_t> all(n), centred(n);
                // The last two arguments are the lowest item value and the distance to the
                // highest, so 100 and 60 mean 100..160. With the flag false the centre values are
                // passed but must not matter.
                EmitShares(all.data(), counts.data(), centre.data(), rule, static_cast<int64_t>(n), false, 100, 60);
                EmitShares(centred.data(), counts.data(), centre.data(), rule, static_cast<int64_t>(n), true, 100, 60);
                for (size_t k = 0; k < n; ++k) {
                    ASSERT_EQ(all[k], lut[k]) << k << "/" << t;
                    const bool item = centre[k] >= 100 && centre[k] <= 160;
                    ASSERT_EQ(centred[k], item ? lut[k] : 0) << k << "/" << t;
                }
            }
    });
}

TEST(ScaledShare, NoRuleBeyondTheLargestTotal)
{
    // The refusal shows in Usable, for a total one above the limit as for an empty table.
    EXPECT_FALSE(MakeShareRule(BuildShareTable(kShareMostTotal + 1, 255)).Usable);
    EXPECT_FALSE(MakeShareRule({}).Usable);
}

TEST(ScaledShare, EmptyTableForNoTotal)
{
    // A total of 0 gives no entries at all, not the single one that total + 1 would suggest.
    EXPECT_TRUE(BuildShareTable(0, 255).empty());
    EXPECT_TRUE(BuildShareTable(-5, 100).empty());
}

TEST(ScaledShare, ScaleOfEachDynamicScale)
{
    DensityParameters p;
    p.DynamicScale = 1;
    EXPECT_EQ(ScaleMaximum(SettingsOf(p).Scale), 100);
    // Follows the dialog's value through to the maximum: only 1 ends at 100, while unset and
    // unknown values end at 255 just as 2 does.
    for (int32_t s : {0, 2, 3, -1}) {
        p.DynamicScale = s;
        EXPECT_EQ(ScaleMaximum(SettingsOf(p).Scale), 255) << s;
    }
}

}  // namespace

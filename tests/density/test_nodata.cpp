#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "IsaPaths.h"
#include "WindowParams.h"
#include "density/Density.h"
#include "density/Disk.h"
#include "density/NoData.h"
#include "density/NoDataShares.h"
#include "density/ScaledShare.h"
#include "tests/Sanitizers.h"

namespace {

constexpr bool kSanitized = DENSIMAP_ADDRESS_SANITIZER || DENSIMAP_THREAD_SANITIZER;

DensityParameters Params(int32_t shape, int32_t size, int32_t treatment, int32_t scale, int32_t min, int32_t max)
{
    return WindowParams(shape, size, treatment, scale, min, max);
}

NoDataRule Rule(std::optional<uint8_t> noData, bool partialEdges, int32_t minValidPercent, uint8_t outputNoData)
{
    NoDataRule rule;
    rule.NoData = noData;
    rule.PartialEdges = partialEdges;
    rule.MinValidPercent = minValidPercent;
    rule.OutputNoData = outputNoData;
    return rule;
}

Raster FromRows(const std::vector<std::vector<uint8_t>>& rows)
{
    Raster r = AllocateRaster(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        std::copy(rows[i].begin(), rows[i].end(), r[static_cast<int32_t>(i)]);
    return r;
}

std::vector<uint8_t> Contents(const Raster& r) { return std::vector<uint8_t>(r.Data(), r.Data() + r.Size()); }

std::string Describe(const DensityParameters& p, const NoDataRule& rule, const Raster& image)
{
    std::string s = std::string(p.WindowShape == 1 ? "square " : "disk ") +
                    std::to_string(p.WindowShape == 1 ? p.WindowRange : p.WindowRadius) + ", image " +
                    std::to_string(image.Lines()) + " x " + std::to_string(image.Columns()) + ", items " +
                    std::to_string(p.MinThreshold) + ".." + std::to_string(p.MaxThreshold) + ", " +
                    (p.TreatmentType == 1 ? "centered" : "all") + ", scale " + std::to_string(p.DynamicScale) +
                    ", NoData " + (rule.NoData ? std::to_string(*rule.NoData) : std::string("none")) +
                    (rule.PartialEdges ? ", partial edges" : "") + ", min valid " +
                    std::to_string(rule.MinValidPercent) + "%, output " + std::to_string(rule.OutputNoData);
    return s;
}

// The first cell where `got` is not `expected`, and how many differ; empty when equal.
std::string Difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected, int32_t columns)
{
    if (got.size() != expected.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size());
    size_t first = got.size(), count = 0;
    for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != expected[k]) {
            first = std::min(first, k);
            ++count;
        }
    if (count == 0)
        return {};
    return std::to_string(count) + " cells differ, the first at line " + std::to_string(first / columns) + ", column " +
           std::to_string(first % columns) + ": expected " + std::to_string(expected[first]) + ", got " +
           std::to_string(got[first]);
}

// The rule taken literally, pixel by pixel. A window is a list of runs of
// columns per line offset (the square's lines, or the runs of the disk from
// Disk.h); the valid and item cells of each run are counted from per-line
// prefix sums so that radius 100 stays quick, cells off the image left out.
std::vector<uint8_t> Reference(const Raster& image, const DensityParameters& p, const NoDataRule& rule)
{
    const int32_t L = image.Lines(), C = image.Columns();
    const int32_t h = p.WindowShape == 1 ? p.WindowRange : p.WindowRadius;
    std::vector<DiskRun> runs;
    if (p.WindowShape == 1) {
        for (int32_t dy = -h; dy <= h; ++dy)
            runs.push_back({dy, -h, h});
    } else {
        Disk disk;
        if (!BuildDisk(h, disk))
            ADD_FAILURE() << "no disk of radius " << h;
        runs = disk.Runs;
    }
    int64_t cells = 0;
    for (const DiskRun& run : runs)
        cells += run.Right - run.Left + 1;

    auto valid = [&](int32_t i, int32_t j) { return !rule.NoData || image[i][j] != *rule.NoData; };
    auto item = [&](int32_t i, int32_t j) {
        return valid(i, j) && p.MinThreshold <= image[i][j] && image[i][j] <= p.MaxThreshold;
    };
    // validBefore[i][j], itemBefore[i][j]: cells of line i in columns < j.
    const size_t stride = static_cast<size_t>(C) + 1;
    std::vector<int32_t> validBefore(static_cast<size_t>(L) * stride, 0), itemBefore(validBefore.size(), 0);
    for (int32_t i = 0; i < L; ++i)
        for (int32_t j = 0; j < C; ++j) {
            validBefore[i * stride + j + 1] = validBefore[i * stride + j] + valid(i, j);
            itemBefore[i * stride + j + 1] = itemBefore[i * stride + j] + item(i, j);
        }

    const int32_t scale = ScaleMaximum(SettingsOf(p).Scale);
    std::vector<uint8_t> out(static_cast<size_t>(L) * C, 0);
    for (int32_t i = 0; i < L; ++i)
        for (int32_t j = 0; j < C; ++j) {
            uint8_t& v = out[static_cast<size_t>(i) * C + j];
            const bool leaves = i - h < 0 || i + h >= L || j - h < 0 || j + h >= C;
            if (leaves && !rule.PartialEdges) {
                v = 0;
                continue;
            }
            if (!valid(i, j)) {
                v = rule.OutputNoData;
                continue;
            }
            int64_t t = 0, n = 0;
            for (const DiskRun& run : runs) {
                const int32_t a = i + run.Line;
                if (a < 0 || a >= L)
                    continue;
                const int32_t lo = std::max(0, j + run.Left), hi = std::min(C - 1, j + run.Right);
                if (lo > hi)
                    continue;
                t += validBefore[a * stride + hi + 1] - validBefore[a * stride + lo];
                n += itemBefore[a * stride + hi + 1] - itemBefore[a * stride + lo];
            }
            if (100 * t < int64_t{rule.MinValidPercent} * cells)
                v = rule.OutputNoData;
            else if (p.TreatmentType == 1 && !item(i, j))
                v = 0;
            else
                v = ScaledShare(n, t, scale);
        }
    return out;
}

// ComputeNoDataDensity on every instruction-set path on one thread, and on
// the best path on the default number too (the parts the lines are cut into
// do not depend on the path) unless !allCores: every cell, written over a
// result full of 99, must be `expected`. Returns false once a run differs.
bool EveryPathGives(const Raster& image, const DensityParameters& p, const NoDataRule& rule,
                    const std::vector<uint8_t>& expected, bool allCores = true)
{
    bool same = true, best = true;
    ForEachIsaPath([&] {
        for (int threads : {1, 0}) {
            if (!same || (threads == 0 && !(best && allCores)))
                break;
            Raster result = AllocateRaster(image.Columns(), image.Lines());
            result.Fill(99);
            DensityOptions options;
            options.Threads = threads;
            std::string why;
            if (!ComputeNoDataDensity(image, result, SettingsOf(p), rule, options, &why)) {
                ADD_FAILURE() << Describe(p, rule, image) << ", threads " << threads << ": refused: " << why;
                same = false;
                break;
            }
            const std::string diff = Difference(Contents(result), expected, image.Columns());
            if (!diff.empty()) {
                ADD_FAILURE() << Describe(p, rule, image) << ", threads " << threads << ": " << diff;
                same = false;
            }
        }
        best = false;
    });
    return same;
}

// Small images worked by hand; the reference must give the same values, so
// that it is known to read the rule as meant.
TEST(NoDataDensity, WorkedExamples)
{
    // All items; cells beyond the edges count as NoData. A corner sees 4 of
    // its 9 cells, an edge pixel 6: 400 < 50 x 9 but 400 >= 44 x 9.
    const Raster full = FromRows({{200, 200, 200}, {200, 200, 200}, {200, 200, 200}});
    // Five items (X = 200), seven other cells (10) and thirteen NoData cells
    // (0) around the one interior pixel of a 5 x 5 square: t = 12 valid cells
    // of 25, exactly 48 %; n = 5.
    const uint8_t X = 200, o = 10, N = 0;
    const Raster holes =
        FromRows({{X, o, N, N, N}, {o, X, N, N, N}, {o, o, X, N, N}, {X, o, N, N, N}, {X, o, o, N, N}});
    // The same with the centre no item: Centered gives 0 only when enough cells are valid.
    const Raster holesOffCentre =
        FromRows({{X, o, N, N, N}, {o, X, N, N, N}, {o, o, o, N, N}, {X, o, N, N, N}, {X, o, o, N, N}});
    auto centreOnly = [](uint8_t v) {
        std::vector<uint8_t> e(25, 0);
        e[12] = v;
        return e;
    };
    struct Case {
        const char* what;
        const Raster& image;
        DensityParameters params;
        NoDataRule rule;
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> table = {
        {"corners below half",
         full,
         Params(1, 1, 2, 2, 100, 255),
         Rule(std::nullopt, true, 50, 7),
         {7, 255, 7, 255, 255, 255, 7, 255, 7}},
        {"corners at 44 %", full, Params(1, 1, 2, 2, 100, 255), Rule(std::nullopt, true, 44, 7),
         std::vector<uint8_t>(9, 255)},
        {"corners with no minimum, scale 100", full, Params(1, 1, 1, 1, 100, 255), Rule(std::nullopt, true, 0, 7),
         std::vector<uint8_t>(9, 100)},
        {"edges not partial", full, Params(1, 1, 2, 2, 100, 255), Rule(N, false, 50, 7), {0, 0, 0, 0, 255, 0, 0, 0, 0}},
        // 5/12 x 255 = 106.25, x 100 = 41.67; the border's NoData cells are 0.
        {"exactly the minimum share valid", holes, Params(1, 2, 2, 2, 100, 255), Rule(N, false, 48, 7),
         centreOnly(106)},
        {"exactly the minimum, scale 100", holes, Params(1, 2, 1, 1, 100, 255), Rule(N, false, 48, 7), centreOnly(41)},
        {"just below the minimum", holes, Params(1, 2, 2, 2, 100, 255), Rule(N, false, 49, 7), centreOnly(7)},
        {"centre no item, enough valid", holesOffCentre, Params(1, 2, 1, 2, 100, 255), Rule(N, false, 48, 7),
         centreOnly(0)},
        {"centre no item, too few valid", holesOffCentre, Params(1, 2, 1, 2, 100, 255), Rule(N, false, 49, 7),
         centreOnly(7)},
        // 4/12 is just under a third as a double: 84, not 85.
        {"centre no item, all configurations", holesOffCentre, Params(1, 2, 2, 2, 100, 255), Rule(N, false, 0, 7),
         centreOnly(84)},
        // NoData 200 lies in the item range, yet its cells are neither items nor
        // valid: the centre is NoData; off the centre, 8 items of 21 valid cells.
        {"NoData in the item range", holes, Params(1, 2, 2, 2, 10, 255), Rule(X, false, 0, 7), centreOnly(7)},
        {"NoData in the item range, centre valid", holesOffCentre, Params(1, 2, 2, 1, 10, 255), Rule(X, false, 0, 7),
         centreOnly(38)},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        const std::string diff = Difference(Reference(c.image, c.params, c.rule), c.expected, c.image.Columns());
        ASSERT_TRUE(diff.empty()) << "the reference: " << diff;
        EveryPathGives(c.image, c.params, c.rule, c.expected);
    }
}

enum class Holes {
    None,      // the NoData value never occurs
    Natural,   // only where the random values happen to hit it
    Patches,   // rectangles, one larger than a 15 x 15 window
    Stripes,   // whole lines and whole columns, single and in bands of three
    Isolated,  // single cells, one in twelve
    Everything,
};

struct Scene {
    const char* what;
    int32_t lines, columns;
    Holes holes;
    std::optional<uint8_t> noData;
    int32_t min, max;
    uint8_t outputNoData;
    bool blobs;  // values in patches of like gray, so that some windows are all items
    uint32_t seed;
};

Raster MakeScene(const Scene& s)
{
    std::mt19937 rng(s.seed);
    auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    Raster r = AllocateRaster(s.columns, s.lines);
    for (int32_t i = 0; i < s.lines; ++i)
        for (int32_t j = 0; j < s.columns; ++j)
            r[i][j] = static_cast<uint8_t>(s.blobs ? ((i / 6 + j / 7) % 3) * 100 + uniform(0, 39) : uniform(0, 255));
    const uint8_t nd = s.noData.value_or(0);
    auto rectangle = [&](int32_t top, int32_t left, int32_t height, int32_t width) {
        for (int32_t i = std::max(top, 0); i < std::min(top + height, s.lines); ++i)
            for (int32_t j = std::max(left, 0); j < std::min(left + width, s.columns); ++j)
                r[i][j] = nd;
    };
    switch (s.holes) {
    case Holes::None:
        for (int64_t k = 0; k < r.Size(); ++k)
            if (r.Data()[k] == nd)
                r.Data()[k] = static_cast<uint8_t>(nd ^ 1);
        break;
    case Holes::Natural:
        break;
    case Holes::Patches:
        rectangle(uniform(0, s.lines / 2), uniform(0, s.columns / 2), 17, 17);
        for (int k = 0; k < 4; ++k)
            rectangle(uniform(-2, s.lines - 1), uniform(-2, s.columns - 1), uniform(1, s.lines / 3 + 1),
                      uniform(1, s.columns / 3 + 1));
        break;
    case Holes::Stripes:
        for (int k = 0; k < 3; ++k) {
            rectangle(uniform(0, s.lines - 1), 0, 1, s.columns);
            rectangle(0, uniform(0, s.columns - 1), s.lines, 1);
        }
        rectangle(uniform(0, s.lines - 1), 0, 3, s.columns);
        rectangle(0, uniform(0, s.columns - 1), s.lines, 3);
        break;
    case Holes::Isolated:
        for (int64_t k = 0; k < r.Size(); ++k)
            if (uniform(0, 11) == 0)
                r.Data()[k] = nd;
        break;
    case Holes::Everything:
        r.Fill(nd);
        break;
    }
    return r;
}

// Random images with NoData in every layout against the reference, for every
// window up to radius 7, both edge treatments, minimum shares of 0, 50 and
// 100 %, both treatments, and both scales in turn.
TEST(NoDataDensity, MatchesReference)
{
    const std::vector<Scene> scenes = {
        {"patches, NoData no item", 41, 53, Holes::Patches, 0, 100, 255, 255, false, 1},
        {"patches, NoData in the item range", 38, 47, Holes::Patches, 150, 100, 255, 7, true, 2},
        {"stripes, NoData the top of the item range", 44, 50, Holes::Stripes, 255, 100, 255, 254, false, 3},
        {"stripes, NoData below the item range", 35, 61, Holes::Stripes, 30, 40, 120, 255, true, 4},
        {"isolated cells, NoData in the item range", 40, 40, Holes::Isolated, 200, 100, 255, 0, false, 5},
        {"isolated cells, thresholds beyond the gray range", 33, 45, Holes::Isolated, 3, -20, 300, 255, false, 6},
        {"no gray value is an item", 30, 30, Holes::Patches, 9, 200, 100, 255, false, 7},
        {"every cell NoData", 20, 24, Holes::Everything, 42, 0, 255, 255, false, 8},
        {"NoData value absent from the image", 37, 52, Holes::None, 77, 60, 180, 255, true, 9},
        {"NoData where the values hit it", 36, 43, Holes::Natural, 128, 100, 255, 1, false, 10},
        {"no NoData value", 36, 43, Holes::Natural, std::nullopt, 100, 255, 255, false, 11},
        {"image shorter than the window", 5, 40, Holes::Isolated, 0, 100, 255, 255, false, 12},
        {"image narrower than the window", 40, 6, Holes::Patches, 0, 100, 255, 255, true, 13},
        {"image smaller than the window both ways", 9, 11, Holes::Stripes, 0, 100, 255, 255, false, 14},
        {"one pixel", 1, 1, Holes::Natural, 0, 100, 255, 255, false, 15},
        // Taller than the bands of lines the counts are kept for.
        {"tall, patches", 150, 19, Holes::Patches, 0, 100, 255, 255, true, 16},
        {"tall, stripes", 141, 23, Holes::Stripes, 250, 0, 250, 255, false, 17},
    };
    struct Window {
        int32_t shape, size;
    };
    const Window windows[] = {{1, 0}, {1, 1}, {1, 7}, {2, 1}, {2, 2}, {2, 7}};
    int failures = 0;
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.what);
        const Raster image = MakeScene(s);
        int combination = 0;
        for (const Window& w : windows)
            for (bool partial : {false, true})
                for (int32_t minValid : {0, 50, 100})
                    for (int32_t treatment : {1, 2}) {
                        // The scale takes turns: each matters only in the last step.
                        const int32_t scale = 1 + (combination / 2) % 2;
                        const DensityParameters p = Params(w.shape, w.size, treatment, scale, s.min, s.max);
                        const NoDataRule rule = Rule(s.noData, partial, minValid, s.outputNoData);
                        // All cores for one case in three in the slower sanitised builds.
                        const bool allCores = !kSanitized || combination % 3 == 0;
                        ++combination;
                        // A few cases suffice to show a fault.
                        if (!EveryPathGives(image, p, rule, Reference(image, p, rule), allCores) && ++failures == 3)
                            return;
                    }
    }
}

// Radius and range 100: counts past 2^15 and totals past the share rule's
// exact range, on an image with a few lines of interior pixels and on one
// smaller than the window. NoData only in the first five columns leaves the
// windows of most interior pixels without any, and the values of a line
// change from the counted ones to ComputeDensity's.
TEST(NoDataDensity, LargeWindowsMatchReference)
{
    struct Case {
        int32_t lines, columns;
        bool partial;
        int32_t minValid;
        bool leftEdgeOnly;  // else patches, and a band through the middle
    };
    std::vector<Case> table = {{210, 230, false, 50, true}, {210, 230, false, 50, false}, {210, 230, true, 50, false},
                               {210, 230, true, 0, true},   {120, 150, true, 50, false},  {120, 150, true, 0, false},
                               {120, 150, false, 50, false}};
    // The sanitised builds are several times slower: one case of each edge treatment.
    if (kSanitized)
        table = {{204, 212, false, 50, true}, {120, 150, true, 0, false}};
    int k = 0;
    for (const Case& c : table) {
        const Holes holes = c.leftEdgeOnly ? Holes::None : Holes::Patches;
        const auto seed = 100 + static_cast<uint32_t>(k);
        const Scene s{"large", c.lines, c.columns, holes, 0, 100, 255, 255, true, seed};
        Raster image = MakeScene(s);
        const int32_t from = c.leftEdgeOnly ? 0 : c.columns / 2, to = from + (c.leftEdgeOnly ? 5 : 9);
        for (int32_t i = 0; i < c.lines; ++i)
            for (int32_t j = from; j < to; ++j)
                image[i][j] = 0;
        for (int32_t shape : {1, 2}) {
            const DensityParameters p = Params(shape, 100, 1 + k % 2, 1 + (k / 2) % 2, s.min, s.max);
            const NoDataRule rule = Rule(s.noData, c.partial, c.minValid, s.outputNoData);
            EveryPathGives(image, p, rule, Reference(image, p, rule));
            ++k;
        }
    }
}

// Without the rule, or on an image with no NoData cell and edges not partial,
// the values are ComputeDensity's in every mode, whatever the minimum share
// and output value; with shares from their rule or from the tables alone.
TEST(NoDataDensity, WithoutNoDataCellsIsComputeDensity)
{
    struct ShareRulesAllowed {
        explicit ShareRulesAllowed(bool allowed) { AllowShareRules(allowed); }
        ~ShareRulesAllowed() { AllowShareRules(true); }
    };
    struct Window {
        int32_t shape, size;
    };
    // Shape 0 computes nothing.
    const Window windows[] = {{1, 0}, {1, 1}, {1, 3}, {1, 7}, {2, 1}, {2, 3}, {2, 7}, {2, 12}, {0, 1}};
    // Treatment and scale 0 act as 2.
    const std::pair<int32_t, int32_t> modes[] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {2, 1}};
    // The last two make no item at all (66 never occurs).
    const std::pair<int32_t, int32_t> thresholds[] = {{0, 255},  {100, 255}, {-10, 120},
                                                      {37, 300}, {200, 100}, {66, 66}};
    size_t next = 0;
    const Raster image = MakeScene({"no NoData", 43, 57, Holes::None, 66, 0, 0, 255, false, 21});
    const Raster small = MakeScene({"smaller than the window", 6, 9, Holes::None, 66, 0, 0, 255, false, 22});
    const std::vector<NoDataRule> rules = {Rule(std::nullopt, false, 50, 255), Rule(std::nullopt, false, 100, 3),
                                           Rule(std::nullopt, false, 0, 0), Rule(66, false, 100, 3),
                                           Rule(66, false, 50, 255)};
    for (bool shareRules : {true, false}) {
        SCOPED_TRACE(shareRules ? "shares from their rule" : "shares from the tables alone");
        const ShareRulesAllowed allowed(shareRules);
        for (const Raster* original : {&image, &small})
            for (const Window& w : windows)
                for (const auto& [treatment, scale] : modes)
                    for (const NoDataRule& rule : rules) {
                        const auto [min, max] = thresholds[next++ % std::size(thresholds)];
                        const DensityParameters p = Params(w.shape, w.size, treatment, scale, min, max);
                        Raster expected = AllocateRaster(original->Columns(), original->Lines());
                        ASSERT_TRUE(ComputeDensity(*original, expected, SettingsOf(p)));
                        if (!EveryPathGives(*original, p, rule, Contents(expected)))
                            return;
                    }
    }
}

// A minimum share outside 0..100 is refused, with a reason, and the result is
// left as it was; so are ComputeDensity's own refusals.
TEST(NoDataDensity, RefusedParameters)
{
    const Raster image = MakeScene({"refused", 12, 14, Holes::Isolated, 0, 100, 255, 255, false, 31});
    struct Case {
        DensityParameters params;
        NoDataRule rule;
        int32_t resultLines, resultColumns;
    };
    const std::vector<Case> table = {
        {Params(1, 1, 2, 2, 100, 255), Rule(0, false, -1, 255), 12, 14},
        {Params(1, 1, 2, 2, 100, 255), Rule(0, true, 101, 255), 12, 14},
        {Params(2, 3, 1, 1, 100, 255), Rule(0, false, INT32_MIN, 255), 12, 14},
        {Params(2, 3, 1, 1, 100, 255), Rule(0, true, INT32_MAX, 255), 12, 14},
        {Params(1, 1, 2, 2, 100, 255), Rule(std::nullopt, true, 200, 255), 12, 14},
        {Params(2, 0, 2, 2, 100, 255), Rule(0, true, 50, 255), 12, 14},
        {Params(2, 0, 2, 2, 100, 255), Rule(std::nullopt, false, 50, 255), 12, 14},
        {Params(1, -1, 2, 2, 100, 255), Rule(0, false, 50, 255), 12, 14},
        {Params(1, 1, 2, 2, 100, 255), Rule(0, true, 50, 255), 12, 13},
    };
    for (const Case& c : table) {
        Raster result = AllocateRaster(c.resultColumns, c.resultLines);
        result.Fill(42);
        std::string why;
        EXPECT_FALSE(ComputeNoDataDensity(image, result, SettingsOf(c.params), c.rule, {}, &why))
            << Describe(c.params, c.rule, image);
        EXPECT_FALSE(why.empty()) << Describe(c.params, c.rule, image);
        EXPECT_EQ(Contents(result), std::vector<uint8_t>(static_cast<size_t>(result.Size()), 42))
            << Describe(c.params, c.rule, image);
        // ComputeDensity's own refusals give its own reasons.
        if (c.rule.MinValidPercent >= 0 && c.rule.MinValidPercent <= 100) {
            std::string own;
            EXPECT_FALSE(ComputeDensity(image, result, SettingsOf(c.params), {}, &own));
            EXPECT_EQ(why, own) << Describe(c.params, c.rule, image);
        }
    }
}

// Images wider than the parts of columns a band is counted in (about 2 MB of
// mask each; 2000 columns for radius 10 on 2100 columns), on one thread and
// on all: the parts meet without a seam, with NoData patches across them and
// partial or zero edges.
TEST(NoDataDensity, WideImagesCountedInPartsMatchReference)
{
    const Scene scenes[] = {{"wide, patches", 40, 2100, Holes::Patches, 0, 100, 255, 255, true, 41},
                            {"wide, isolated cells", 24, 2300, Holes::Isolated, 200, 100, 255, 9, false, 42}};
    struct Window {
        int32_t shape, size;
    };
    const Window windows[] = {{1, 1}, {2, 2}, {2, 10}};
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.what);
        const Raster image = MakeScene(s);
        int k = 0;
        for (const Window& w : windows)
            for (bool partial : {false, true}) {
                const DensityParameters p = Params(w.shape, w.size, 1 + k % 2, 1 + (k / 2) % 2, s.min, s.max);
                const NoDataRule rule = Rule(s.noData, partial, 50, s.outputNoData);
                EveryPathGives(image, p, rule, Reference(image, p, rule));
                ++k;
            }
    }
}

// The rule's values in lanes against ScaledShare itself: every count of every
// total up to 700 (whole quotients among them, which the float quotient
// reaches from above), totals just inside and outside the float lanes' range,
// and the NoData, fewest-valid and centred parts of the rule, a lane count
// that leaves a part vector, on every instruction-set path.
TEST(NoDataDensity, SharesOfCountsInLanes)
{
    struct Totals {
        int64_t cells;
        std::vector<uint32_t> t;
    };
    std::vector<Totals> table;
    std::vector<uint32_t> small;
    for (uint32_t t = 1; t <= 700; ++t)
        small.push_back(t);
    table.push_back({700, small});
    std::vector<uint32_t> large;
    for (uint32_t t = 65700; t <= 65793; ++t)
        large.push_back(t);
    table.push_back({65793, large});
    table.push_back({65792, {65791, 65792}});
    table.push_back({167772, {167771, 167772, 100003}});
    table.push_back({751402, {751402, 751401, 366000}});
    std::mt19937 rng(5);
    ForEachIsaPath([&] {
        for (int32_t scale : {100, 255})
            for (const Totals& totals : table) {
                std::vector<uint32_t> n, t;
                for (uint32_t total : totals.t) {
                    if (total <= 700) {
                        for (uint32_t count = 0; count <= total; ++count) {
                            n.push_back(count);
                            t.push_back(total);
                        }
                        continue;
                    }
                    // The counts of whole quotients, their neighbours and a few others.
                    for (int32_t k = 0; k <= scale; ++k) {
                        const uint64_t at = uint64_t{total} * static_cast<uint64_t>(k) / static_cast<uint64_t>(scale);
                        for (uint64_t c = at > 0 ? at - 1 : 0; c <= std::min<uint64_t>(total, at + 1); ++c) {
                            n.push_back(static_cast<uint32_t>(c));
                            t.push_back(total);
                        }
                    }
                    for (int r = 0; r < 50; ++r) {
                        n.push_back(static_cast<uint32_t>(rng() % (total + 1)));
                        t.push_back(total);
                    }
                }
                std::vector<uint8_t> centre(n.size()), out(n.size(), 7);
                NoDataShareRule rule;
                rule.Scale = scale;
                rule.Cells = totals.cells;
                SetLowered(rule);
                NoDataShares(out.data(), n.data(), t.data(), centre.data(), static_cast<int64_t>(n.size()), rule);
                int wrong = 0;
                for (size_t k = 0; k < n.size() && wrong < 5; ++k)
                    if (out[k] != ScaledShare(n[k], t[k], scale)) {
                        ADD_FAILURE() << "n " << n[k] << " t " << t[k] << " scale " << scale << ": " << int{out[k]}
                                      << ", not " << int{ScaledShare(n[k], t[k], scale)};
                        ++wrong;
                    }
            }
        // The rest of the rule, 37 lanes: centre values 0..36, NoData 5,
        // items 10..20, fewest valid 30.
        NoDataShareRule rule;
        rule.Scale = 100;
        rule.Cells = 49;
        SetLowered(rule);
        rule.LeastValid = 30;
        rule.OutputNoData = 222;
        rule.HasNoData = true;
        rule.NoData = 5;
        rule.Lo = 10;
        rule.Span = 10;
        for (bool centered : {false, true})
            for (bool anyItem : {true, false}) {
                rule.Centered = centered;
                rule.AnyItem = anyItem;
                std::vector<uint32_t> n, t;
                std::vector<uint8_t> centre, out(37, 7), expected;
                for (uint32_t k = 0; k < 37; ++k) {
                    centre.push_back(static_cast<uint8_t>(k));
                    t.push_back(k < 3 ? 29 : 30 + k % 20);
                    n.push_back(t.back() / 3);
                    const bool item = anyItem && k >= 10 && k <= 20;
                    expected.push_back(t.back() < 30 || k == 5 ? 222
                                       : centered && !item     ? 0
                                                               : ScaledShare(n.back(), t.back(), 100));
                }
                NoDataShares(out.data(), n.data(), t.data(), centre.data(), 37, rule);
                EXPECT_EQ(out, expected) << "centered " << centered << " any item " << anyItem;
            }
    });
}

}  // namespace

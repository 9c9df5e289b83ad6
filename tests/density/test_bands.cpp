// The bands of DensityBands.h against a direct loop over every window cell:
// rings, Gaussian weights, float fractions, 16-bit samples, several windows in
// one run, on every instruction-set path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "IsaPaths.h"
#include "density/DensityBands.h"
#include "density/Disk.h"
#include "density/ScaledShare.h"
#include "tests/Sanitizers.h"

namespace {

// Under a sanitizer the largest windows, the ring 60:100 and the sigmas 10 and 25, are left out of
// the tests below.
constexpr bool kSanitized = DENSIMAP_ADDRESS_SANITIZER || DENSIMAP_THREAD_SANITIZER;

// Samples of any type as plain integers, line after line.
struct Image {
    SampleType Type = SampleType::UInt8;
    int32_t Lines = 0, Columns = 0;
    // int32_t holds the samples of UInt8, UInt16 and Int16 alike, so the reference needs no code
    // per type.
    std::vector<int32_t> Values;
    // There is no bounds check: the caller keeps i and j inside the image, as Reference does by
    // skipping outside cells first.
    int32_t At(int64_t i, int64_t j) const { return Values[static_cast<size_t>(i * Columns + j)]; }
};

// Patches of values with noise, so that windows see every share; `noData`
// sprinkled in patches of its own when given.
Image MakeImage(SampleType type, int32_t lines, int32_t columns, uint32_t seed, std::optional<int32_t> noData = {})
{
    Image image{type, lines, columns, {}};
    // The generator is seeded by the caller, so a failing image can be made again from its seed,
    // type, size and NoData.
    std::mt19937 rng(seed);
    const int32_t least = LeastSample(type), most = MostSample(type);
    // Patches are squares of 2 to 9 pixels a side.
    const int32_t cell = 2 + static_cast<int32_t>(rng() % 8);
    // The extra patch covers the columns left over by the division: 70 columns in patches of 8
    // need 9, as column 69 falls in patch 8.
    const int32_t across = columns / cell + 1;
    std::vector<int32_t> base(static_cast<size_t>((lines / cell + 1) * across));
    std::uniform_int_distribution<int32_t> any(least, most);
    for (int32_t& b : base)
        b = any(rng);
    // An eighth of the type's range, 31 for UInt8, so a pixel there strays from its patch's value
    // by -31..31.
    const int32_t noise = std::max(1, (most - least) / 8);
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            const int32_t patch = (i / cell) * across + j / cell;
            int32_t v = base[static_cast<size_t>(patch)] + static_cast<int32_t>(rng() % (2 * noise + 1)) - noise;
            // Patch value plus noise can leave the type's range, and ToRaster's casts would then
            // wrap it round to the other end.
            v = std::clamp(v, least, most);
            // Every seventh patch becomes NoData as a whole, and about one pixel in fifty
            // elsewhere. This follows the clamp, so NoData gets no noise. Ordinary pixels may hit
            // the same value too; the reference goes by the value alone and treats them as NoData
            // as well.
            if (noData && (patch % 7 == 3 || rng() % 50 == 0))
                v = *noData;
            image.Values.push_back(v);
        }
    return image;
}

SampleRaster ToRaster(const Image& image)
{
    // SampleRaster takes the columns before the lines, the reverse of Image's order.
    SampleRaster r(image.Type, image.Columns, image.Lines);
    for (int32_t i = 0; i < image.Lines; ++i)
        for (int32_t j = 0; j < image.Columns; ++j) {
            const int32_t v = image.At(i, j);
            if (image.Type == SampleType::UInt8) {
                r.Line(i)[j] = static_cast<uint8_t>(v);
            } else if (image.Type == SampleType::UInt16) {
                const auto s = static_cast<uint16_t>(v);
                // A line is addressed in bytes, so 16-bit sample j starts at byte 2 * j; memcpy
                // writes it without asking for an aligned pointer.
                std::memcpy(r.Line(i) + 2 * j, &s, 2);
            } else {
                const auto s = static_cast<int16_t>(v);
                std::memcpy(r.Line(i) + 2 * j, &s, 2);
            }
        }
    return r;
}

// The weight of every offset of the window's square, line first: 0 outside it.
std::vector<uint64_t> WindowWeights(const DensityWindow& w, int64_t h)
{
    // Offset (dy, dx) is stored at (dy + h) * side + dx + h: with h = 1 the centre is element 4 of
    // 9.
    const int64_t side = 2 * h + 1;
    std::vector<uint64_t> weights(static_cast<size_t>(side * side), 0);
    // The cells of disks come from the engine's own BuildDisk; what the reference does
    // independently is the counting over them.
    Disk outer, inner;
    if (w.Kind == WindowKind::Circle || w.Kind == WindowKind::Ring) {
        EXPECT_TRUE(BuildDisk(w.Size, outer));
    }
    // An inner radius of 0 stands for the centre cell alone, so no disk is built and the Ring case
    // below tests the offset itself.
    if (w.Kind == WindowKind::Ring && w.Inner > 0) {
        EXPECT_TRUE(BuildDisk(w.Inner, inner));
    }
    // Gaussian weights by distance along one axis, 0..h. For the other kinds the loop's condition
    // fails at once and the vector stays zero and unread.
    std::vector<double> g(static_cast<size_t>(h + 1));
    for (int64_t d = 0; d <= h && w.Kind == WindowKind::Gaussian; ++d)
        g[static_cast<size_t>(d)] =
            std::floor(4096 * std::exp(-static_cast<double>(d * d) / (2 * w.Sigma * w.Sigma)) + 0.5);
    for (int64_t dy = -h; dy <= h; ++dy)
        for (int64_t dx = -h; dx <= h; ++dx) {
            uint64_t& weight = weights[static_cast<size_t>((dy + h) * side + dx + h)];
            const auto y = static_cast<int32_t>(dy), x = static_cast<int32_t>(dx);
            switch (w.Kind) {
            case WindowKind::Square:
                weight = 1;
                break;
            case WindowKind::Circle:
                weight = outer.Contains(y, x);
                break;
            case WindowKind::Ring:
                weight = outer.Contains(y, x) && !(w.Inner > 0 ? inner.Contains(y, x) : y == 0 && x == 0);
                break;
            case WindowKind::Gaussian:
                // The weight is the product of two rounded axis weights, not a rounded
                // two-dimensional exponential: for sigma 1, offset (1, 2) weighs 2484 * 554 =
                // 1376136. The largest product, 4096 * 4096 = 2^24, is exact in a double, so the
                // cast loses nothing.
                weight =
                    static_cast<uint64_t>(g[static_cast<size_t>(std::abs(dy))] * g[static_cast<size_t>(std::abs(dx))]);
                break;
            }
        }
    return weights;
}

void Put(std::vector<uint8_t>& out, size_t at, ValueType type, double byteValue, float floatValue)
{
    // `at` counts values, not bytes: a float goes to byte 4 * at. Callers pass the result for both
    // types, and only the one matching `type` is written.
    if (type == ValueType::Byte)
        out[at] = static_cast<uint8_t>(byteValue);
    else
        std::memcpy(out.data() + 4 * at, &floatValue, 4);
}

// The band taken literally, pixel by pixel and cell by cell: the values as the result holds their bytes.
std::vector<uint8_t> Reference(const Image& image, const DensityBand& band, const BandNoData& rule)
{
    const int64_t L = image.Lines, C = image.Columns;
    const int64_t h = WindowReach(band.Window), side = 2 * h + 1;
    const std::vector<uint64_t> weights = WindowWeights(band.Window, h);
    // The weight of the whole window, including cells that fall outside the image. The share of
    // valid cells is measured against it.
    uint64_t cells = 0;
    struct Cell {
        int64_t dy, dx;
        uint64_t w;
    };
    std::vector<Cell> window;  // the cells of nonzero weight
    for (int64_t dy = -h; dy <= h; ++dy)
        for (int64_t dx = -h; dx <= h; ++dx)
            if (const uint64_t w = weights[static_cast<size_t>((dy + h) * side + dx + h)]; w > 0) {
                window.push_back({dy, dx, w});
                cells += w;
            }
    auto valid = [&](int64_t i, int64_t j) { return !rule.NoData || image.At(i, j) != *rule.NoData; };
    // A pixel holding the NoData value is no item even when that value lies within Min..Max.
    auto item = [&](int64_t i, int64_t j) {
        return valid(i, j) && band.Min <= image.At(i, j) && image.At(i, j) <= band.Max;
    };
    // Difference compares bytes, so a float result must hold this very bit pattern and not just
    // some NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint8_t> out(static_cast<size_t>(L * C * ValueBytes(band.Type)), 0);
    for (int64_t i = 0; i < L; ++i)
        for (int64_t j = 0; j < C; ++j) {
            const size_t at = static_cast<size_t>(i * C + j);
            // True where the window's square sticks out of the image. Without partial edges such a
            // pixel is 0 even if it is NoData itself, because this test comes before the one for
            // validity.
            const bool leaves = i - h < 0 || i + h >= L || j - h < 0 || j + h >= C;
            if (leaves && !rule.PartialEdges) {
                Put(out, at, band.Type, 0, 0.0f);
                continue;
            }
            uint64_t n = 0, t = 0;
            for (const Cell& c : window) {
                const int64_t a = i + c.dy, b = j + c.dx;
                // Cells outside the image add to neither n nor t but stay in `cells`, so they
                // lower the valid share. A corner pixel with a square of range 1 sees 4 of 9
                // cells, 44 percent: too few for a minimum of 50, enough for 30.
                if (a < 0 || a >= L || b < 0 || b >= C)
                    continue;
                t += valid(a, b) ? c.w : 0;
                n += item(a, b) ? c.w : 0;
            }
            // NoData is decided before centering, so an invalid pixel gets the NoData value and
            // not the 0 of a non-item. The test for t == 0 matters when the minimum is 0 percent:
            // a ring leaves out its own centre, so a valid pixel can still have no valid cell, and
            // the quotient would be 0 / 0.
            if (!valid(i, j) ||
                100 * static_cast<long double>(t) < static_cast<long double>(rule.MinValidPercent) * cells || t == 0) {
                Put(out, at, band.Type, rule.OutputNoData, nan);
            } else if (band.Centered && !item(i, j)) {
                Put(out, at, band.Type, 0, 0.0f);
            } else {
                // The quotient is rounded to double first, then scaled in long double and
                // truncated, the steps of naive::Share. Another order of rounding could land on
                // the neighbouring byte. 4 items of 9 give 44 at scale 100 and 113 at scale 255;
                // the float value is the plain quotient and ignores the scale.
                const double q = static_cast<double>(n) / static_cast<double>(t);
                const long double product = static_cast<long double>(q) * band.Scale;
                Put(out, at, band.Type, static_cast<double>(static_cast<int32_t>(product)), static_cast<float>(q));
            }
        }
    return out;
}

std::string Describe(const Image& image, const DensityBand& band, const BandNoData& rule)
{
    // Names everything that sets the case apart except the pixels, so that a failure message says
    // which combination to run again.
    return WindowText(band.Window) + (band.Type == ValueType::Byte ? ", byte" : ", float32") + ", " +
           SampleTypeName(image.Type) + " " + std::to_string(image.Lines) + " x " + std::to_string(image.Columns) +
           ", items " + std::to_string(band.Min) + ".." + std::to_string(band.Max) +
           (band.Centered ? ", centered" : ", all") + ", scale " + std::to_string(band.Scale) + ", NoData " +
           (rule.NoData ? std::to_string(*rule.NoData) : std::string("none")) +
           (rule.PartialEdges ? ", partial edges" : ", zero edges") + ", min valid " +
           std::to_string(rule.MinValidPercent) + "%";
}

// Returns an empty string when the two results agree, else the first differing pixel, or the two
// sizes if those differ.
std::string Difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected, int64_t columns,
                       ValueType type)
{
    if (got.size() != expected.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size());
    const int bytes = ValueBytes(type);
    // Steps one value at a time, so k is a byte offset and k / bytes the pixel. Comparing bytes
    // makes two NaNs of the same pattern equal, which == would not, and tells 0.0 from -0.0.
    for (size_t k = 0; k < got.size(); k += static_cast<size_t>(bytes))
        if (std::memcmp(got.data() + k, expected.data() + k, static_cast<size_t>(bytes)) != 0) {
            const size_t pixel = k / static_cast<size_t>(bytes);
            std::string values;
            if (type == ValueType::Byte) {
                values = std::to_string(expected[k]) + ", got " + std::to_string(got[k]);
            } else {
                float e, g;
                // The vector holds raw bytes, so the floats are copied out rather than read
                // through a cast pointer.
                std::memcpy(&e, expected.data() + k, 4);
                std::memcpy(&g, got.data() + k, 4);
                values = std::to_string(e) + ", got " + std::to_string(g);
            }
            return "line " + std::to_string(pixel / static_cast<size_t>(columns)) + ", column " +
                   std::to_string(pixel % static_cast<size_t>(columns)) + ": expected " + values;
        }
    return {};
}

std::vector<uint8_t> Contents(const Raster& r) { return std::vector<uint8_t>(r.Data(), r.Data() + r.Size()); }

// The band alone on every path, one thread and all of them: false once a run differs from the reference.
bool EveryPathGives(const Image& image, const DensityBand& band, const BandNoData& rule)
{
    // The reference is slow and does not depend on path or threads, so it is computed once for all
    // runs.
    const std::vector<uint8_t> expected = Reference(image, band, rule);
    const SampleRaster input = ToRaster(image);
    DensityBands bands;
    bands.Samples = image.Type;
    bands.Bands = {band};
    bands.Rule = rule;
    bool same = true;
    ForEachIsaPath([&] {
        for (int threads : {1, 0}) {
            // ForEachIsaPath cannot be stopped from inside its body; after a failure the remaining
            // paths return here at once, so one wrong case is reported once.
            if (!same)
                return;
            DensityOptions options;
            options.Threads = threads;
            std::vector<Raster> results;
            std::string why;
            if (!ComputeDensityBands(input, bands, results, options, &why)) {
                ADD_FAILURE() << Describe(image, band, rule) << ": refused: " << why;
                same = false;
                return;
            }
            const std::string diff = Difference(Contents(results[0]), expected, image.Columns, band.Type);
            if (!diff.empty()) {
                ADD_FAILURE() << Describe(image, band, rule) << ", threads " << threads << ": " << diff;
                same = false;
            }
        }
    });
    return same;
}

// The fields are kind, size, inner radius and sigma. A ring's Size is its outer radius, although
// the helper takes the inner one first.
DensityWindow Ring(int32_t inner, int32_t outer) { return {WindowKind::Ring, outer, inner, 0}; }
DensityWindow Gaussian(double sigma) { return {WindowKind::Gaussian, 0, 0, sigma}; }
DensityWindow Square(int32_t range) { return {WindowKind::Square, range, 0, 0}; }
DensityWindow Circle(int32_t radius) { return {WindowKind::Circle, radius, 0, 0}; }

BandNoData Rule(std::optional<int32_t> noData, bool partial, int32_t minValid = 50, uint8_t out = 255)
{
    BandNoData rule;
    rule.NoData = noData;
    rule.PartialEdges = partial;
    rule.MinValidPercent = minValid;
    rule.OutputNoData = out;
    return rule;
}

// Every case of a window on 8-bit images: both scales and countings, bytes
// and floats, without and with NoData, zero and partial edges.
// `every`: one case in so many, for windows whose reference takes long.
void CheckWindow(const DensityWindow& window, int32_t lines, int32_t columns, uint32_t seed, int every = 1)
{
    const Image plain = MakeImage(SampleType::UInt8, lines, columns, seed);
    // NoData is 0 here. The rules below that name a NoData value use this image, the others the
    // plain one.
    const Image holes = MakeImage(SampleType::UInt8, lines, columns, seed + 1, 0);
    // Numbers the 16 cases, 2 types by 2 countings by 4 rules, and varies the thresholds and the
    // scale with them.
    int k = 0;
    for (ValueType type : {ValueType::Byte, ValueType::Float32})
        for (bool centered : {false, true})
            for (const BandNoData& rule : {Rule({}, false), Rule({}, true), Rule(0, true, 50), Rule(0, false, 30, 7)}) {
                DensityBand band;
                // Min runs over 60..88 and Max over 170..180, so the range of item values is never
                // empty.
                band.Min = 60 + 7 * (k % 5);
                band.Max = 180 - 5 * (k % 3);
                band.Window = window;
                band.Centered = centered;
                // With four rules in the inner loop, k's parity follows the rule: the first and
                // third run at scale 100, the second and fourth at 255.
                band.Scale = k % 2 ? 255 : 100;
                band.Type = type;
                // k is raised here, before the &&, so skipped cases count too and a case keeps its
                // thresholds whatever `every` is. With 5 the cases 0, 5, 10 and 15 run, which
                // still takes in both types, both countings and all four rules. The first failure
                // ends the window.
                if (k++ % every == 0 && !EveryPathGives(rule.NoData ? holes : plain, band, rule))
                    return;
            }
}

TEST(DensityBands, RingsAsTheCellsOfTheOuterDiskOutsideTheInner)
{
    struct Case {
        int32_t inner, outer;
    };
    // R1 = 0 (the centre cell), adjacent radii, the bit engine's radii, and R2 up to 100.
    std::vector<Case> cases = {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {0, 7}, {5, 12}, {9, 10}, {10, 33}};
    if (!kSanitized)
        cases.push_back({60, 100});
    for (const Case& c : cases) {
        SCOPED_TRACE("ring " + std::to_string(c.inner) + ":" + std::to_string(c.outer));
        // With a reach of c.outer, the window fits inside the image on 23 lines and 37 columns;
        // the pixels around them exercise the edges. The big ring runs only one case in five.
        CheckWindow(Ring(c.inner, c.outer), 2 * c.outer + 23, 2 * c.outer + 37,
                    static_cast<uint32_t>(c.outer * 31 + c.inner), c.outer > 50 ? 5 : 1);
    }
}

TEST(DensityBands, GaussianWeightsOfSeveralSigmas)
{
    // Sigma 25 reaches 75: its vertical sums no longer fit the split weights' 32 bits.
    std::vector<double> sigmas = {0.5, 1, 3.3};
    if (!kSanitized)
        sigmas.insert(sigmas.end(), {10, 25});
    for (double sigma : sigmas) {
        SCOPED_TRACE("sigma " + std::to_string(sigma));
        // The reach of a Gaussian window, three sigmas rounded up: 10 for sigma 3.3. It sizes the
        // image so that 19 lines and 29 columns hold whole windows.
        const auto k = static_cast<int32_t>(std::ceil(3 * sigma));
        CheckWindow(Gaussian(sigma), 2 * k + 19, 2 * k + 29, static_cast<uint32_t>(sigma * 10), sigma > 20 ? 7 : 1);
    }
}

TEST(DensityBands, GaussianWeightsAreRoundedExponentials)
{
    // sigma 1: 4096 exp(-d^2 / 2) rounded: 4096, 2484.35, 554.33, 45.50.
    EXPECT_EQ(GaussianWeights(1), (std::vector<uint32_t>{4096, 2484, 554, 46}));
    // sigma 0.5 reaches 2: 4096 exp(-2 d^2): 4096, 554.33, 1.38.
    EXPECT_EQ(GaussianWeights(0.5), (std::vector<uint32_t>{4096, 554, 1}));
    // 3 * 3.3 = 9.9, rounded up.
    EXPECT_EQ(WindowReach(Gaussian(3.3)), 10);
}

TEST(DensityBands, FractionsOfSquaresAndDisks)
{
    // A square of range 0 is the pixel alone, so its fraction is 0 or 1.
    for (const DensityWindow& w : {Square(0), Square(3), Circle(1), Circle(6), Circle(20)}) {
        SCOPED_TRACE(WindowText(w));
        CheckWindow(w, 2 * w.Size + 25, 2 * w.Size + 31, static_cast<uint32_t>(w.Size + 100));
    }
}

TEST(DensityBands, FractionsWorkedByHand)
{
    // 3 x 3 of 200 and 10, a square of range 1: the centre's window holds 4 items of 9.
    Image image{SampleType::UInt8, 3, 3, {200, 10, 200, 10, 10, 10, 200, 10, 200}};
    DensityBand band;
    band.Min = 100;
    band.Max = 255;
    band.Window = Square(1);
    band.Type = ValueType::Float32;
    DensityBands bands{SampleType::UInt8, {band}, Rule({}, false)};
    std::vector<Raster> results;
    // ASSERT rather than EXPECT, since the lines below read results[0], which a refused run need
    // not provide.
    ASSERT_TRUE(ComputeDensityBands(ToRaster(image), bands, results));
    float centre, corner;
    std::memcpy(&centre, results[0][1] + 4, 4);
    std::memcpy(&corner, results[0][0], 4);
    EXPECT_EQ(centre, static_cast<float>(4.0 / 9.0));
    // The corner's window leaves the image and partial edges are off, hence 0 and not a fraction.
    EXPECT_EQ(corner, 0.0f);
    // With partial edges the corner sees 4 cells, 3 of them 10: a quarter. A NoData centre is NaN.
    image.Values[4] = 0;
    // The minimum of 30 matters: the corner now has 3 valid cells of 9, 33 percent, and would turn
    // into NaN under the helper's default of 50.
    bands.Rule = Rule(0, true, 30);
    ASSERT_TRUE(ComputeDensityBands(ToRaster(image), bands, results));
    std::memcpy(&centre, results[0][1] + 4, 4);
    std::memcpy(&corner, results[0][0], 4);
    EXPECT_TRUE(std::isnan(centre));
    EXPECT_EQ(corner, 1.0f / 3.0f);  // the corner's 3 valid cells: itself an item, two of 10
}

TEST(DensityBands, SixteenBitSamples)
{
    struct Case {
        SampleType type;
        int32_t min, max;
        std::optional<int32_t> noData;
    };
    // Thresholds above 255, NoData 65535; Int16 negatives with NoData -32768 and none.
    const Case cases[] = {{SampleType::UInt16, 300, 41000, 65535},
                          {SampleType::UInt16, 20000, 65534, {}},
                          {SampleType::Int16, -20000, -5, -32768},
                          {SampleType::Int16, -100, 30000, {}}};
    const DensityWindow windows[] = {Square(2), Circle(5), Ring(2, 6), Gaussian(1.5)};
    int k = 0;
    for (const Case& c : cases)
        for (const DensityWindow& w : windows) {
            SCOPED_TRACE(WindowText(w));
            // The seed moves with k, so the 16 pairs of case and window have images of their own.
            const Image image = MakeImage(c.type, 41, 53, static_cast<uint32_t>(1000 + k), c.noData);
            DensityBand band;
            band.Min = c.min;
            band.Max = c.max;
            band.Window = w;
            band.Centered = k % 3 == 1;
            band.Scale = k % 2 ? 255 : 100;
            // There are four windows to a case, so the square and the disk come out as bytes, the
            // ring and the Gaussian as floats.
            band.Type = k % 4 < 2 ? ValueType::Byte : ValueType::Float32;
            ++k;
            // k has already been raised, so partial edges go with the bands at scale 255 and zero
            // edges with those at 100.
            const BandNoData rule = c.noData ? Rule(c.noData, k % 2 == 0, 40, 254) : Rule({}, k % 2 == 0);
            if (!EveryPathGives(image, band, rule))
                return;
        }
}

TEST(DensityBands, ByteBandsOfEightBitSamplesAreTheClassicDensity)
{
    const Image image = MakeImage(SampleType::UInt8, 60, 70, 5);
    for (const DensityWindow& w : {Square(4), Circle(3), Circle(9)}) {
        // Fields not set here keep DensityBand's defaults, and the rule has neither NoData nor
        // partial edges.
        DensityBand band;
        band.Min = 80;
        band.Max = 170;
        band.Window = w;
        EXPECT_TRUE(EveryPathGives(image, band, Rule({}, false))) << WindowText(w);
    }
}

// Several windows and classes in one run: each band is the band computed alone,
// in memory and streamed in strips of any height.
TEST(DensityBands, SeveralWindowsInOneRunEqualEachAlone)
{
    for (SampleType type : {SampleType::UInt8, SampleType::UInt16}) {
        const Image image = MakeImage(type, 97, 83, 77, type == SampleType::UInt8 ? 0 : 65535);
        const int32_t hi = MostSample(type);
        DensityBands bands;
        bands.Samples = type;
        bands.Rule = Rule(type == SampleType::UInt8 ? 0 : 65535, true, 40, 250);
        // The reaches differ within one run, and the ring 3:10 lies between the radii of the two
        // circles beside it.
        const DensityWindow windows[] = {Circle(10), Circle(3), Ring(3, 10), Square(5), Gaussian(2)};
        for (int c = 0; c < 2; ++c)
            for (const DensityWindow& w : windows) {
                DensityBand band;
                // The two classes share the value hi / 2, so one pixel may be an item of both: for
                // UInt8 they are 63..127 and 127..254. Ending at hi - 1 keeps 65535, the NoData of
                // the UInt16 run, out of the range.
                band.Min = c == 0 ? hi / 4 : hi / 2;
                band.Max = c == 0 ? hi / 2 : hi - 1;
                band.Window = w;
                band.Type = w.Kind == WindowKind::Ring ? ValueType::Float32 : ValueType::Byte;
                band.Scale = 255;
                bands.Bands.push_back(band);
            }
        const SampleRaster input = ToRaster(image);
        std::vector<Raster> together;
        std::string why;
        ASSERT_TRUE(ComputeDensityBands(input, bands, together, {}, &why)) << why;
        for (size_t b = 0; b < bands.Bands.size(); ++b) {
            SCOPED_TRACE(WindowText(bands.Bands[b].Window));
            // The joint run is held against the reference here; the streamed runs below need then
            // only equal the joint one.
            EXPECT_EQ(Difference(Contents(together[b]), Reference(image, bands.Bands[b], bands.Rule), image.Columns,
                                 bands.Bands[b].Type),
                      "");
        }
        const int64_t bytes = SampleBytes(type);
        // The image has 97 lines, a multiple of neither 7 nor 40, so these heights do not divide
        // it evenly.
        for (int64_t strip : {1, 7, 40, 0}) {
            SCOPED_TRACE("strip " + std::to_string(strip));
            StreamOptions options;
            options.StripLines = strip;
            // Sized before the writers are made, because they append to its elements through a
            // reference.
            std::vector<std::vector<uint8_t>> written(bands.Bands.size());
            std::vector<StripWrite> writes;
            // b is captured by copy: the writers run after this loop has ended, when the loop's
            // own b is gone.
            for (size_t b = 0; b < bands.Bands.size(); ++b)
                writes.push_back([&, b](const uint8_t* lines, int64_t count, std::string*) {
                    // `count` is in lines, while the vector grows in bytes: a float band takes
                    // four per pixel.
                    const int64_t n = count * image.Columns * ValueBytes(bands.Bands[b].Type);
                    written[b].insert(written[b].end(), lines, lines + n);
                    return true;
                });
            int64_t next = 0;
            // Checks the order of reading as well: every strip must start where the previous one
            // ended, with no line skipped or read twice.
            const auto read = [&](int64_t first, int64_t count, uint8_t* out, std::string*) {
                EXPECT_EQ(first, next);
                next = first + count;
                // Copies all lines of the strip in one go, which relies on SampleRaster storing
                // its lines back to back.
                std::memcpy(out, input.Line(static_cast<int32_t>(first)),
                            static_cast<size_t>(count * image.Columns * bytes));
                return true;
            };
            ASSERT_TRUE(StreamDensityBands(image.Lines, image.Columns, bands, options, read, writes, &why)) << why;
            // Together with the check in `read`, this shows that the whole image was read exactly
            // once.
            EXPECT_EQ(next, image.Lines);
            for (size_t b = 0; b < bands.Bands.size(); ++b)
                EXPECT_TRUE(written[b] == Contents(together[b])) << WindowText(bands.Bands[b].Window);
        }
    }
}

TEST(DensityBands, RefusedBands)
{
    struct Case {
        DensityWindow window;
        int32_t scale;
        BandNoData rule;
        SampleType type;
        // A part of the refusal's message, so that a band turned down for some other reason fails
        // the test.
        const char* says;
    };
    const Case cases[] = {
        {Ring(5, 5), 100, {}, SampleType::UInt8, "0 <= R1 < R2"},
        {Ring(-1, 5), 100, {}, SampleType::UInt8, "0 <= R1 < R2"},
        {Gaussian(0), 100, {}, SampleType::UInt8, "sigma"},
        {Gaussian(std::nan("")), 100, {}, SampleType::UInt8, "sigma"},
        {Circle(0), 100, {}, SampleType::UInt8, "radius"},
        {Square(-1), 100, {}, SampleType::UInt8, "range"},
        {Square(1), 50, {}, SampleType::UInt8, "scale"},
        {Square(1), 100, Rule(256, false), SampleType::UInt8, "not a sample of the input's type Byte"},
        {Square(1), 100, Rule(-1, false), SampleType::UInt16, "UInt16 (0 to 65535)"},
        {Square(1), 100, Rule(40000, false), SampleType::Int16, "Int16 (-32768 to 32767)"},
        {Square(1), 100, Rule({}, true, 101), SampleType::UInt8, "0 to 100 percent"},
    };
    for (const Case& c : cases) {
        DensityBand band;
        band.Window = c.window;
        band.Scale = c.scale;
        const DensityBands bands{c.type, {band}, c.rule};
        std::string why;
        // The same band must be turned down both by the check alone and by the streaming run
        // below.
        EXPECT_FALSE(DensityBandsServed(bands, &why)) << c.says;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        int64_t reads = 0;
        // This reader would report success and count itself, so a refusal can only come from the
        // bands, and a count of 0 shows that it came before any sample was asked for.
        const StripRead read = [&](int64_t, int64_t, uint8_t*, std::string*) { return ++reads > 0; };
        EXPECT_FALSE(StreamDensityBands(10, 10, bands, {}, read, {StripWrite()}, &why));
        EXPECT_EQ(reads, 0);
    }
}

}  // namespace

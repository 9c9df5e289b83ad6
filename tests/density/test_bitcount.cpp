#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "IsaPaths.h"
#include "density/BitCount.h"

namespace {

// Random item cells of `lines` lines, their bit rows, and the plain count to
// compare with.
struct BitImage {
    int64_t lines, columns;
    BitRowShape shape;
    std::vector<uint8_t> cells;
    std::vector<uint64_t> rows;

    BitImage(int64_t l, int64_t c, int64_t reach, uint32_t seed) : lines(l), columns(c), shape(c, reach)
    {
        std::mt19937 rng(seed);
        cells.resize(static_cast<size_t>(lines * columns));
        for (uint8_t& v : cells)
            v = static_cast<uint8_t>(rng() % 2);
        rows.resize(static_cast<size_t>(lines * shape.Words));
        for (int64_t m = 0; m < lines; ++m)
            PackItemBits(rows.data() + m * shape.Words, cells.data() + m * columns, columns, 1, 0, shape);
    }

    uint8_t Cell(int64_t i, int64_t j) const
    {
        return i < 0 || i >= lines || j < 0 || j >= columns ? 0 : cells[static_cast<size_t>(i * columns + j)];
    }
};

using Offset = std::pair<int64_t, int64_t>;

// Bit rows made straight from gray values hold the item cells bit by bit, for
// line lengths around whole words and vectors and thresholds at the ends.
TEST(BitCount, ItemBitsFromGrayValues)
{
    std::mt19937 rng(29);
    ForEachIsaPath([&] {
        for (int64_t columns : {1, 15, 16, 17, 63, 64, 65, 130, 1000})
            for (auto [lo, span] : {std::pair<uint8_t, uint8_t>{0, 255}, {0, 0}, {100, 55}, {255, 0}}) {
                const BitRowShape shape(columns, 70);
                std::vector<uint8_t> gray(static_cast<size_t>(columns)), cells(gray.size());
                for (size_t j = 0; j < gray.size(); ++j) {
                    gray[j] = static_cast<uint8_t>(rng());
                    cells[j] = static_cast<uint8_t>(gray[j] - lo) <= span;
                }
                std::vector<uint64_t> expected(static_cast<size_t>(shape.Words), 0), row(expected.size(), 9);
                for (int64_t j = 0; j < columns; ++j)
                    expected[static_cast<size_t>((j + shape.Pad) / 64)] |= uint64_t{cells[static_cast<size_t>(j)]}
                                                                           << ((j + shape.Pad) % 64);
                PackItemBits(row.data(), gray.data(), columns, lo, span, shape);
                EXPECT_EQ(row, expected) << columns << " columns, lo " << int{lo} << ", span " << int{span};
            }
    });
}

// The count at columns x0 - Pad + t of line i, offset by offset.
std::vector<uint32_t> Naive(const BitImage& im, int64_t i, int64_t x0, const std::vector<Offset>& offsets,
                            int64_t width)
{
    std::vector<uint32_t> counts(static_cast<size_t>(width), 0);
    for (int64_t t = 0; t < width; ++t)
        for (const auto& [dy, dx] : offsets)
            counts[static_cast<size_t>(t)] += im.Cell(i + dy, x0 + t - im.shape.Pad + dx);
    return counts;
}

BitOffsets Prepare(const std::vector<Offset>& offsets, const BitRowShape& shape)
{
    BitOffsets prepared;
    for (const auto& [dy, dx] : offsets)
        prepared.Add(dy, dx, shape);
    return prepared;
}

// Offset lists of every length class the summation treats apart (single
// offsets, partial trees, whole trees of 64, more than 65535 at once), with
// negative and positive offsets of every bit shift, counted from blocks that
// start before, inside and past the image's columns, over widths of part of
// a block to several blocks.
TEST(BitCount, OffsetsMatchPlainCount)
{
    constexpr int64_t kReach = 200;
    const BitImage im(41, 700, kReach + 128, 3);  // blocks start up to 128 columns left
    std::mt19937 rng(11);
    for (int64_t n : {1, 2, 3, 63, 64, 65, 127, 200, 1000, 70000}) {
        std::vector<Offset> offsets;
        for (int64_t k = 0; k < n; ++k)
            offsets.emplace_back(static_cast<int64_t>(rng() % 41) - 20,
                                 static_cast<int64_t>(rng() % (2 * kReach + 1)) - kReach);
        const BitOffsets prepared = Prepare(offsets, im.shape);
        for (int64_t x0 : {im.shape.Pad - 128, im.shape.Pad, im.shape.Pad + 320, im.shape.Pad + 640}) {
            const int64_t width = x0 == im.shape.Pad ? 700 : 100;
            const std::vector<uint32_t> expected = Naive(im, 20, x0, offsets, width);
            ForEachIsaPath([&] {
                std::vector<uint32_t> counts(static_cast<size_t>(width), 7);
                CountOffsets(counts.data(), im.rows.data() + 20 * im.shape.Words, x0, width, prepared);
                for (int64_t t = 0; t < width; ++t)
                    ASSERT_EQ(counts[static_cast<size_t>(t)], expected[static_cast<size_t>(t)] + 7)
                        << n << " offsets, x0 " << x0 << ", t " << t;
                CountOffsets(counts.data(), im.rows.data() + 20 * im.shape.Words, x0, width, prepared, true);
                EXPECT_EQ(counts, std::vector<uint32_t>(static_cast<size_t>(width), 7))
                    << n << " offsets taken off again";
            });
        }
    }
}

// The difference of two lists, within one tree (up to 32767 offsets each) and
// beyond it, for one line and for three lines at once.
TEST(BitCount, DeltaMatchesPlainDifference)
{
    const BitImage im(11, 600, 40, 5);  // line 5 and its neighbours reach 4 lines out
    std::mt19937 rng(13);
    for (auto [np, nm] : std::vector<std::pair<int64_t, int64_t>>{
             {0, 0}, {5, 0}, {0, 70}, {300, 299}, {40000, 3}, {32767, 32767}, {32767, 32768}}) {
        std::vector<Offset> plus, minus;
        for (int64_t k = 0; k < np; ++k)
            plus.emplace_back(static_cast<int64_t>(rng() % 9) - 4, static_cast<int64_t>(rng() % 81) - 40);
        for (int64_t k = 0; k < nm; ++k)
            minus.emplace_back(static_cast<int64_t>(rng() % 9) - 4, static_cast<int64_t>(rng() % 81) - 40);
        const int64_t x0 = im.shape.Pad, width = 600;
        std::vector<std::vector<uint32_t>> expected;
        for (int64_t i : {4, 5, 6}) {
            const std::vector<uint32_t> p = Naive(im, i, x0, plus, width), m = Naive(im, i, x0, minus, width);
            expected.emplace_back(static_cast<size_t>(width));
            for (int64_t t = 0; t < width; ++t)
                expected.back()[static_cast<size_t>(t)] = p[static_cast<size_t>(t)] - m[static_cast<size_t>(t)];
        }
        const BitOffsets pp = Prepare(plus, im.shape), mm = Prepare(minus, im.shape);
        const uint64_t* row = im.rows.data() + 4 * im.shape.Words;
        // Bindings captured by copy: clang before 16 captures none by reference.
        ForEachIsaPath([&, np = np, nm = nm] {
            std::vector<std::vector<uint32_t>> lines(3, std::vector<uint32_t>(static_cast<size_t>(width)));
            uint32_t* one[1] = {lines[1].data()};
            CountDeltaLines(one, 1, row + im.shape.Words, im.shape.Words, x0, width, pp, mm);
            EXPECT_EQ(lines[1], expected[1]) << np << " - " << nm << ", one line";
            uint32_t* three[3] = {lines[0].data(), lines[1].data(), lines[2].data()};
            CountDeltaLines(three, 3, row, im.shape.Words, x0, width, pp, mm);
            EXPECT_EQ(lines, expected) << np << " - " << nm << ", three lines";
        });
    }
}

// Grouped offsets: bands of one line up to all of them, groups of one offset
// up to over 65535, one line to the most at once, blocks from byte- and
// word-aligned starts and widths of part of a block to several blocks.
TEST(BitCount, GroupedOffsetsMatchPlainCount)
{
    constexpr int64_t kReach = 150;
    const BitImage im(61, 500, kReach + 192, 17);  // blocks start up to 192 columns left
    std::mt19937 rng(19);
    for (int64_t n : {1, 9, 64, 500, 70000}) {
        std::vector<Offset> offsets;
        for (int64_t k = 0; k < n; ++k)
            offsets.emplace_back(static_cast<int64_t>(rng() % 41) - 20,
                                 static_cast<int64_t>(rng() % (2 * kReach + 1)) - kReach);
        for (int64_t band : {1, 7, 128}) {
            if (n > 65535 && band != 128)
                continue;  // the long list only once: its plain count is slow
            GroupedBitOffsets grouped;
            grouped.Build(offsets, im.shape, band);
            ASSERT_EQ(grouped.Size(), n);
            for (auto [x0, width] : {std::pair<int64_t, int64_t>{im.shape.Pad - 192, 500},
                                     {im.shape.Pad + 64, 300},
                                     {im.shape.Pad + 24, 96}}) {
                std::vector<std::vector<uint32_t>> expected;
                for (int g = 0; g < kMostLinesAtOnce; ++g) {
                    expected.push_back(Naive(im, 27 + g, x0, offsets, width));
                    for (uint32_t& v : expected.back())
                        v += 3;
                }
                const uint64_t* row = im.rows.data() + 27 * im.shape.Words;
                ForEachIsaPath([&, x0 = x0, width = width] {
                    for (int lines : {1, 2, 5, kMostLinesAtOnce}) {
                        std::vector<std::vector<uint32_t>> counts(lines,
                                                                  std::vector<uint32_t>(static_cast<size_t>(width), 3));
                        std::vector<uint32_t*> at;
                        for (auto& c : counts)
                            at.push_back(c.data());
                        CountOffsetGroupsLines(at.data(), lines, row, im.shape.Words, x0, width, grouped);
                        for (int g = 0; g < lines; ++g)
                            EXPECT_EQ(counts[g], expected[g]) << n << " offsets, bands of " << band << ", x0 " << x0
                                                              << ", line " << g << " of " << lines;
                    }
                });
            }
        }
    }
}

}  // namespace

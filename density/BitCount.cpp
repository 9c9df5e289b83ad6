// The bit counting of BitCount.h on its own, for the tests: the offsets'
// layout, and the vector code of BitCount-inl.h called through the path in
// use. Compiled once per instruction set.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each further target, so the path must
// stay that of this file; only the part under HWY_ONCE is compiled a single time.
#define HWY_TARGET_INCLUDE "density/BitCount.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "density/BitCount-inl.h"
#include "density/BitCount.h"
#include "density/Isa.h"
#include "density/ShareLanes-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace {

int64_t BlockColumnsOn() { return Block(); }

void CountOffsetsOn(uint32_t* counts, const uint64_t* row, int64_t x0, int64_t width, const BitOffsets& offsets,
                    bool subtract)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
    alignas(64) uint32_t sums[kMostBlockColumns];
    // Whole blocks are computed, but only the columns below width are written back: with blocks of
    // 128 and a width of 200, the second block starts at 128 and hands over 72.
    for (int64_t t0 = 0; t0 < width; t0 += Block()) {
        std::fill(sums, sums + Block(), 0u);
        AddOffsetSums(sums, bytes + (x0 + t0) / 8, offsets, false);
        for (int64_t t = 0; t < std::min(Block(), width - t0); ++t)
            counts[t0 + t] = subtract ? counts[t0 + t] - sums[t] : counts[t0 + t] + sums[t];
    }
}

void CountDeltaLinesOn(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0, int64_t width,
                       const BitOffsets& plus, const BitOffsets& minus)
{
    for (int g = 0; g < lines; ++g)
        for (int64_t t0 = 0; t0 < width; t0 += Block()) {
            const uint8_t* base = reinterpret_cast<const uint8_t*>(row + g * words) + (x0 + t0) / 8;
            alignas(64) uint32_t sums[kMostBlockColumns] = {};
            // With at most 32767 offsets on either side, the joint sum stays below 2^16 and the
            // difference fits a signed 16-bit lane.
            if (OneTree(plus, minus)) {
                // The engine's own tree: the leaving cells complemented.
                V s[kMostPlanes];
                const int top = DeltaPlanes(s, base, plus, minus);
                alignas(64) PlaneBits bits;
                StorePlanes(s, top, bits);
                const D32 d32;
                const hn::RebindToSigned<D32> di32;
                for (size_t j = 0; j < 8; ++j) {
                    hn::VFromD<D16> halves[2];
                    // Taking minus.Size() off undoes the complement: with 3 leaving offsets, 2 of
                    // them set, and 1 entering item, the planes hold 1 + (3 - 2) = 2, and 2 - 3 =
                    // -1 is the delta.
                    ByteTotals(bits, top, j, static_cast<uint16_t>(minus.Size()), halves[0], halves[1]);
                    for (size_t q = 0; q < 2; ++q) {
                        // The lanes are reread as signed so that widening keeps the sign: 0xFFFF
                        // must become -1, not 65535.
                        const auto delta = hn::BitCast(hn::RebindToSigned<D16>(), halves[q]);
                        // Each byte vector j covers 4 x Lanes(d32) columns and each half 2 x
                        // Lanes(d32). For 16 lanes, j = 1 and q = 1 start at column 96.
                        uint32_t* at = sums + (4 * j + 2 * q) * hn::Lanes(d32);
                        hn::StoreU(hn::BitCast(d32, WidenHalf(di32, delta, false)), d32, at);
                        hn::StoreU(hn::BitCast(d32, WidenHalf(di32, delta, true)), d32, at + hn::Lanes(d32));
                    }
                }
            } else {
                // Longer lists are summed separately; the unsigned subtraction wraps to the same
                // bits as a negative delta.
                AddOffsetSums(sums, base, plus, false);
                AddOffsetSums(sums, base, minus, true);
            }
            // Assigned, not added: earlier contents of delta are lost, unlike the counts of the
            // other two functions.
            for (int64_t t = 0; t < std::min(Block(), width - t0); ++t)
                delta[g][t0 + t] = sums[t];
        }
}

void CountOffsetGroupsLinesOn(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words, int64_t x0,
                              int64_t width, const GroupedBitOffsets& offsets, bool subtract)
{
    // Shifting a group's sum down by up to 7 bits leaves its top columns undefined, so 8 are given
    // up. Giving up a whole byte keeps x0 + t0 a multiple of 8, as the byte addressing needs.
    const int64_t block = Block() - 8;
    for (int64_t t0 = 0; t0 < width; t0 += block) {
        uint32_t* at[kMostLinesAtOnce];
        for (int g = 0; g < lines; ++g)
            at[g] = counts[g] + t0;
        CountGroupsLines(at, lines, reinterpret_cast<const uint8_t*>(row), words * 8, x0 + t0,
                         std::min(block, width - t0), offsets, subtract);
    }
}

}  // namespace
}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

BitRowShape::BitRowShape(int64_t columns, int64_t reach)
{
    // Reads start up to reach + 63 bits before the first column and end a
    // block, a word and a byte after reach past the last one.
    Pad = (reach + 63 + 63) / 64 * 64;
    // For 1000 columns and reach 100, Pad is 192 and Words is 1931 / 64 + 1 = 31.
    Words = (Pad + columns + reach + kMostBlockColumns + 64 + 63) / 64 + 1;
}

// Pad is not included, because the caller's x0 already counts from the row's start. The result may
// be negative: with 31 words, dy = -1 and dx = 3 give -1981.
void BitOffsets::Add(int64_t dy, int64_t dx, const BitRowShape& shape) { Packed.push_back(dy * shape.Words * 64 + dx); }

void GroupedBitOffsets::Build(const std::vector<std::pair<int64_t, int64_t>>& offsets, const BitRowShape& shape,
                              int64_t bandLines)
{
    struct Item {
        int64_t band, shift, word;
    };
    std::vector<Item> items;
    items.reserve(offsets.size());
    for (const auto& [dy, dx] : offsets) {
        // dx = 8 q + s with 0 <= s < 8: a byte offset and a shift.
        const int64_t q = dx >= 0 ? dx / 8 : -((-dx + 7) / 8);
        // Rounds down, as for q: with 16 lines a band, dy = -1 falls in band -1. Truncation would
        // put lines -15 to 15 into one band.
        const int64_t band = dy >= 0 ? dy / bandLines : -((-dy + bandLines - 1) / bandLines);
        // For dx = -3, q is -1 and the shift 5, since -8 + 5 = -3; the shift is never negative.
        items.push_back({band, dx - 8 * q, dy * shape.Words * 8 + q});
    }
    // The pass below compares neighbours only, so equal bands, and equal shifts within them, must
    // lie together.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.band != b.band ? a.band < b.band : a.shift != b.shift ? a.shift < b.shift : a.word < b.word;
    });
    Words.clear();
    Groups.clear();
    Bands.clear();
    int64_t inBand = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        // A band that reaches kMostInSum offsets is cut: 70000 offsets become bands of 65535 and
        // 4465. The cut also opens a new group, even at an equal shift, so that no group spans two
        // bands.
        const bool newBand = k == 0 || items[k].band != items[k - 1].band || inBand == kMostInSum;
        if (newBand || items[k].shift != items[k - 1].shift)
            Groups.push_back({static_cast<int64_t>(k), static_cast<int64_t>(k), static_cast<int>(items[k].shift)});
        if (newBand) {
            // Needs the new group to be in Groups already, as its index is the band's start.
            Bands.push_back(Groups.size() - 1);
            inBand = 0;
        }
        Words.push_back(static_cast<int32_t>(items[k].word));
        Groups.back().End = static_cast<int64_t>(k) + 1;
        ++inBand;
    }
    // The closing entry gives the last band its end. Without offsets Bands holds a single 0, and
    // the loop over bands does not run.
    Bands.push_back(Groups.size());
}

namespace densimap {
// Each export builds a table of the function's versions per target. It stands in the namespace
// enclosing the target namespaces, which the wrappers below open to reach the table.
HWY_EXPORT(PackItemBitsOn);
HWY_EXPORT(BlockColumnsOn);
HWY_EXPORT(CountOffsetsOn);
HWY_EXPORT(CountDeltaLinesOn);
HWY_EXPORT(CountOffsetGroupsLinesOn);
}  // namespace densimap

void PackItemBits(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                  const BitRowShape& shape)
{
    using namespace densimap;
    // Comes before the dispatch, which is where the target gets chosen.
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(PackItemBitsOn)(row, line, columns, lo, span, shape);
}

int64_t BitBlockColumns()
{
    using namespace densimap;
    ApplyIsaCap();
    // The answer follows the vector width of the chosen target, such as 128 columns for 16-byte
    // vectors, so it is asked at run time.
    return HWY_DYNAMIC_DISPATCH(BlockColumnsOn)();
}

void CountOffsets(uint32_t* counts, const uint64_t* row, int64_t x0, int64_t width, const BitOffsets& offsets,
                  bool subtract)
{
    using namespace densimap;
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(CountOffsetsOn)(counts, row, x0, width, offsets, subtract);
}

void CountDeltaLines(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0, int64_t width,
                     const BitOffsets& plus, const BitOffsets& minus)
{
    using namespace densimap;
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(CountDeltaLinesOn)(delta, lines, row, words, x0, width, plus, minus);
}

void CountOffsetGroupsLines(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words, int64_t x0,
                            int64_t width, const GroupedBitOffsets& offsets, bool subtract)
{
    using namespace densimap;
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(CountOffsetGroupsLinesOn)(counts, lines, row, words, x0, width, offsets, subtract);
}

#endif  // HWY_ONCE

#pragma once
// Counting item pixels at a list of offsets for a whole vector of
// neighbouring pixels at once: the items of a line are held as bits, each
// offset contributes one vector of bits, and the vectors are summed
// bit-sliced by carry-save adders, a few logic operations per offset for all
// the vector's pixels. The vector code is in BitCount-inl.h, which the engine
// (BitDiskEngine.cpp) runs inside its passes; the functions below, defined in
// BitCount.cpp, run it alone for the tests.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The widest block of columns counted at once: a 512-bit vector.
inline constexpr int64_t kMostBlockColumns = 512;

// A bit row holds the item cells of one image line: bit x % 8 of byte x / 8
// is the cell of column x - Pad (0 outside the image); the row is held as
// whole 64-bit words and the pad is a multiple of 64. Reads may reach `reach`
// columns left of column 0 and right of the last column beyond a block's
// start, and a block of kMostBlockColumns plus a word further right.
struct BitRowShape {
    int64_t Pad = 0;
    int64_t Words = 0;
    BitRowShape(int64_t columns, int64_t reach);
};

// Bit row of one image line straight from its gray values: the cell of column
// j is 1 when uint8(line[j] - lo) <= span.
void PackItemBits(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                  const BitRowShape& shape);

// Offsets (line dy, column dx) prepared for rows of a shape: each the number
// of bits from a row's start to the cell at that offset.
struct BitOffsets {
    std::vector<int64_t> Packed;
    void Add(int64_t dy, int64_t dx, const BitRowShape& shape);
    int64_t Size() const { return static_cast<int64_t>(Packed.size()); }
};

// Offsets for counting many of them at once: in bands of lines (so that the
// rows a band reads stay in the first-level cache), and within a band in
// groups of equal bit shift modulo 8, summed from whole bytes and shifted once
// per group. The shift costs the last 8 columns of a block.
// Offsets summed at once: sums of fewer than 2^16 fit the 16 bit planes of a tree.
inline constexpr int64_t kMostInSum = 65535;

struct GroupedBitOffsets {
    struct Group {
        int64_t Begin = 0, End = 0;  // into Words
        int Shift = 0;
    };
    // Byte offsets. They fit 32 bits: a disk line offset times the bytes of a
    // row stays below 2^29 for any disk whose window fits an image of 2^31
    // pixels.
    std::vector<int32_t> Words;
    std::vector<Group> Groups;
    // Band b holds groups Bands[b] .. Bands[b + 1] - 1, at most kMostInSum offsets.
    std::vector<size_t> Bands;
    // Offsets (dy, dx) in any order; lines go by bands of `bandLines`.
    void Build(const std::vector<std::pair<int64_t, int64_t>>& offsets, const BitRowShape& shape, int64_t bandLines);
    int64_t Size() const { return static_cast<int64_t>(Words.size()); }
};

// At most this many lines are counted at once.
inline constexpr int kMostLinesAtOnce = 8;

// Columns the path in use counts at once: the bits of one vector.
int64_t BitBlockColumns();

// counts[t] += (or, with `subtract`, -=) the number of offsets with an item at
// that offset from bit x0 + t of the row that starts at `row`, for t < width,
// modulo 2^32. x0 is a multiple of 64; the columns read, x0 + t - Pad plus an
// offset's dx, lie within the shape's reach.
void CountOffsets(uint32_t* counts, const uint64_t* row, int64_t x0, int64_t width, const BitOffsets& offsets,
                  bool subtract = false);

// delta[g][t] = the count of `plus` less the count of `minus`, as CountOffsets
// counts them, for `lines` lines (rows `words` apart) at once.
void CountDeltaLines(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0, int64_t width,
                     const BitOffsets& plus, const BitOffsets& minus);

// CountOffsets for grouped offsets, from x0 (a multiple of 8), for `lines`
// lines at once (at most kMostLinesAtOnce): counts[g] for the row g x `words`
// after `row`. Each band is read for all the lines before the next, while its
// rows are in the first-level cache.
void CountOffsetGroupsLines(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words, int64_t x0,
                            int64_t width, const GroupedBitOffsets& offsets, bool subtract = false);

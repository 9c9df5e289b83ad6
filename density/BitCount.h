#pragma once
// Counting item pixels at a list of offsets for 512 neighbouring pixels at
// once: the items of a line are held as bits, each offset contributes one
// 512-bit vector, and the vectors are summed bit-sliced by carry-save adders,
// about two logic operations per offset for all 512 pixels.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A bit row holds the item cells of one image line: bit x % 64 of word x / 64
// is the cell of column x - Pad (0 outside the image). The pad is a multiple
// of 64. Reads may reach `reach` columns left of column 0 and right of the
// last column: a block's start plus an offset, both counted.
struct BitRowShape {
    int64_t Pad = 0;
    int64_t Words = 0;
    BitRowShape(int64_t columns, int64_t reach);
};

// Bit row of one image line straight from its gray values: the cell of column
// j is 1 when uint8(line[j] - lo) <= span.
void PackItemBits(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                  const BitRowShape& shape);
void PackItemBitsPortable(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                          const BitRowShape& shape);

// Offsets (line dy, column dx) prepared for rows of a shape: each a word
// offset (upper bits) and a bit shift (lower 6 bits).
struct BitOffsets {
    std::vector<int64_t> Packed;
    void Add(int64_t dy, int64_t dx, const BitRowShape& shape);
    int64_t Size() const { return static_cast<int64_t>(Packed.size()); }
};

// Columns counted at once.
inline constexpr int64_t kOffsetBlock = 512;

// counts[t] += (or, with `subtract`, -=) the number of offsets in `offsets`
// with an item at that offset from bit x0 + t of the row that starts at `row`,
// for t < kOffsetBlock, modulo 2^32. x0 is a multiple of 64; the columns read,
// x0 + t - Pad plus an offset's dx, lie within the shape's reach.
void CountOffsets(uint32_t* counts, const uint64_t* row, int64_t x0, const BitOffsets& offsets,
                  bool subtract = false);

// Offsets for counting many of them at once: in bands of lines (so that the
// rows a band reads stay in the first-level cache), and within a band in
// groups of equal bit shift modulo 8, summed from whole bytes and shifted once
// per group. Counts cover kGroupBlock columns, the shift (below 8) using up
// the rest of the 512 bits.
inline constexpr int64_t kGroupBlock = 504;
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
    // Band b holds groups Bands[b] .. Bands[b + 1] - 1, at most 65535 offsets.
    std::vector<size_t> Bands;
    // Offsets (dy, dx) in any order; lines go by bands of `bandLines`.
    void Build(const std::vector<std::pair<int64_t, int64_t>>& offsets, const BitRowShape& shape,
               int64_t bandLines);
    int64_t Size() const { return static_cast<int64_t>(Words.size()); }
};

// CountOffsets for grouped offsets, over kGroupBlock columns from x0, a
// multiple of 8, for `lines` lines at once (at most kMostGroupLines): counts[g]
// for the row g x `words` after `row`. Each band is read for all the lines
// before the next, while its rows are in the first-level cache.
inline constexpr int kMostGroupLines = 8;
void CountOffsetGroupsLines(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words, int64_t x0,
                            const GroupedBitOffsets& offsets, bool subtract = false);

// delta[t] = the count of `plus` less the count of `minus`, as CountOffsets
// counts them, modulo 2^32.
void CountDelta(uint32_t* delta, const uint64_t* row, int64_t x0, const BitOffsets& plus, const BitOffsets& minus);

// The same for `lines` lines at once (rows `words` apart), into delta[g].
void CountDeltaLines(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0,
                     const BitOffsets& plus, const BitOffsets& minus);

struct ShareRule;

// One line of CountDeltaSharesLines: its output and centre lines (from column
// 0), its running count before the block, and counts added to its own
// (nullptr: none), by the block's columns.
struct ShareLine {
    uint8_t* Out = nullptr;
    const uint8_t* Centre = nullptr;
    const uint32_t* Extra = nullptr;
    uint32_t Carry = 0;
};

// CountDeltaLines, and then along each line the running sum of its delta from
// Carry (left at the block's last column), plus Extra, written as its share
// (see EmitShares) to Out[c] for the image columns c = col0 + t in [from, to):
// no delta or count goes through memory. Only where HasDeltaShares() and the
// rule is usable; plus and minus hold at most 32767 offsets each.
bool HasDeltaShares();
void CountDeltaSharesLines(ShareLine* lines, int n, const uint64_t* row, int64_t words, int64_t x0,
                           const BitOffsets& plus, const BitOffsets& minus, int64_t col0, int64_t from, int64_t to,
                           const ShareRule& rule, bool centered, uint8_t lo, uint8_t span);

// The same on plain 64-bit words, for processors without AVX-512 VBMI2 (the
// tests compare the two).
void CountOffsetsPortable(uint32_t* counts, const uint64_t* row, int64_t x0, const BitOffsets& offsets,
                          bool subtract = false);
void CountOffsetGroupsLinesPortable(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words,
                                    int64_t x0, const GroupedBitOffsets& offsets, bool subtract = false);
void CountDeltaLinesPortable(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0,
                             const BitOffsets& plus, const BitOffsets& minus);
void CountDeltaPortable(uint32_t* delta, const uint64_t* row, int64_t x0, const BitOffsets& plus,
                        const BitOffsets& minus);

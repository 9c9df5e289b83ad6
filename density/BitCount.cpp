#include "density/BitCount.h"

#include <algorithm>
#include <utility>
#include <cstring>

// Same selection of instruction sets as the rest of the engine.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define DENSIMAP_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define DENSIMAP_CLONES
#endif

#ifdef DENSIMAP_WIDE_OFFSETS
// BitCountWide.cpp, compiled for AVX-512 with VBMI2; called only where the
// processor has them.
void PackItemBitsWide(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                      const BitRowShape& shape);
void CountOffsetsWide(uint32_t* counts, const uint64_t* row, int64_t x0, const BitOffsets& offsets, bool subtract);
void CountOffsetGroupsLinesWide(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words, int64_t x0,
                                const GroupedBitOffsets& offsets, bool subtract);
void CountDeltaLinesWide(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0,
                         const BitOffsets& plus, const BitOffsets& minus);
void CountDeltaWide(uint32_t* delta, const uint64_t* row, int64_t x0, const BitOffsets& plus,
                    const BitOffsets& minus);
void CountDeltaSharesLinesWide(ShareLine* lines, int n, const uint64_t* row, int64_t words, int64_t x0,
                               const BitOffsets& plus, const BitOffsets& minus, int64_t col0, int64_t from, int64_t to,
                               const ShareRule& rule, bool centered, uint8_t lo, uint8_t span);
#endif

namespace {

#include "density/BitCountImpl.h"

struct PortableWords {
    typedef uint64_t T __attribute__((vector_size(64)));
    static T Zero() { return T{}; }
    static T Load(const uint64_t* words, uint64_t shift)
    {
        T low, high;
        std::memcpy(&low, words, sizeof low);
        std::memcpy(&high, words + 1, sizeof high);
        // (high << 1) << (63 - shift): no shift by 64 when shift is 0.
        return (low >> shift) | ((high << 1) << (63 - shift));
    }
    static T LoadBytes(const uint8_t* bytes)
    {
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    static T ShiftDown(T v, int shift)
    {
        const T high = {v[1], v[2], v[3], v[4], v[5], v[6], v[7], 0};
        return (v >> shift) | ((high << 1) << (63 - shift));
    }
    static T Xor3(T a, T b, T c) { return a ^ b ^ c; }
    static T Major(T a, T b, T c) { return (a & b) | (c & (a | b)); }
    static T And(T a, T b) { return a & b; }
    static T Xor(T a, T b) { return a ^ b; }
    static void AddPlanes(uint32_t* counts, const T* planes, int n, bool subtract, int width = kOffsetBlock)
    {
        uint32_t sums[512] = {};
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < 8; ++q) {
                const uint64_t w = planes[p][q];
                for (int b = 0; b < 64; ++b)
                    sums[64 * q + b] += static_cast<uint32_t>((w >> b) & 1) << p;
            }
        for (int t = 0; t < width; ++t)
            counts[t] = subtract ? counts[t] - sums[t] : counts[t] + sums[t];
    }
    static void StoreDifference(uint32_t* delta, const T* plus, int pn, const T* minus, int mn)
    {
        for (int t = 0; t < kOffsetBlock; ++t)
            delta[t] = 0;
        AddPlanes(delta, plus, pn, false);
        AddPlanes(delta, minus, mn, true);
    }
};

#ifdef DENSIMAP_WIDE_OFFSETS
bool HasWideOffsets()
{
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
    return wide;
}
// The wide form of `name` where the processor has it, else the portable one.
#define DENSIMAP_PICK(name) (HasWideOffsets() ? name##Wide : name##Portable)
#else
#define DENSIMAP_PICK(name) name##Portable
#endif

}  // namespace

BitRowShape::BitRowShape(int64_t columns, int64_t reach)
{
    // Reads start up to reach + 63 bits before the first column and end 576
    // bits after reach past the last one (two overlapping 512-bit loads).
    Pad = (reach + 63 + 63) / 64 * 64;
    Words = (Pad + columns + reach + 576 + 63) / 64 + 1;
}

DENSIMAP_CLONES
void PackItemBitsPortable(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                          const BitRowShape& shape)
{
    std::memset(row, 0, static_cast<size_t>(shape.Words) * sizeof(uint64_t));
    uint64_t* at = row + shape.Pad / 64;
    for (int64_t j0 = 0; j0 < columns; j0 += 64) {
        const int64_t n = std::min<int64_t>(64, columns - j0);
        uint64_t bits = 0;
        for (int64_t b = 0; b < n; ++b)
            bits |= static_cast<uint64_t>(static_cast<uint8_t>(line[j0 + b] - lo) <= span) << b;
        at[j0 / 64] = bits;
    }
}

void PackItemBits(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                  const BitRowShape& shape)
{
    DENSIMAP_PICK(PackItemBits)(row, line, columns, lo, span, shape);
}

void BitOffsets::Add(int64_t dy, int64_t dx, const BitRowShape& shape)
{
    // dx = 64 q + s with 0 <= s < 64 (dx may be negative).
    const int64_t q = dx >= 0 ? dx / 64 : -((-dx + 63) / 64);
    Packed.push_back((dy * shape.Words + q) * 64 + (dx - 64 * q));
}

DENSIMAP_CLONES
void CountOffsetsPortable(uint32_t* counts, const uint64_t* row, int64_t x0, const BitOffsets& offsets,
                          bool subtract)
{
    CountOffsetsWith<PortableWords>(counts, row, x0, offsets, subtract);
}

void GroupedBitOffsets::Build(const std::vector<std::pair<int64_t, int64_t>>& offsets, const BitRowShape& shape,
                              int64_t bandLines)
{
    constexpr int64_t kMostInBand = 65535;  // so that a band's sums fit 16 planes
    struct Item {
        int64_t band, shift, word;
    };
    std::vector<Item> items;
    items.reserve(offsets.size());
    for (const auto& [dy, dx] : offsets) {
        // dx = 8 q + s with 0 <= s < 8: a byte offset and a shift.
        const int64_t q = dx >= 0 ? dx / 8 : -((-dx + 7) / 8);
        const int64_t band = dy >= 0 ? dy / bandLines : -((-dy + bandLines - 1) / bandLines);
        items.push_back({band, dx - 8 * q, dy * shape.Words * 8 + q});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.band != b.band ? a.band < b.band : a.shift != b.shift ? a.shift < b.shift : a.word < b.word;
    });
    Words.clear();
    Groups.clear();
    Bands.clear();
    int64_t inBand = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        const bool newBand = k == 0 || items[k].band != items[k - 1].band || inBand == kMostInBand;
        if (newBand || items[k].shift != items[k - 1].shift)
            Groups.push_back({static_cast<int64_t>(k), static_cast<int64_t>(k), static_cast<int>(items[k].shift)});
        if (newBand) {
            Bands.push_back(Groups.size() - 1);
            inBand = 0;
        }
        Words.push_back(static_cast<int32_t>(items[k].word));
        Groups.back().End = static_cast<int64_t>(k) + 1;
        ++inBand;
    }
    Bands.push_back(Groups.size());
}

DENSIMAP_CLONES
void CountOffsetGroupsLinesPortable(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words,
                                    int64_t x0, const GroupedBitOffsets& offsets, bool subtract)
{
    CountGroupsLinesWith<PortableWords>(counts, lines, row, words, x0, offsets, subtract);
}

void CountOffsetGroupsLines(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words, int64_t x0,
                            const GroupedBitOffsets& offsets, bool subtract)
{
    DENSIMAP_PICK(CountOffsetGroupsLines)(counts, lines, row, words, x0, offsets, subtract);
}

DENSIMAP_CLONES
void CountDeltaPortable(uint32_t* delta, const uint64_t* row, int64_t x0, const BitOffsets& plus,
                        const BitOffsets& minus)
{
    CountDeltaWith<PortableWords>(delta, row, x0, plus, minus);
}

DENSIMAP_CLONES
void CountDeltaLinesPortable(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0,
                             const BitOffsets& plus, const BitOffsets& minus)
{
    CountDeltaLinesWith<PortableWords>(delta, lines, row, words, x0, plus, minus);
}

void CountDeltaLines(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0,
                     const BitOffsets& plus, const BitOffsets& minus)
{
    DENSIMAP_PICK(CountDeltaLines)(delta, lines, row, words, x0, plus, minus);
}

void CountDelta(uint32_t* delta, const uint64_t* row, int64_t x0, const BitOffsets& plus, const BitOffsets& minus)
{
    DENSIMAP_PICK(CountDelta)(delta, row, x0, plus, minus);
}

void CountOffsets(uint32_t* counts, const uint64_t* row, int64_t x0, const BitOffsets& offsets, bool subtract)
{
    DENSIMAP_PICK(CountOffsets)(counts, row, x0, offsets, subtract);
}

bool HasDeltaShares()
{
#ifdef DENSIMAP_WIDE_OFFSETS
    return HasWideOffsets();
#else
    return false;
#endif
}

void CountDeltaSharesLines(ShareLine* lines, int n, const uint64_t* row, int64_t words, int64_t x0,
                           const BitOffsets& plus, const BitOffsets& minus, int64_t col0, int64_t from, int64_t to,
                           const ShareRule& rule, bool centered, uint8_t lo, uint8_t span)
{
#ifdef DENSIMAP_WIDE_OFFSETS
    CountDeltaSharesLinesWide(lines, n, row, words, x0, plus, minus, col0, from, to, rule, centered, lo, span);
#else
    (void)lines, (void)n, (void)row, (void)words, (void)x0, (void)plus, (void)minus, (void)col0, (void)from,
        (void)to, (void)rule, (void)centered, (void)lo, (void)span;
#endif
}

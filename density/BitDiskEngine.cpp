// Disks from kBitDiskRadius on, counted from bit rows of the item cells, a
// whole vector of columns (a block) at once. Along a line the count changes
// from one column to the next by the cells entering at the right end of each
// run of the disk less the cells leaving at its left end, so each run costs
// two offsets whatever its length; a line's count starts at a column whose
// window holds no image cell yet (count 0). Single missing cells (from radius
// 236 on) cost one offset each as they are: their items are counted and taken
// off. Compiled once per instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "density/BitDiskEngine.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "density/BitCount.h"
#include "density/Engines.h"
#include "density/Isa.h"
#include "density/ShareLanes-inl.h"
#include "density/Workers.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace {

using D64 = hn::ScalableTag<uint64_t>;
using V = hn::VFromD<D64>;
using D8 = hn::Repartition<uint8_t, D64>;
using D16 = hn::Repartition<uint16_t, D64>;
using D32 = hn::Repartition<uint32_t, D64>;
static_assert(hn::MaxLanes(D64()) * 64 <= kMostBlockColumns);

// Sums of fewer than 2^16 offsets fit 16 bit planes.
constexpr int kMostPlanes = 16;

// Entering and leaving cells summed in one tree, their difference held in
// 16 signed bits.
inline bool OneTree(const BitOffsets& plus, const BitOffsets& minus)
{
    return plus.Size() <= 32767 && minus.Size() <= 32767;
}
// One plane's bytes, and room for a mask load to reach past the last piece.
constexpr size_t kPlaneBytes = kMostBlockColumns / 8 + 8;
using PlaneBits = uint8_t[kMostPlanes][kPlaneBytes];

// Columns of a block.
HWY_INLINE int64_t Block() { return static_cast<int64_t>(hn::Lanes(D64()) * 64); }

// The block's bits that start `bit` bits after `bytes` (bit may be negative).
HWY_INLINE V LoadBits(const uint8_t* bytes, int64_t bit)
{
    const D64 d;
    const uint8_t* at = bytes + (bit >> 3);
    const int shift = static_cast<int>(bit & 7);
#if HWY_TARGET == HWY_AVX3_DL
    // VBMI2's funnel shift does the two shifts and the or at once.
    return V{_mm512_shrdv_epi64(hn::LoadU(D8(), at).raw, hn::LoadU(D8(), at + 8).raw, _mm512_set1_epi64(shift))};
#elif DENSIMAP_SSE2_LANES
    // The baseline's shifts by a count in a register, not a lane at a time.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    return FromSse2(d, _mm_or_si128(_mm_srl_epi64(low, _mm_cvtsi32_si128(shift)),
                                    _mm_sll_epi64(high, _mm_cvtsi32_si128(8 - shift))));
#else
    // The load one byte on holds the same bits 8 places higher.
    const V low = hn::BitCast(d, hn::LoadU(D8(), at));
    const V high = hn::BitCast(d, hn::LoadU(D8(), at + 1));
    return hn::Or(hn::ShiftRightSame(low, shift), hn::ShiftLeftSame(high, 8 - shift));
#endif
}

HWY_INLINE V LoadBytes(const uint8_t* bytes) { return hn::BitCast(D64(), hn::LoadU(D8(), bytes)); }

// v moved down by shift < 8 bits across its lanes; the top `shift` bits are
// then undefined.
HWY_INLINE V ShiftDown(V v, int shift)
{
    if (shift == 0)
        return v;
    const D64 d;
#if DENSIMAP_SSE2_LANES
    const __m128i x = ToSse2(v);
    return FromSse2(d, _mm_or_si128(_mm_srl_epi64(x, _mm_cvtsi32_si128(shift)),
                                    _mm_sll_epi64(_mm_srli_si128(x, 8), _mm_cvtsi32_si128(64 - shift))));
#else
    V next;
    if constexpr (hn::MaxLanes(D64()) == 2) {
        next = hn::ShiftRightLanes<1>(d, v);
    } else {
        const hn::RebindToSigned<D64> di;
        const auto top = hn::Set(di, static_cast<int64_t>(hn::Lanes(d) - 1));
        next = hn::TableLookupLanes(v, hn::IndicesFromVec(d, hn::Min(hn::Iota(di, 1), top)));
    }
    return hn::Or(hn::ShiftRightSame(v, shift), hn::ShiftLeftSame(next, 64 - shift));
#endif
}

// A full adder of three vectors: s becomes their sum bits, the carries are
// returned.
HWY_INLINE V FullAdd(V& s, V a, V b)
{
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // Two ternary-logic instructions: majority (0xE8) and parity (0x96).
    const V carry{_mm512_ternarylogic_epi64(s.raw, a.raw, b.raw, 0xE8)};
    s = V{_mm512_ternarylogic_epi64(s.raw, a.raw, b.raw, 0x96)};
    return carry;
#else
    const V t = hn::Xor(s, a);
    const V carry = hn::OrAnd(hn::And(s, a), t, b);
    s = hn::Xor(t, b);
    return carry;
#endif
}

// 2^(L + 1) inputs into the partial sums s[0..L]; returns the carry of weight
// 2^(L + 1).
template <int L, class Input, class Offset>
HWY_INLINE V SumOffsets(V* s, const Input& in, const Offset*& k)
{
    V a, b;
    if constexpr (L == 0) {
        if constexpr (sizeof(Offset) == 4) {
            // Two 32-bit offsets from one load: the loads, not the logic,
            // limit the counting of many offsets.
            uint64_t two;
            std::memcpy(&two, k, sizeof two);
            a = in(static_cast<Offset>(static_cast<uint32_t>(two)));
            b = in(static_cast<Offset>(static_cast<uint32_t>(two >> 32)));
        } else {
            a = in(k[0]);
            b = in(k[1]);
        }
        k += 2;
    } else {
        a = SumOffsets<L - 1>(s, in, k);
        b = SumOffsets<L - 1>(s, in, k);
    }
    return FullAdd(s[L], a, b);
}

// Adds x of weight 2^from into the sums s[from..top - 1]; nothing carries out
// of s[top - 1] when the total stays below 2^top.
HWY_INLINE void RippleOffsets(V* s, V x, int from, int top)
{
    for (int p = from; p < top; ++p) {
        const V carry = hn::And(s[p], x);
        s[p] = hn::Xor(s[p], x);
        x = carry;
    }
}

// The same into the tree's own sums s[from..5], with fixed indices so that
// they stay in registers; returns the carry of weight 64.
template <int from>
HWY_INLINE V RippleTree(V* s, V x)
{
    if constexpr (from < 6) {
        const V carry = hn::And(s[from], x);
        s[from] = hn::Xor(s[from], x);
        return RippleTree<from + 1>(s, carry);
    } else {
        return x;
    }
}

// Planes needed for counts up to n (n < 2^16).
inline int PlanesFor(int64_t n)
{
    int top = 1;
    while (top < kMostPlanes && n >> top)
        ++top;
    return top;
}

// Adds the offsets in [k, end) to bit-sliced sums held as tree[0..5] (weights
// 1..32) and s[6..top - 1] (the total staying below 2^top). Offsets go by
// trees of 64 whose sums of weight 1..32 stay in registers; only their
// carries of weight 64 ripple through the planes above, in memory.
// Not inlined: its callers are many, and each inlined copy of the trees
// costs the compiler much time for no speed.
template <class Input, class Offset>
HWY_NOINLINE void AddOffsetRange(V* sums, V* s, int top, const Input& in, const Offset* k, const Offset* end)
{
    // The tree's sums in locals with fixed indices, so that they stay in registers.
    V tree[6];
    for (int p = 0; p < 6; ++p)
        tree[p] = sums[p];
    while (end - k >= 64)
        RippleOffsets(s, SumOffsets<5>(tree, in, k), 6, top);
    // The rest by smaller trees: 32, 16, ... 2 offsets, then a last single one.
    if (end - k >= 32)
        RippleOffsets(s, RippleTree<5>(tree, SumOffsets<4>(tree, in, k)), 6, top);
    if (end - k >= 16)
        RippleOffsets(s, RippleTree<4>(tree, SumOffsets<3>(tree, in, k)), 6, top);
    if (end - k >= 8)
        RippleOffsets(s, RippleTree<3>(tree, SumOffsets<2>(tree, in, k)), 6, top);
    if (end - k >= 4)
        RippleOffsets(s, RippleTree<2>(tree, SumOffsets<1>(tree, in, k)), 6, top);
    if (end - k >= 2)
        RippleOffsets(s, RippleTree<1>(tree, SumOffsets<0>(tree, in, k)), 6, top);
    if (end - k == 1)
        RippleOffsets(s, RippleTree<0>(tree, in(*k)), 6, top);
    for (int p = 0; p < 6; ++p)
        sums[p] = tree[p];
}

HWY_INLINE void StartSums(V* tree, V* s, int top)
{
    for (int p = 0; p < 6; ++p)
        tree[p] = hn::Zero(D64());
    for (int p = 0; p < top; ++p)
        s[p] = hn::Zero(D64());
}

HWY_INLINE void FinishSums(const V* tree, V* s, int top)
{
    for (int p = 0; p < std::min(top, 6); ++p)
        s[p] = tree[p];
}

// s[0..top - 1] = the bit-sliced sums of the offsets in [k, end) (fewer than
// 2^top of them).
template <class Input, class Offset>
HWY_INLINE void SumOffsetRange(V* s, int top, const Input& in, const Offset* k, const Offset* end)
{
    V tree[6];
    StartSums(tree, s, top);
    AddOffsetRange(tree, s, top, in, k, end);
    FinishSums(tree, s, top);
}

// The bits at each offset of a list, from a block's first column.
struct OffsetLoads {
    const uint8_t* base;
    HWY_INLINE V operator()(int64_t packed) const { return LoadBits(base, packed); }
};
struct ComplementLoads {
    const uint8_t* base;
    HWY_INLINE V operator()(int64_t packed) const { return hn::Not(LoadBits(base, packed)); }
};

// The planes of the cells entering less those leaving, in one sum: the
// leaving cells are summed complemented, plus + (minus.Size() - minus), so
// that the sum has one set of planes to turn into lanes; the caller takes
// minus.Size() off. Only where OneTree; returns the number of planes.
HWY_INLINE int DeltaPlanes(V* s, const uint8_t* base, const BitOffsets& plus, const BitOffsets& minus)
{
    const int top = PlanesFor(plus.Size() + minus.Size());
    const int64_t* pk = plus.Packed.data();
    const int64_t* mk = minus.Packed.data();
    V tree[6];
    StartSums(tree, s, top);
    AddOffsetRange(tree, s, top, OffsetLoads{base}, pk, pk + plus.Size());
    AddOffsetRange(tree, s, top, ComplementLoads{base}, mk, mk + minus.Size());
    FinishSums(tree, s, top);
    return top;
}

HWY_INLINE void StorePlanes(const V* planes, int top, PlaneBits& bits)
{
    for (int p = 0; p < top; ++p)
        hn::StoreU(hn::BitCast(D8(), planes[p]), D8(), bits[p]);
}

// The totals the planes hold at the columns of byte vector j of a block (a
// block is 8 vectors of 8-bit lanes, or 16 of 16-bit lanes), less `less`,
// modulo 2^16, as its lower and upper halves in 16-bit lanes. Each plane's
// bits become lanes of 0 or -1 (one mask load), summed Horner-wise in 8-bit
// lanes, 8 planes at a time.
HWY_INLINE void ByteTotals(const PlaneBits& bits, int top, size_t j, uint16_t less, hn::VFromD<D16>& low,
                           hn::VFromD<D16>& high)
{
    const D8 d8;
    const D16 d16;
    const size_t bytes = hn::Lanes(d8) / 8;
    auto planes = [&](int from, int to) HWY_ATTR {
        auto negated = MaskBytes(d8, bits[to - 1] + j * bytes);
        for (int p = to - 2; p >= from; --p)
            negated = hn::Add(hn::Add(negated, negated), MaskBytes(d8, bits[p] + j * bytes));
        return hn::Sub(hn::Zero(d8), negated);
    };
    const auto lessLanes = hn::Set(d16, less);
    const auto sums = planes(0, std::min(top, 8));
    low = hn::Sub(WidenHalf(d16, sums, false), lessLanes);
    high = hn::Sub(WidenHalf(d16, sums, true), lessLanes);
    if (top > 8) {
        const auto upper = planes(8, top);
        low = hn::Add(low, hn::ShiftLeft<8>(WidenHalf(d16, upper, false)));
        high = hn::Add(high, hn::ShiftLeft<8>(WidenHalf(d16, upper, true)));
    }
}

// sums[t] = the total the planes hold at column t, for every column of the block.
HWY_INLINE void PlanesToSums(uint32_t* sums, const V* planes, int top)
{
    const D32 d32;
    alignas(64) PlaneBits bits;
    StorePlanes(planes, top, bits);
    const size_t l32 = hn::Lanes(d32);
    for (size_t j = 0; j < 8; ++j) {
        hn::VFromD<D16> halves[2];
        ByteTotals(bits, top, j, 0, halves[0], halves[1]);
        for (size_t q = 0; q < 2; ++q) {
            uint32_t* at = sums + (4 * j + 2 * q) * l32;
            hn::StoreU(WidenHalf(d32, halves[q], false), d32, at);
            hn::StoreU(WidenHalf(d32, halves[q], true), d32, at + l32);
        }
    }
}

// One output line of a pass over blocks: its running count before the block,
// and where its counts or shares go.
struct LineState {
    uint8_t* Out = nullptr;           // the output line, from image column 0
    const uint8_t* Centre = nullptr;  // the gray values of the line
    uint32_t* Counts = nullptr;       // the line's counts by window column, or nullptr
    uint32_t Carry = 0;
};

// What a block of a pass shares: image column col0 is the block's first
// column, and only columns in [From, To) are written. Window column t of a
// line's Counts is image column t + CountsFrom.
struct BlockPlace {
    int64_t Col0, From, To, CountsFrom;
};

// The running counts of a block from its planes (their totals less `less`
// are the deltas), in 32-bit lanes to sink(j, counts) for j < 32 (lane group
// j is the block's columns j L32 ..). narrow: every count is below 2^16, so
// the running sums go in 16-bit lanes.
template <bool narrow, class Sink>
HWY_INLINE void RunningCounts(uint32_t& carry, const PlaneBits& bits, int top, uint16_t less, const Sink& sink)
{
    const D16 d16;
    const D32 d32;
    const hn::RebindToSigned<D32> di32;
    auto carries16 = hn::Set(d16, static_cast<uint16_t>(carry));
    auto carries32 = hn::Set(d32, carry);
    for (size_t j = 0; j < 8; ++j) {
        hn::VFromD<D16> deltas[2];
        ByteTotals(bits, top, j, less, deltas[0], deltas[1]);
        for (size_t q = 0; q < 2; ++q) {
            const size_t k = 4 * j + 2 * q;
            if constexpr (narrow) {
                const auto counts = RunningSums(d16, deltas[q], carries16);
                sink(k, WidenHalf(d32, counts, false));
                sink(k + 1, WidenHalf(d32, counts, true));
            } else {
                const auto delta = hn::BitCast(hn::RebindToSigned<D16>(), deltas[q]);
                sink(k, RunningSums(d32, hn::BitCast(d32, WidenHalf(di32, delta, false)), carries32));
                sink(k + 1, RunningSums(d32, hn::BitCast(d32, WidenHalf(di32, delta, true)), carries32));
            }
        }
    }
    carry = narrow ? hn::GetLane(carries16) : hn::GetLane(carries32);
}

// Counts plus the line's Counts (the missing cells taken off), written back.
struct CountsSink {
    uint32_t* counts;  // at the block's first column
    HWY_INLINE void operator()(size_t j, hn::VFromD<D32> c) const
    {
        const D32 d;
        uint32_t* at = counts + j * hn::Lanes(d);
        hn::StoreU(hn::Add(c, hn::LoadU(d, at)), d, at);
    }
};

// Counts plus the line's Counts (when there are missing cells), as shares;
// `inner`: the whole block lies inside [From, To).
template <bool inner>
struct SharesSink {
    const LineState& line;
    const BlockPlace& place;
    const ShareLanes<D32>& rule;
    const uint32_t* extra;  // at the block's first column, or nullptr

    HWY_INLINE void operator()(size_t j, hn::VFromD<D32> c) const
    {
        const D32 d;
        const hn::Rebind<uint8_t, D32> d8;
        const int64_t lanes = static_cast<int64_t>(hn::Lanes(d));
        const int64_t c0 = place.Col0 + static_cast<int64_t>(j) * lanes;
        if (!inner && (c0 + lanes <= place.From || c0 >= place.To))
            return;
        if (extra)
            c = hn::Add(c, hn::LoadU(d, extra + j * static_cast<size_t>(lanes)));
        if (inner || (c0 >= place.From && c0 + lanes <= place.To)) {
            hn::StoreU(ShareBytes(d, c, line.Centre + c0, rule), d8, line.Out + c0);
            return;
        }
        // A vector across an end of the interior: only its inside is read and written.
        const int64_t from = std::max(c0, place.From), to = std::min(c0 + lanes, place.To);
        uint8_t centres[HWY_MAX_BYTES] = {}, outs[HWY_MAX_BYTES];
        if (rule.centered)
            std::memcpy(centres + (from - c0), line.Centre + from, static_cast<size_t>(to - from));
        hn::StoreU(ShareBytes(d, c, centres, rule), d8, outs);
        std::memcpy(line.Out + from, outs + (from - c0), static_cast<size_t>(to - from));
    }
};

// A line's part of a block from its planes: the delta is the planes' total
// less `less`; rule: where the counts become shares, else null.
using LineLanes = void (*)(const PlaneBits&, int top, int less, LineState&, const BlockPlace&,
                           const ShareLanes<D32>* rule);

template <bool narrow>
void LanesFromPlanes(const PlaneBits& bits, int top, int less, LineState& line, const BlockPlace& place,
                     const ShareLanes<D32>* rule)
{
    uint32_t* counts = line.Counts ? line.Counts + (place.Col0 - place.CountsFrom) : nullptr;
    const auto lessBits = static_cast<uint16_t>(less);
    if (!rule)
        RunningCounts<narrow>(line.Carry, bits, top, lessBits, CountsSink{counts});
    else if (place.From <= place.Col0 && place.Col0 + Block() <= place.To)
        RunningCounts<narrow>(line.Carry, bits, top, lessBits, SharesSink<true>{line, place, *rule, counts});
    else
        RunningCounts<narrow>(line.Carry, bits, top, lessBits, SharesSink<false>{line, place, *rule, counts});
}

// sums[t] += (or -=) the counts of the offsets from base for every column of
// the block, any number of offsets, by trees of up to kMostInSum.
void AddOffsetSums(uint32_t* sums, const uint8_t* base, const BitOffsets& offsets, bool subtract)
{
    const int64_t* packed = offsets.Packed.data();
    alignas(64) uint32_t part[kMostBlockColumns];
    for (int64_t begin = 0; begin < offsets.Size(); begin += kMostInSum) {
        const int64_t n = std::min(kMostInSum, offsets.Size() - begin);
        V s[kMostPlanes];
        const int top = PlanesFor(n);
        SumOffsetRange(s, top, OffsetLoads{base}, packed + begin, packed + begin + n);
        PlanesToSums(part, s, top);
        for (int64_t t = 0; t < Block(); ++t)
            sums[t] = subtract ? sums[t] - part[t] : sums[t] + part[t];
    }
}

// A block of one line, from its bytes at the block's first column: the deltas
// to `lanes` in one tree when they fit one; else (disks of more than 32767
// runs) through memory to the line's counts.
void DeltaBlock(const uint8_t* base, const BitOffsets& plus, const BitOffsets& minus, LineLanes lanes,
                LineState& line, const BlockPlace& place, const ShareLanes<D32>* rule)
{
    if (OneTree(plus, minus)) {
        V s[kMostPlanes];
        const int top = DeltaPlanes(s, base, plus, minus);
        alignas(64) PlaneBits bits;
        StorePlanes(s, top, bits);
        lanes(bits, top, static_cast<int>(minus.Size()), line, place, rule);
        return;
    }
    alignas(64) uint32_t delta[kMostBlockColumns] = {};
    AddOffsetSums(delta, base, plus, false);
    AddOffsetSums(delta, base, minus, true);
    const D32 d;
    auto carries = hn::Set(d, line.Carry);
    const CountsSink sink{line.Counts + (place.Col0 - place.CountsFrom)};
    for (size_t j = 0; j < 32; ++j)
        sink(j, RunningSums(d, hn::LoadU(d, delta + j * hn::Lanes(d)), carries));
    line.Carry = hn::GetLane(carries);
}

// Grouped offsets (GroupedBitOffsets): each group is summed from whole bytes,
// with no shift per offset, and only its sum is shifted, once per plane; the
// shifted sums of the groups are added bit-sliced into total[0..top - 1].
template <class Load>
HWY_INLINE void AddGroups(V* total, int top, bool first, const GroupedBitOffsets& offsets, size_t g0, size_t g1,
                          const Load& load)
{
    V part[kMostPlanes];
    const int32_t* words = offsets.Words.data();
    for (size_t k = g0; k < g1; ++k) {
        const GroupedBitOffsets::Group& g = offsets.Groups[k];
        const int partTop = PlanesFor(g.End - g.Begin);
        SumOffsetRange(part, partTop, load, words + g.Begin, words + g.End);
        if (first && k == g0) {
            for (int p = 0; p < top; ++p)
                total[p] = p < partTop ? ShiftDown(part[p], g.Shift) : hn::Zero(D64());
            continue;
        }
        // total += part, plane by plane with a carry.
        V carry = hn::Zero(D64());
        for (int p = 0; p < top; ++p) {
            if (p < partTop) {
                V sum = total[p];
                carry = FullAdd(sum, ShiftDown(part[p], g.Shift), carry);
                total[p] = sum;
            } else {
                const V sum = hn::Xor(total[p], carry);
                carry = hn::And(total[p], carry);
                total[p] = sum;
            }
        }
    }
}

// counts[g][t] += (or -=) the grouped offsets' counts of line g, t < width
// (at most a block less 8 columns), from byte x0 / 8 of the rows.
void CountGroupsLines(uint32_t* const* counts, int lines, const uint8_t* row, int64_t rowBytes, int64_t x0,
                      int64_t width, const GroupedBitOffsets& offsets, bool subtract)
{
    const int top = PlanesFor(std::min(kMostInSum, offsets.Size()));
    V totals[kMostLinesAtOnce][kMostPlanes];
    const uint8_t* base = row + x0 / 8;
    alignas(64) uint32_t sums[kMostBlockColumns];
    auto flush = [&]() HWY_ATTR {
        for (int g = 0; g < lines; ++g) {
            PlanesToSums(sums, totals[g], top);
            uint32_t* c = counts[g];
            for (int64_t t = 0; t < width; ++t)
                c[t] = subtract ? c[t] - sums[t] : c[t] + sums[t];
        }
    };
    int64_t held = 0;
    for (size_t b = 0; b + 1 < offsets.Bands.size(); ++b) {
        const size_t g0 = offsets.Bands[b], g1 = offsets.Bands[b + 1];
        const int64_t n = offsets.Groups[g1 - 1].End - offsets.Groups[g0].Begin;
        if (held + n > kMostInSum) {
            flush();
            held = 0;
        }
        for (int g = 0; g < lines; ++g) {
            const uint8_t* at = base + g * rowBytes;
            AddGroups(totals[g], top, held == 0, offsets, g0, g1,
                      [at](int64_t w) HWY_ATTR { return LoadBytes(at + w); });
        }
        held += n;
    }
    if (held > 0)
        flush();
}

void PackItemBitsOn(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                    const BitRowShape& shape)
{
    const D8 d;
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(d));
    std::memset(row, 0, static_cast<size_t>(shape.Words) * sizeof(uint64_t));
    uint8_t* bytes = reinterpret_cast<uint8_t*>(row) + shape.Pad / 8;
    int64_t j = 0;
    for (; j + lanes <= columns; j += lanes)
        StoreBytesMask(d, ItemLanes(d, hn::LoadU(d, line + j), lo, span), bytes + j / 8);
    if (j < columns) {
        const size_t rest = static_cast<size_t>(columns - j);
        uint8_t gray[HWY_MAX_BYTES] = {}, bits[HWY_MAX_BYTES / 8 + 8] = {};
        std::memcpy(gray, line + j, rest);
        StoreBytesMask(d, hn::And(ItemLanes(d, hn::LoadU(d, gray), lo, span), hn::FirstN(d, rest)), bits);
        std::memcpy(bytes + j / 8, bits, (rest + 7) / 8);
    }
}

int64_t BlockColumnsOn() { return Block(); }

void CountOffsetsOn(uint32_t* counts, const uint64_t* row, int64_t x0, int64_t width, const BitOffsets& offsets,
                    bool subtract)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
    alignas(64) uint32_t sums[kMostBlockColumns];
    for (int64_t t0 = 0; t0 < width; t0 += Block()) {
        std::fill(sums, sums + Block(), 0u);
        AddOffsetSums(sums, bytes + (x0 + t0) / 8, offsets, false);
        for (int64_t t = 0; t < std::min(Block(), width - t0); ++t)
            counts[t0 + t] = subtract ? counts[t0 + t] - sums[t] : counts[t0 + t] + sums[t];
    }
}

void CountDeltaLinesOn(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0,
                       int64_t width, const BitOffsets& plus, const BitOffsets& minus)
{
    for (int g = 0; g < lines; ++g)
        for (int64_t t0 = 0; t0 < width; t0 += Block()) {
            const uint8_t* base = reinterpret_cast<const uint8_t*>(row + g * words) + (x0 + t0) / 8;
            alignas(64) uint32_t sums[kMostBlockColumns] = {};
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
                    ByteTotals(bits, top, j, static_cast<uint16_t>(minus.Size()), halves[0], halves[1]);
                    for (size_t q = 0; q < 2; ++q) {
                        const auto delta = hn::BitCast(hn::RebindToSigned<D16>(), halves[q]);
                        uint32_t* at = sums + (4 * j + 2 * q) * hn::Lanes(d32);
                        hn::StoreU(hn::BitCast(d32, WidenHalf(di32, delta, false)), d32, at);
                        hn::StoreU(hn::BitCast(d32, WidenHalf(di32, delta, true)), d32, at + hn::Lanes(d32));
                    }
                }
            } else {
                AddOffsetSums(sums, base, plus, false);
                AddOffsetSums(sums, base, minus, true);
            }
            for (int64_t t = 0; t < std::min(Block(), width - t0); ++t)
                delta[g][t0 + t] = sums[t];
        }
}

void CountOffsetGroupsLinesOn(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words, int64_t x0,
                              int64_t width, const GroupedBitOffsets& offsets, bool subtract)
{
    const int64_t block = Block() - 8;
    for (int64_t t0 = 0; t0 < width; t0 += block) {
        uint32_t* at[kMostLinesAtOnce];
        for (int g = 0; g < lines; ++g)
            at[g] = counts[g] + t0;
        CountGroupsLines(at, lines, reinterpret_cast<const uint8_t*>(row), words * 8, x0 + t0,
                         std::min(block, width - t0), offsets, subtract);
    }
}

// Item cells as bit rows, then tiles of kMostLinesAtOnce output lines: the
// missing cells of all their lines first, into counts by window column, then
// the run ends block by block, their running counts going straight into
// shares where the rule serves, else into the counts for the table.
bool BitDiskDensityOn(const DensityPlan& plan)
{
    constexpr int64_t kTileLines = kMostLinesAtOnce;
    const Raster& original = plan.Original;
    Raster& result = plan.Result;
    const Disk& disk = *plan.Circle;
    const int32_t lines = original.Lines();
    const int64_t columns = original.Columns();
    const int64_t h = disk.Radius;
    const int64_t first = h, last = lines - h;
    const int64_t interior = last - first;
    const int64_t block = Block(), holeBlock = block - 8;
    const uint8_t lo = plan.Lo, span = plan.Span;

    // Offsets are read from blocks starting up to h + 63 columns left of column
    // 0, one column further left for the leaving cells.
    const BitRowShape shape(columns, 2 * h + 1);
    const int64_t rowBytes = shape.Words * 8;
    const int64_t x1 = shape.Pad + columns - h;    // bit of the first column past the interior
    const int64_t x0 = (shape.Pad - h) / 64 * 64;  // first block: its columns' windows are empty
    const int64_t blocks = (x1 - x0 + block - 1) / block;
    BitOffsets entering, leaving;
    GroupedBitOffsets holes;
    try {
        std::vector<std::pair<int64_t, int64_t>> missing;
        for (size_t k = 0; k < disk.Runs.size(); ++k) {
            // Runs only one missing cell apart count as one run and holes.
            DiskRun run = disk.Runs[k];
            for (; k + 1 < disk.Runs.size() && disk.Runs[k + 1].Line == run.Line &&
                   disk.Runs[k + 1].Left == run.Right + 2;
                 ++k) {
                missing.emplace_back(run.Line, run.Right + 1);
                run.Right = disk.Runs[k + 1].Right;
            }
            entering.Add(run.Line, run.Right, shape);
            leaving.Add(run.Line, run.Left - 1, shape);
        }
        // Measured: bands of 128 lines keep the rows a band reads in the
        // first-level cache.
        holes.Build(missing, shape, 128);
    } catch (const std::bad_alloc&) {
        return plan.OutOfMemory();
    }

    // Holes are counted by blocks from the interior's first column (rounded
    // down to a word), into the same counts.
    const int64_t holesFrom = (shape.Pad + h) / 64 * 64;
    const int64_t holeBlocks = (x1 - holesFrom + holeBlock - 1) / holeBlock;
    const int64_t lineCounts = std::max(blocks * block, holesFrom - x0 + holeBlocks * holeBlock);
    const bool anyHoles = holes.Size() > 0;
    const bool oneTree = OneTree(entering, leaving);
    // Run ends, running counts and shares in one pass where the rule serves.
    const bool fused = plan.Rule.Usable && oneTree;
    // Every running count (the holes counted in) below 2^16: 16-bit lanes.
    const bool narrow = oneTree && DiskPixelCount(disk) + holes.Size() < 65536;
    const bool throughMemory = !fused || anyHoles;

    const int64_t tiles = (interior + kTileLines - 1) / kTileLines;
    const int workers = WorkerCount(plan.Options, tiles);
    const LargeArray<uint64_t> bits(static_cast<size_t>(lines * shape.Words));
    if (!bits)
        return plan.OutOfMemory();
    // Per worker, where counts go through memory: line g's window column t at
    // g x lineCounts + t, window column t being image column t + x0 - Pad.
    std::vector<std::unique_ptr<uint32_t[]>> counts(static_cast<size_t>(workers));
    for (auto& c : counts) {
        if (throughMemory)
            c.reset(new (std::nothrow) uint32_t[static_cast<size_t>(kTileLines * lineCounts)]);
        if (throughMemory && !c)
            return plan.OutOfMemory();
    }
    const LineLanes lanes = narrow ? LanesFromPlanes<true> : LanesFromPlanes<false>;
    const ShareLanes<D32> shareLanes(D32(), plan.Rule, plan.Centered, lo, span);

    WorkControl control(plan.Options, interior);
    ForEachImageLine(control, plan, workers, [&](int64_t m) HWY_ATTR {
        PackItemBitsOn(bits.get() + m * shape.Words, original[static_cast<int32_t>(m)], columns, lo, span, shape);
    });

    ClearBorderLines(result, h);
    control.RunParallel(workers, tiles, [&](int worker, int64_t c) HWY_ATTR {
        const int64_t i0 = first + c * kTileLines;
        const int64_t n = std::min(last, i0 + kTileLines) - i0;
        uint32_t* tileCounts = counts[static_cast<size_t>(worker)].get();
        const uint8_t* rows = reinterpret_cast<const uint8_t*>(bits.get() + i0 * shape.Words);
        if (throughMemory)
            std::memset(tileCounts, 0, static_cast<size_t>(n * lineCounts) * sizeof(uint32_t));
        // The holes of all the tile's lines at once, taken off: each band of
        // the disk's lines is read for all of them in turn.
        for (int64_t k = 0; anyHoles && k < holeBlocks; ++k) {
            if (control.Stopped())
                return;
            const int64_t x = holesFrom + k * holeBlock;
            uint32_t* windows[kTileLines];
            for (int64_t g = 0; g < n; ++g)
                windows[g] = tileCounts + g * lineCounts + (x - x0);
            CountGroupsLines(windows, static_cast<int>(n), rows, rowBytes, x, holeBlock, holes, true);
        }
        LineState state[kTileLines];
        for (int64_t g = 0; g < n; ++g) {
            const int32_t i = static_cast<int32_t>(i0 + g);
            ClearBorderColumns(result[i], columns, h);
            state[g].Out = result[i];
            state[g].Centre = original[i];
            state[g].Counts = throughMemory ? tileCounts + g * lineCounts : nullptr;
        }
        for (int64_t k = 0; k < blocks; ++k) {
            if (control.Stopped())
                return;
            const int64_t x = x0 + k * block;
            const BlockPlace place{x - shape.Pad, h, columns - h, x0 - shape.Pad};
            for (int64_t g = 0; g < n; ++g)
                DeltaBlock(rows + g * rowBytes + x / 8, entering, leaving, lanes, state[g], place,
                           fused ? &shareLanes : nullptr);
        }
        for (int64_t g = 0; !fused && g < n; ++g) {
            const int32_t i = static_cast<int32_t>(i0 + g);
            Emit(result[i] + h, state[g].Counts + (shape.Pad + h - x0), original[i] + h, plan.Rule, plan.Table.data(),
                 columns - 2 * h, plan.Centered, lo, span);
        }
        control.Add(n);
    });
    return control.Finish(plan.Why);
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
    Words = (Pad + columns + reach + kMostBlockColumns + 64 + 63) / 64 + 1;
}

void BitOffsets::Add(int64_t dy, int64_t dx, const BitRowShape& shape)
{
    Packed.push_back(dy * shape.Words * 64 + dx);
}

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
        const bool newBand = k == 0 || items[k].band != items[k - 1].band || inBand == kMostInSum;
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

namespace densimap {
HWY_EXPORT(PackItemBitsOn);
HWY_EXPORT(BlockColumnsOn);
HWY_EXPORT(CountOffsetsOn);
HWY_EXPORT(CountDeltaLinesOn);
HWY_EXPORT(CountOffsetGroupsLinesOn);
HWY_EXPORT(BitDiskDensityOn);
}  // namespace densimap

void PackItemBits(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                  const BitRowShape& shape)
{
    using namespace densimap;
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(PackItemBitsOn)(row, line, columns, lo, span, shape);
}

int64_t BitBlockColumns()
{
    using namespace densimap;
    ApplyIsaCap();
    return HWY_DYNAMIC_DISPATCH(BlockColumnsOn)();
}

void CountOffsets(uint32_t* counts, const uint64_t* row, int64_t x0, int64_t width, const BitOffsets& offsets,
                  bool subtract)
{
    using namespace densimap;
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(CountOffsetsOn)(counts, row, x0, width, offsets, subtract);
}

void CountDeltaLines(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0,
                     int64_t width, const BitOffsets& plus, const BitOffsets& minus)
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
    HWY_DYNAMIC_DISPATCH(CountOffsetGroupsLinesOn)(counts, lines, row, words, x0, width, offsets,
                                                              subtract);
}

bool BitDiskDensity(const DensityPlan& plan)
{
    using namespace densimap;
    ApplyIsaCap();
    return HWY_DYNAMIC_DISPATCH(BitDiskDensityOn)(plan);
}

#endif  // HWY_ONCE

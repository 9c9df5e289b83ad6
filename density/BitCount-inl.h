// The counting of item bits at lists of offsets (density/BitCount.h), as
// vector code for one instruction set (Google Highway): the bit-sliced trees
// of offsets, their planes turned into counts, and the packing of item bits.
// Included by BitCount.cpp and by the engine (BitDiskEngine.cpp), which counts
// with them inside its passes, once per target, inside none of their
// namespaces; what it defines is local to the file including it.

#if defined(DENSIMAP_BIT_COUNT_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DENSIMAP_BIT_COUNT_INL_H_
#undef DENSIMAP_BIT_COUNT_INL_H_
#else
#define DENSIMAP_BIT_COUNT_INL_H_
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "density/BitCount.h"
#include "density/ShareLanes-inl.h"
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

}  // namespace
}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // DENSIMAP_BIT_COUNT_INL_H_

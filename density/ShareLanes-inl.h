// Vector helpers of every engine, written once for every instruction set
// (Google Highway): running sums along a line, the item test and the scaled
// shares computed by their rule (see ShareRule). Included by each engine file
// once per target, inside none of its namespaces.

#if defined(DENSIMAP_SHARE_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DENSIMAP_SHARE_LANES_INL_H_
#undef DENSIMAP_SHARE_LANES_INL_H_
#else
#define DENSIMAP_SHARE_LANES_INL_H_
#endif

#include <cstring>
#include <type_traits>

#include "density/ScaledShare.h"
#include "hwy/highway.h"
#if HWY_ARCH_X86_64
#include <emmintrin.h>
#endif

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Highway's baseline (EMU128) holds vectors as arrays of lanes: moves of lanes
// across a vector, comparisons into masks and tests of masks then go a lane
// at a time through memory, several times slower than the rest. On x86-64 the
// baseline has SSE2 for them, and the helpers below use it there.
#undef DENSIMAP_SSE2_LANES
#if HWY_TARGET == HWY_EMU128 && HWY_ARCH_X86_64
#define DENSIMAP_SSE2_LANES 1
template <class V>
HWY_INLINE __m128i ToSse2(V v)
{
    static_assert(sizeof(v.raw) == 16);
    __m128i x;
    std::memcpy(&x, v.raw, 16);
    return x;
}
template <class D>
HWY_INLINE hn::VFromD<D> FromSse2(D, __m128i x)
{
    hn::VFromD<D> v;
    std::memcpy(v.raw, &x, 16);
    return v;
}
#else
#define DENSIMAP_SSE2_LANES 0
#endif

// Lanes where a < b (floats), as a mask of d's lanes (32 bits).
template <class D32, class VF>
HWY_INLINE auto LessLanes(D32 d, VF a, VF b)
{
#if DENSIMAP_SSE2_LANES
    __m128 x, y;
    std::memcpy(&x, a.raw, 16);
    std::memcpy(&y, b.raw, 16);
    return hn::MaskFromVec(FromSse2(d, _mm_castps_si128(_mm_cmplt_ps(x, y))));
#else
    return hn::RebindMask(d, hn::Lt(a, b));
#endif
}

// True when no lane of the mask is set.
template <class D, class M>
HWY_INLINE bool NoLane(D d, M mask)
{
#if DENSIMAP_SSE2_LANES
    return _mm_movemask_epi8(ToSse2(hn::VecFromMask(d, mask))) == 0;
#else
    return hn::AllFalse(d, mask);
#endif
}

// The lower or upper half of v's lanes, each widened to twice its bits (by
// its sign for signed lanes).
template <class DW, class V>
HWY_INLINE hn::VFromD<DW> WidenHalf(DW dw, V v, bool upper)
{
#if DENSIMAP_SSE2_LANES
    using T = hn::TFromV<V>;
    const __m128i x = ToSse2(v), zero = _mm_setzero_si128();
    if constexpr (sizeof(T) == 1) {
        return FromSse2(dw, upper ? _mm_unpackhi_epi8(x, zero) : _mm_unpacklo_epi8(x, zero));
    } else if constexpr (std::is_signed_v<T>) {
        const __m128i twice = upper ? _mm_unpackhi_epi16(x, x) : _mm_unpacklo_epi16(x, x);
        return FromSse2(dw, _mm_srai_epi32(twice, 16));
    } else {
        return FromSse2(dw, upper ? _mm_unpackhi_epi16(x, zero) : _mm_unpacklo_epi16(x, zero));
    }
#else
    const hn::Half<hn::DFromV<V>> dh;
    return upper ? hn::PromoteTo(dw, hn::UpperHalf(dh, v)) : hn::PromoteTo(dw, hn::LowerHalf(dh, v));
#endif
}

// Lanes(dw) values of type T from p, widened as by WidenHalf.
template <class DW, class T>
HWY_INLINE hn::VFromD<DW> LoadWide(DW dw, const T* p)
{
#if DENSIMAP_SSE2_LANES
    using TW = hn::TFromD<DW>;
    constexpr size_t kBytes = hn::MaxLanes(DW()) * sizeof(T);
    __m128i x;
    if constexpr (kBytes == 8) {
        x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
        static_assert(kBytes == 4);
        int32_t word;
        std::memcpy(&word, p, 4);
        x = _mm_cvtsi32_si128(word);
    }
    const __m128i zero = _mm_setzero_si128();
    if constexpr (sizeof(T) == 1)
        x = _mm_unpacklo_epi8(x, zero);
    if constexpr (sizeof(TW) == 4 && std::is_signed_v<T>)
        x = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    else if constexpr (sizeof(TW) == 4)
        x = _mm_unpacklo_epi16(x, zero);
    return FromSse2(dw, x);
#else
    return hn::PromoteTo(dw, hn::LoadU(hn::Rebind<T, DW>(), p));
#endif
}

// Every 32-bit lane, below 256, as a byte.
template <class D32>
HWY_INLINE hn::VFromD<hn::Rebind<uint8_t, D32>> NarrowToBytes(D32, hn::VFromD<D32> v)
{
#if DENSIMAP_SSE2_LANES
    // The lanes are below 256, so the saturating packs keep them.
    const __m128i halves = _mm_packs_epi32(ToSse2(v), ToSse2(v));
    return FromSse2(hn::Rebind<uint8_t, D32>(), _mm_packus_epi16(halves, halves));
#else
    return hn::U8FromU32(v);
#endif
}

// Byte lanes of 0 or -1 from the bits at `bits` (bit i: lane i).
template <class D8>
HWY_INLINE hn::VFromD<D8> MaskBytes(D8 d8, const uint8_t* bits)
{
#if DENSIMAP_SSE2_LANES
    __m128i x = _mm_cvtsi32_si128(bits[0] | bits[1] << 8);
    x = _mm_unpacklo_epi8(x, x);
    x = _mm_unpacklo_epi16(x, x);
    x = _mm_unpacklo_epi32(x, x);  // byte b of the bits in lanes 8b .. 8b + 7
    const __m128i weights = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    return FromSse2(d8, _mm_cmpeq_epi8(_mm_and_si128(x, weights), weights));
#else
    return hn::VecFromMask(d8, hn::LoadMaskBits(d8, bits));
#endif
}

// The bits of the mask lanes (bit i: lane i), Lanes(d8) / 8 bytes.
template <class D8, class M>
HWY_INLINE void StoreBytesMask(D8 d8, M mask, uint8_t* bits)
{
#if DENSIMAP_SSE2_LANES
    const int word = _mm_movemask_epi8(ToSse2(hn::VecFromMask(d8, mask)));
    bits[0] = static_cast<uint8_t>(word);
    bits[1] = static_cast<uint8_t>(word >> 8);
#else
    hn::StoreMaskBits(d8, mask, bits);
#endif
}

// Lanes of one 128-bit block: Highway's lane shifts and broadcasts work
// within blocks.
template <class D>
constexpr size_t BlockLanes(D d)
{
    return HWY_MIN(16 / sizeof(hn::TFromD<D>), hn::MaxLanes(d));
}

// v with its 128-bit blocks moved up by `blocks`, zeros coming in.
template <class D>
HWY_INLINE hn::VFromD<D> BlocksUp(D d, hn::VFromD<D> v, size_t blocks)
{
    const hn::Repartition<uint32_t, D> du;
    const hn::RebindToSigned<decltype(du)> di;
    const auto from = hn::Sub(hn::Iota(di, 0), hn::Set(di, static_cast<int32_t>(4 * blocks)));
    const auto lanes = hn::TableLookupLanes(hn::BitCast(du, v), hn::IndicesFromVec(du, hn::Max(from, hn::Zero(di))));
    return hn::BitCast(d, hn::IfThenZeroElse(hn::RebindMask(du, hn::Lt(from, hn::Zero(di))), lanes));
}

// Lane i becomes the sum of lanes 0..i (wrapping): in-block shifted additions,
// then each block gets the totals of the blocks below it.
template <class D>
HWY_INLINE hn::VFromD<D> LaneSums(D d, hn::VFromD<D> v)
{
#if DENSIMAP_SSE2_LANES
    __m128i x = ToSse2(v);
    if constexpr (sizeof(hn::TFromD<D>) == 2) {
        x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        return FromSse2(d, _mm_add_epi16(x, _mm_slli_si128(x, 8)));
    } else {
        x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
        return FromSse2(d, _mm_add_epi32(x, _mm_slli_si128(x, 8)));
    }
#else
    constexpr size_t kBlock = BlockLanes(D());
    if constexpr (kBlock >= 2)
        v = hn::Add(v, hn::ShiftLeftLanes<1>(d, v));
    if constexpr (kBlock >= 4)
        v = hn::Add(v, hn::ShiftLeftLanes<2>(d, v));
    if constexpr (kBlock >= 8)
        v = hn::Add(v, hn::ShiftLeftLanes<4>(d, v));
    if constexpr (hn::MaxLanes(D()) > kBlock) {
        const size_t blocks = hn::Lanes(d) / kBlock;
        if (blocks > 1) {
            auto below = BlocksUp(d, hn::Broadcast<kBlock - 1>(v), 1);
            for (size_t k = 1; k < blocks - 1; k *= 2)
                below = hn::Add(below, BlocksUp(d, below, k));
            v = hn::Add(v, below);
        }
    }
    return v;
#endif
}

// Every lane set to the last lane of v.
template <class D>
HWY_INLINE hn::VFromD<D> BroadcastLast(D d, hn::VFromD<D> v)
{
#if DENSIMAP_SSE2_LANES
    __m128i x = ToSse2(v);
    if constexpr (sizeof(hn::TFromD<D>) == 2)
        x = _mm_shufflehi_epi16(x, 0xFF);
    return FromSse2(d, _mm_shuffle_epi32(x, 0xFF));
#else
    constexpr size_t kBlock = BlockLanes(D());
    if constexpr (hn::MaxLanes(D()) > kBlock) {
        if (hn::Lanes(d) > kBlock) {
            // The last 32-bit lane; 16-bit lanes first fill their block with its last.
            const hn::Repartition<uint32_t, D> du;
            const hn::RebindToSigned<decltype(du)> di;
            const auto top = hn::Set(di, static_cast<int32_t>(hn::Lanes(du) - 1));
            const auto source = sizeof(hn::TFromD<D>) == 4 ? v : hn::Broadcast<kBlock - 1>(v);
            return hn::BitCast(d, hn::TableLookupLanes(hn::BitCast(du, source), hn::IndicesFromVec(du, top)));
        }
    }
    return hn::Broadcast<kBlock - 1>(v);
#endif
}

// The running sums of v's lanes after `carry` (every lane the sum before v),
// which moves on by v's total. The vector's own total is taken before the
// carry goes in, so that the carry chain is one addition per vector.
template <class D>
HWY_INLINE hn::VFromD<D> RunningSums(D d, hn::VFromD<D> v, hn::VFromD<D>& carry)
{
    v = LaneSums(d, v);
    const auto total = BroadcastLast(d, v);
    const auto sums = hn::Add(v, carry);
    carry = hn::Add(carry, total);
    return sums;
}

// Lanes whose gray value is an item: uint8(g - lo) <= span, in any lane width.
template <class D>
HWY_INLINE auto ItemLanes(D d, hn::VFromD<D> gray, uint8_t lo, uint8_t span)
{
    using T = hn::TFromD<D>;
    const auto x = hn::Sub(gray, hn::Set(d, static_cast<T>(lo)));
    if constexpr (sizeof(T) == 1) {
        return hn::Eq(hn::Min(x, hn::Set(d, static_cast<T>(span))), x);
    } else {
        // Below 256 both ways, so a signed comparison serves.
        const hn::RebindToSigned<D> di;
        using TI = hn::TFromD<decltype(di)>;
        const auto byte = hn::BitCast(di, hn::And(x, hn::Set(d, T{0xFF})));
        return hn::RebindMask(d, hn::Lt(byte, hn::Set(di, static_cast<TI>(span + 1))));
    }
}

// What turns counts into the bytes of their shares, in lanes of 32 bits:
// the rule's constants and the centre test. Its choices are flags, not
// template parameters: a well-predicted branch per vector costs little, and
// every engine's lane code is compiled once instead of eight times.
template <class D32>
struct ShareLanes {
    using DF = hn::Repartition<float, D32>;
    using D8 = hn::Repartition<uint8_t, D32>;
    hn::VFromD<DF> slope, biasLessHalf, exactBelow;
    hn::VFromD<D32> total, scale;
    hn::VFromD<D8> loweredLow, loweredHigh, bits;
    const uint8_t* loweredBits;
    bool checked, lowered, centered;
    uint8_t lo, span;

    ShareLanes(D32 d, const ShareRule& rule, bool centre, uint8_t itemLo, uint8_t itemSpan)
        : loweredBits(rule.Lowered), checked(rule.Checked), lowered(false), centered(centre), lo(itemLo), span(itemSpan)
    {
        const DF df;
        const D8 d8;
        alignas(16) static constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0};
        slope = hn::Set(df, rule.Slope);
        biasLessHalf = hn::Set(df, kShareBias - 0.5f);
        exactBelow = hn::Set(df, 2 * kShareBias - 0.5f);
        total = hn::Set(d, rule.Total);
        scale = hn::Set(d, static_cast<uint32_t>(rule.Scale));
        loweredLow = hn::LoadDup128(d8, rule.Lowered);
        loweredHigh = hn::LoadDup128(d8, rule.Lowered + 16);
        bits = hn::LoadDup128(d8, kBits);
        for (uint8_t b : rule.Lowered)
            lowered |= b != 0;
    }
};

// Lanes whose whole quotient v (0..255) has the value v - 1: bit v of the
// rule's Lowered, looked up 16 bytes at a time.
template <class D32>
HWY_INLINE auto LoweredLanes(D32 d, hn::VFromD<D32> v, const ShareLanes<D32>& r)
{
#if DENSIMAP_SSE2_LANES
    // SSE2 has no byte shuffle: four table reads.
    alignas(16) uint32_t k[4], down[4];
    hn::Store(v, d, k);
    for (int i = 0; i < 4; ++i)
        down[i] = 0u - ((r.loweredBits[k[i] >> 3] >> (k[i] & 7)) & 1u);
    return hn::MaskFromVec(hn::Load(d, down));
#else
    const hn::Repartition<uint8_t, D32> d8;
    // Byte indices in the low byte of each lane, 0x80 (no byte) in the others.
    const auto others = hn::Set(d, 0x80808000u);
    const auto j = hn::ShiftRight<3>(v);  // 0..31
    const auto sixteen = hn::Set(d, 16u);
    const auto low = hn::Or(j, hn::ShiftLeft<3>(hn::And(j, sixteen)));                        // 0x80 up when j >= 16
    const auto high = hn::Or(hn::Xor(j, sixteen), hn::ShiftLeft<3>(hn::AndNot(j, sixteen)));  // 0x80 up when j < 16
    const auto byte = hn::Or(hn::TableLookupBytesOr0(r.loweredLow, hn::BitCast(d8, hn::Or(low, others))),
                             hn::TableLookupBytesOr0(r.loweredHigh, hn::BitCast(d8, hn::Or(high, others))));
    const auto bit = hn::TableLookupBytesOr0(r.bits, hn::BitCast(d8, hn::Or(hn::And(v, hn::Set(d, 7u)), others)));
    return hn::TestBit(hn::BitCast(d, byte), hn::BitCast(d, bit));
#endif
}

// The shares of the counts c (below 2^23). The estimate of n S / t lies
// above it by more than its error and less than kShareBias + error (see
// ShareRule), so where its fraction is at least 2 kShareBias, its trunc is
// the value and n S / t is not whole. Where it is smaller: for t <=
// kShareExactTotal, n S / t is whole with value trunc, unless lowered; for
// larger t (checked), rare but for the counts 0 and t, the 32-bit remainder
// n S - k t settles it. lowered: some whole quotients k have the value k - 1.
template <class D32>
HWY_INLINE hn::VFromD<D32> Shares(D32 d, hn::VFromD<D32> c, const ShareLanes<D32>& r)
{
    const hn::RebindToSigned<D32> di;
    const hn::Repartition<float, D32> df;
    const auto one = hn::Set(d, 1u);
    // e is the estimate less 1/2. With or without a fused multiply-add it stays
    // within 2^-15 of n S / t + kShareBias - 1/2: the slope's rounding and at
    // most two more.
    const auto e = hn::MulAdd(hn::ConvertTo(df, hn::BitCast(di, c)), r.slope, r.biasLessHalf);
    // k = the whole number nearest to e, as the low bits of 1.5 x 2^23 + k
    // (plain float additions, cheap on every instruction set): trunc of the
    // estimate, unless the estimate is whole, which it never is for t <=
    // kShareExactTotal; for larger t the remainder test below settles either
    // answer, and a k one below a whole estimate has the fraction 1, which
    // needs no test.
    const auto shifted = hn::Add(e, hn::Set(df, 12582912.0f));
    auto v = hn::Sub(hn::BitCast(d, shifted), hn::Set(d, 0x4B400000u));
    if (!r.checked && !r.lowered)
        return v;
    // The estimate's fraction, less 1/2, against 2 kShareBias less 1/2.
    const auto k = hn::Sub(shifted, hn::Set(df, 12582912.0f));
    auto whole = LessLanes(d, hn::Sub(e, k), r.exactBelow);
    if (NoLane(d, whole))
        return v;
    if (r.checked) {
        // Counts 0 and t are 0 and S, as k has them.
        whole = hn::And(whole, hn::And(hn::Ne(c, hn::Zero(d)), hn::Ne(c, r.total)));
        if (NoLane(d, whole))
            return v;
        // Here n S / t lies in [k - 1, k + 1).
        auto rest = hn::BitCast(di, hn::Sub(hn::Mul(c, r.scale), hn::Mul(v, r.total)));
        const auto below = hn::And(whole, hn::RebindMask(d, hn::Lt(rest, hn::Zero(di))));
        v = hn::Sub(v, hn::IfThenElseZero(below, one));
        rest = hn::Add(rest, hn::BitCast(di, hn::IfThenElseZero(below, r.total)));
        whole = hn::And(whole, hn::RebindMask(d, hn::Eq(rest, hn::Zero(di))));
        if (!r.lowered || NoLane(d, whole))
            return v;
    }
    return hn::Sub(v, hn::IfThenElseZero(hn::And(whole, LoweredLanes(d, v, r)), one));
}

// The share lanes of counts c as bytes, the count taken as 0 where the
// centre (one byte per lane) is no item pixel when centered.
template <class D32>
HWY_INLINE hn::VFromD<hn::Rebind<uint8_t, D32>> ShareBytes(D32 d, hn::VFromD<D32> c, const uint8_t* centre,
                                                           const ShareLanes<D32>& r)
{
    if (r.centered)
        c = hn::IfThenElseZero(ItemLanes(d, LoadWide(d, centre), r.lo, r.span), c);
    return NarrowToBytes(d, Shares(d, c, r));
}

// Runs body(count + k, centre + k, out + k) for k = 0, N, 2N, ... below n,
// where N is `lanes` (centre may be null); the last, partial step runs on
// copies padded with zeros, so that nothing outside the arrays is read or
// written.
template <class Count, class Body>
HWY_INLINE void ForLaneSteps(size_t lanes, int64_t n, const Count* count, const uint8_t* centre, uint8_t* out,
                             const Body& body)
{
    int64_t k = 0;
    for (; k + static_cast<int64_t>(lanes) <= n; k += static_cast<int64_t>(lanes))
        body(count + k, centre ? centre + k : nullptr, out + k);
    if (k < n) {
        const size_t rest = static_cast<size_t>(n - k);
        Count counts[HWY_MAX_BYTES] = {};
        uint8_t centres[HWY_MAX_BYTES] = {}, outs[HWY_MAX_BYTES];
        std::memcpy(counts, count + k, rest * sizeof(Count));
        if (centre)
            std::memcpy(centres, centre + k, rest);
        body(counts, centres, outs);
        std::memcpy(out + k, outs, rest);
    }
}

// out[k] = the share of count[k], for k < n, by the rule (EmitShares).
template <class Count>
HWY_NOINLINE void EmitSharesLanes(uint8_t* out, const Count* count, const uint8_t* centre, const ShareRule& rule,
                                  int64_t n, bool centered, uint8_t lo, uint8_t span)
{
    const hn::ScalableTag<uint32_t> d;
    const ShareLanes<hn::ScalableTag<uint32_t>> r(d, rule, centered, lo, span);
    const hn::Rebind<uint8_t, decltype(d)> d8;
    ForLaneSteps(hn::Lanes(d), n, count, centered ? centre : nullptr, out,
                 [&](const Count* c, const uint8_t* g, uint8_t* o) HWY_ATTR {
                     hn::VFromD<decltype(d)> counts;
                     if constexpr (sizeof(Count) == 4)
                         counts = hn::LoadU(d, c);
                     else
                         counts = LoadWide(d, c);
                     hn::StoreU(ShareBytes(d, counts, g, r), d8, o);
                 });
}

// out[k] = table[count[k]], the count taken as 0 where the centre is no item
// when `centered`: for totals no rule serves, and for the tests.
template <class Count>
inline void EmitTable(uint8_t* out, const Count* count, const uint8_t* centre, const uint8_t* table, int64_t n,
                      bool centered, uint8_t lo, uint8_t span)
{
    if (centered)
        for (int64_t k = 0; k < n; ++k)
            out[k] = static_cast<uint8_t>(centre[k] - lo) <= span ? table[count[k]] : table[0];
    else
        for (int64_t k = 0; k < n; ++k)
            out[k] = table[count[k]];
}

// The shares of counts from memory, by the rule where it is usable.
template <class Count>
inline void Emit(uint8_t* out, const Count* count, const uint8_t* centre, const ShareRule& rule, const uint8_t* table,
                 int64_t n, bool centered, uint8_t lo, uint8_t span)
{
    if (rule.Usable)
        EmitSharesLanes(out, count, centre, rule, n, centered, lo, span);
    else
        EmitTable(out, count, centre, table, n, centered, lo, span);
}

}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // DENSIMAP_SHARE_LANES_INL_H_

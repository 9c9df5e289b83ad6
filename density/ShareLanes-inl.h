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

#include "density/ScaledShare.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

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
}

// Every lane set to the last lane of v.
template <class D>
HWY_INLINE hn::VFromD<D> BroadcastLast(D d, hn::VFromD<D> v)
{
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
    auto x = hn::Sub(gray, hn::Set(d, static_cast<T>(lo)));
    if constexpr (sizeof(T) > 1)
        x = hn::And(x, hn::Set(d, T{0xFF}));
    return hn::Eq(hn::Min(x, hn::Set(d, static_cast<T>(span))), x);
}

// The constants of a rule, in lanes of 32 bits.
template <class D32>
struct RuleLanes {
    using DF = hn::Repartition<float, D32>;
    using D8 = hn::Repartition<uint8_t, D32>;
    hn::VFromD<DF> slope, bias, exactBelow;
    hn::VFromD<D32> total, scale;
    hn::VFromD<D8> loweredLow, loweredHigh, bits;

    RuleLanes(D32 d, const ShareRule& rule)
    {
        const DF df;
        const D8 d8;
        alignas(16) static constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0};
        slope = hn::Set(df, rule.Slope);
        bias = hn::Set(df, kShareBias);
        exactBelow = hn::Set(df, 2 * kShareBias);
        total = hn::Set(d, rule.Total);
        scale = hn::Set(d, static_cast<uint32_t>(rule.Scale));
        loweredLow = hn::LoadDup128(d8, rule.Lowered);
        loweredHigh = hn::LoadDup128(d8, rule.Lowered + 16);
        bits = hn::LoadDup128(d8, kBits);
    }
};

// Lanes whose whole quotient v (0..255) has the value v - 1: bit v of the
// rule's Lowered, looked up 16 bytes at a time.
template <class D32>
HWY_INLINE auto LoweredLanes(D32 d, hn::VFromD<D32> v, const RuleLanes<D32>& r)
{
    const hn::Repartition<uint8_t, D32> d8;
    // Byte indices in the low byte of each lane, 0x80 (no byte) in the others.
    const auto others = hn::Set(d, 0x80808000u);
    const auto j = hn::ShiftRight<3>(v);  // 0..31
    const auto sixteen = hn::Set(d, 16u);
    const auto low = hn::Or(j, hn::ShiftLeft<3>(hn::And(j, sixteen)));          // 0x80 up when j >= 16
    const auto high = hn::Or(hn::Xor(j, sixteen), hn::ShiftLeft<3>(hn::AndNot(j, sixteen)));  // 0x80 up when j < 16
    const auto byte = hn::Or(hn::TableLookupBytesOr0(r.loweredLow, hn::BitCast(d8, hn::Or(low, others))),
                             hn::TableLookupBytesOr0(r.loweredHigh, hn::BitCast(d8, hn::Or(high, others))));
    const auto bit = hn::TableLookupBytesOr0(r.bits, hn::BitCast(d8, hn::Or(hn::And(v, hn::Set(d, 7u)), others)));
    return hn::TestBit(hn::BitCast(d, byte), hn::BitCast(d, bit));
}

// The shares of the counts c (below 2^23). The estimate e of n S / t lies
// above it by more than its error and less than kShareBias + error (see
// ShareRule), so where the fraction of e is at least 2 kShareBias, trunc(e) is
// the value and n S / t is not whole. Where it is smaller: for t <=
// kShareExactTotal, n S / t is whole with value trunc(e), unless lowered; for
// larger t (checked), rare but for the counts 0 and t, the 32-bit remainder
// n S - k t settles it. lowered: some whole quotients k have the value k - 1.
template <bool checked, bool lowered, class D32>
HWY_INLINE hn::VFromD<D32> Shares(D32 d, hn::VFromD<D32> c, const RuleLanes<D32>& r)
{
    const hn::RebindToSigned<D32> di;
    const hn::Repartition<float, D32> df;
    const auto one = hn::Set(d, 1u);
    // With or without a fused multiply-add the estimate stays within 2^-15 of
    // n S / t + kShareBias: the slope's rounding and at most two more.
    const auto e = hn::MulAdd(hn::ConvertTo(df, hn::BitCast(di, c)), r.slope, r.bias);
    // trunc(e) as a float, then its bits: 2^23 + k holds k in its low bits,
    // exactly for 0 <= k < 2^23 (cheaper than a checked conversion).
    const auto k = hn::Trunc(e);
    auto v = hn::Sub(hn::BitCast(d, hn::Add(k, hn::Set(df, 8388608.0f))), hn::Set(d, 0x4B000000u));
    if constexpr (!checked && !lowered)
        return v;
    auto whole = hn::RebindMask(d, hn::Lt(hn::Sub(e, k), r.exactBelow));
    if constexpr (checked) {
        // Counts 0 and t are 0 and S, as trunc(e) has them.
        if (hn::AllFalse(d, whole))
            return v;
        whole = hn::And(whole, hn::And(hn::Ne(c, hn::Zero(d)), hn::Ne(c, r.total)));
        if (hn::AllFalse(d, whole))
            return v;
        // Here n S / t lies in [trunc(e) - 1, trunc(e) + 1).
        auto rest = hn::BitCast(di, hn::Sub(hn::Mul(c, r.scale), hn::Mul(v, r.total)));
        const auto below = hn::And(whole, hn::RebindMask(d, hn::Lt(rest, hn::Zero(di))));
        v = hn::Sub(v, hn::IfThenElseZero(below, one));
        rest = hn::Add(rest, hn::BitCast(di, hn::IfThenElseZero(below, r.total)));
        whole = hn::And(whole, hn::RebindMask(d, hn::Eq(rest, hn::Zero(di))));
        if constexpr (!lowered)
            return v;
    }
    if (hn::AllFalse(d, whole))
        return v;
    return hn::Sub(v, hn::IfThenElseZero(hn::And(whole, LoweredLanes(d, v, r)), one));
}

// Calls f.template operator()<checked, lowered>() for the rule.
template <class F>
HWY_INLINE auto ByRule(const ShareRule& rule, F&& f)
{
    bool lowered = false;
    for (uint8_t b : rule.Lowered)
        lowered |= b != 0;
    if (rule.Checked)
        return lowered ? f.template operator()<true, true>() : f.template operator()<true, false>();
    return lowered ? f.template operator()<false, true>() : f.template operator()<false, false>();
}

// The share lanes of counts c as bytes, with the count taken as 0 where the
// centre (one byte per lane) is no item pixel when `centered`.
template <bool centered, bool checked, bool lowered, class D32>
HWY_INLINE hn::VFromD<hn::Rebind<uint8_t, D32>> ShareBytes(D32 d, hn::VFromD<D32> c, const uint8_t* centre,
                                                          const RuleLanes<D32>& r, uint8_t lo, uint8_t span)
{
    const hn::Rebind<uint8_t, D32> d8;
    if constexpr (centered)
        c = hn::IfThenElseZero(ItemLanes(d, hn::PromoteTo(d, hn::LoadU(d8, centre)), lo, span), c);
    return hn::U8FromU32(Shares<checked, lowered>(d, c, r));
}

// Runs body(k, count, centre, out) for k = 0, N, 2N, ... below n, where N is
// `lanes`, with pointers at element k of the arrays; the last, partial step
// runs on copies padded with zeros, so that nothing outside the arrays is read
// or written.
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
template <bool centered, bool checked, bool lowered, class Count>
HWY_NOINLINE void EmitSharesBody(uint8_t* out, const Count* count, const uint8_t* centre, const ShareRule& rule,
                                 int64_t n, uint8_t lo, uint8_t span)
{
    const hn::ScalableTag<uint32_t> d;
    const RuleLanes<hn::ScalableTag<uint32_t>> r(d, rule);
    const hn::Rebind<Count, decltype(d)> dc;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    ForLaneSteps(hn::Lanes(d), n, count, centered ? centre : nullptr, out,
                 [&](const Count* c, const uint8_t* g, uint8_t* o) HWY_ATTR {
                     hn::VFromD<decltype(d)> counts;
                     if constexpr (sizeof(Count) == 4)
                         counts = hn::LoadU(d, c);
                     else
                         counts = hn::PromoteTo(d, hn::LoadU(dc, c));
                     hn::StoreU(ShareBytes<centered, checked, lowered>(d, counts, g, r, lo, span), d8, o);
                 });
}

template <class Count>
HWY_INLINE void EmitSharesLanes(uint8_t* out, const Count* count, const uint8_t* centre, const ShareRule& rule,
                                int64_t n, bool centered, uint8_t lo, uint8_t span)
{
    ByRule(rule, [&]<bool checked, bool lowered>() HWY_ATTR {
        if (centered)
            EmitSharesBody<true, checked, lowered>(out, count, centre, rule, n, lo, span);
        else
            EmitSharesBody<false, checked, lowered>(out, count, centre, rule, n, lo, span);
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
inline void Emit(uint8_t* out, const Count* count, const uint8_t* centre, const ShareRule& rule,
                 const uint8_t* table, int64_t n, bool centered, uint8_t lo, uint8_t span)
{
    if (rule.Usable)
        EmitSharesLanes(out, count, centre, rule, n, centered, lo, span);
    else
        EmitTable(out, count, centre, table, n, centered, lo, span);
}

}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // DENSIMAP_SHARE_LANES_INL_H_

// The rule of windows holding NoData in vector lanes (compiled once per
// instruction set): the quotient n S / t in float, whose trunc is the whole
// quotient k or one above it (both operands are exact in float and the
// division is correctly rounded, so it never falls below k), corrected by
// the product k t; where n S = k t exactly, the share is k - 1 for the
// whole quotients whose q = k / S rounds down. Every step is branch-free, so
// that frequent whole quotients (small windows) cost nothing more.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "density/NoDataShares.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <cstring>

#include "density/Isa.h"
#include "density/NoDataShares.h"
#include "density/ScaledShare.h"
#include "density/ShareLanes-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace {

using D32 = hn::ScalableTag<uint32_t>;

// The lowered whole quotients as a share rule's, for LoweredLanes.
ShareRule LoweredRule(const NoDataShareRule& rule)
{
    ShareRule r;
    r.Scale = rule.Scale;
    std::memcpy(r.Lowered, rule.Lowered, sizeof r.Lowered);
    return r;
}

}  // namespace

void NoDataMasksOn(const uint8_t* HWY_RESTRICT in, uint8_t* HWY_RESTRICT items, uint8_t* HWY_RESTRICT valid,
                   int64_t count, const NoDataShareRule& rule)
{
#if HWY_TARGET == HWY_EMU128
    // The baseline's lanes go one at a time through memory: a plain loop,
    // which the compiler vectorises with SSE2, is several times faster.
    const uint8_t always = !rule.HasNoData, any = rule.AnyItem, noData = rule.NoData, lo = rule.Lo, span = rule.Span;
    for (int64_t k = 0; k < count; ++k) {
        const uint8_t v = in[k];
        const uint8_t ok = always | (v != noData);
        valid[k] = ok;
        items[k] = ok & any & (static_cast<uint8_t>(v - lo) <= span);
    }
#else
    const hn::ScalableTag<uint8_t> d;
    const auto one = hn::Set(d, uint8_t{1});
    const auto noData = hn::Set(d, rule.NoData);
    const auto lanes = static_cast<int64_t>(hn::Lanes(d));
    auto masks = [&](hn::VFromD<decltype(d)> v, uint8_t* itemsAt, uint8_t* validAt) HWY_ATTR {
        const auto ok = rule.HasNoData ? hn::IfThenZeroElse(hn::Eq(v, noData), one) : one;
        const auto item = rule.AnyItem ? hn::IfThenElseZero(ItemLanes(d, v, rule.Lo, rule.Span), ok) : hn::Zero(d);
        hn::StoreU(ok, d, validAt);
        hn::StoreU(item, d, itemsAt);
    };
    int64_t k = 0;
    for (; k + lanes <= count; k += lanes)
        masks(hn::LoadU(d, in + k), items + k, valid + k);
    if (k < count) {
        const auto rest = static_cast<size_t>(count - k);
        uint8_t cells[HWY_MAX_BYTES] = {}, itemsRest[HWY_MAX_BYTES], validRest[HWY_MAX_BYTES];
        std::memcpy(cells, in + k, rest);
        masks(hn::LoadU(d, cells), itemsRest, validRest);
        std::memcpy(items + k, itemsRest, rest);
        std::memcpy(valid + k, validRest, rest);
    }
#endif
}

void NoDataSharesOn(uint8_t* out, const uint32_t* n, const uint32_t* t, const uint8_t* centre, int64_t count,
                    const NoDataShareRule& rule)
{
    if (rule.Cells * rule.Scale >= (int64_t{1} << 24)) {
        for (int64_t k = 0; k < count; ++k) {
            const uint8_t v = centre[k];
            if (t[k] < rule.LeastValid || (rule.HasNoData && v == rule.NoData))
                out[k] = rule.OutputNoData;
            else if (rule.Centered && !(rule.AnyItem && static_cast<uint8_t>(v - rule.Lo) <= rule.Span))
                out[k] = 0;
            else
                out[k] = NoDataShare(n[k], t[k], rule);
        }
        return;
    }
    const D32 d;
    const hn::RebindToSigned<D32> di;
    const hn::Repartition<float, D32> df;
    const hn::Rebind<uint8_t, D32> d8;
    const ShareRule lowered = LoweredRule(rule);
    const ShareLanes<D32> lanes(d, lowered, false, rule.Lo, rule.Span);
    const auto scale = hn::Set(d, static_cast<uint32_t>(rule.Scale));
    const auto one = hn::Set(d, 1u);
    const auto least = hn::Set(d, rule.LeastValid);
    const auto noData = hn::Set(d, static_cast<uint32_t>(rule.NoData));
    const auto outputNoData = hn::Set(d, static_cast<uint32_t>(rule.OutputNoData));
    const size_t step = hn::Lanes(d);
    auto body = [&](const uint32_t* nk, const uint32_t* tk, const uint8_t* ck, uint8_t* ok) HWY_ATTR {
        const auto items = hn::LoadU(d, nk);
        const auto valid = hn::LoadU(d, tk);
        const auto gray = LoadWide(d, ck);
        const auto product = hn::Mul(items, scale);
        const auto quotient = hn::Div(hn::ConvertTo(df, hn::BitCast(di, product)),
                                      hn::ConvertTo(df, hn::BitCast(di, hn::Max(valid, one))));
        auto whole = hn::BitCast(d, hn::ConvertTo(di, quotient));
        auto back = hn::Mul(whole, valid);
        const auto above = hn::Gt(back, product);
        whole = hn::Sub(whole, hn::IfThenElseZero(above, one));
        back = hn::Sub(back, hn::IfThenElseZero(above, valid));
        const auto exact = hn::Eq(back, product);
        auto v = hn::Sub(whole, hn::IfThenElseZero(hn::And(exact, LoweredLanes(d, whole, lanes)), one));
        if (rule.Centered) {
            const auto item = ItemLanes(d, gray, rule.Lo, rule.Span);
            v = rule.AnyItem ? hn::IfThenElseZero(item, v) : hn::Zero(d);
        }
        auto none = hn::Lt(valid, least);
        if (rule.HasNoData)
            none = hn::Or(none, hn::Eq(gray, noData));
        hn::StoreU(NarrowToBytes(d, hn::IfThenElse(none, outputNoData, v)), d8, ok);
    };
    int64_t k = 0;
    for (; k + static_cast<int64_t>(step) <= count; k += static_cast<int64_t>(step))
        body(n + k, t + k, centre + k, out + k);
    if (k < count) {
        // The last part vector from copies: lanes past the end hold no window.
        const auto rest = static_cast<size_t>(count - k);
        uint32_t nr[HWY_MAX_BYTES / 4] = {}, tr[HWY_MAX_BYTES / 4] = {};
        uint8_t cr[HWY_MAX_BYTES] = {}, outs[HWY_MAX_BYTES];
        std::memcpy(nr, n + k, rest * 4);
        std::memcpy(tr, t + k, rest * 4);
        std::memcpy(cr, centre + k, rest);
        body(nr, tr, cr, outs);
        std::memcpy(out + k, outs, rest);
    }
}

}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace densimap {
HWY_EXPORT(NoDataSharesOn);
HWY_EXPORT(NoDataMasksOn);
}  // namespace densimap

void SetLowered(NoDataShareRule& rule)
{
    std::memset(rule.Lowered, 0, sizeof rule.Lowered);
    for (int32_t k = 1; k <= rule.Scale; ++k)
        if (ScaledShare(k, rule.Scale, rule.Scale) < k)
            rule.Lowered[k / 8] = static_cast<uint8_t>(rule.Lowered[k / 8] | (1 << (k % 8)));
}

uint8_t NoDataShare(uint32_t n, uint32_t t, const NoDataShareRule& rule)
{
    const uint64_t product = uint64_t{n} * static_cast<uint64_t>(rule.Scale);
    const uint64_t k = product / t;
    const bool lowered = (rule.Lowered[k / 8] >> (k % 8)) & 1;
    return static_cast<uint8_t>(k - (k * t == product && lowered));
}

void NoDataMasks(const uint8_t* in, uint8_t* items, uint8_t* valid, int64_t count, const NoDataShareRule& rule)
{
    using namespace densimap;
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(NoDataMasksOn)(in, items, valid, count, rule);
}

void NoDataShares(uint8_t* out, const uint32_t* n, const uint32_t* t, const uint8_t* centre, int64_t count,
                  const NoDataShareRule& rule)
{
    using namespace densimap;
    ApplyIsaCap();
    HWY_DYNAMIC_DISPATCH(NoDataSharesOn)(out, n, t, centre, count, rule);
}
#endif  // HWY_ONCE

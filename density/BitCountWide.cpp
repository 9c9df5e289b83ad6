// CountOffsets for processors with AVX-512 and its VBMI2 funnel shifts; this
// file alone is compiled for them (see density/CMakeLists.txt).

#include <algorithm>
#include <cstring>

#include "density/BitCount.h"
#include "density/SharesWide.h"

namespace {

#include "density/BitCountImpl.h"

struct WideWords {
    typedef __m512i T;
    static T Zero() { return _mm512_setzero_si512(); }
    static T Load(const uint64_t* words, uint64_t shift)
    {
        const T low = _mm512_loadu_si512(words);
        const T high = _mm512_loadu_si512(words + 1);
        return _mm512_shrdv_epi64(low, high, _mm512_set1_epi64(static_cast<long long>(shift)));
    }
    static T LoadBytes(const uint8_t* bytes) { return _mm512_loadu_si512(bytes); }
    static T ShiftDown(T v, int shift)
    {
        const T high = _mm512_maskz_alignr_epi64(0xFF, _mm512_setzero_si512(), v, 1);
        return _mm512_shrdv_epi64(v, high, _mm512_set1_epi64(shift));
    }
    static T Xor3(T a, T b, T c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
    static T Major(T a, T b, T c) { return _mm512_ternarylogic_epi64(a, b, c, 0xE8); }
    static T And(T a, T b) { return _mm512_and_si512(a, b); }
    static T Xor(T a, T b) { return _mm512_xor_si512(a, b); }
    // sums[t] = the sum over p < pn of bit t of plus[p] times 2^p, less the same
    // of minus, modulo 2^16: 32 pixels at once in 16-bit lanes, each plane
    // adding (or taking off) its weight where its bits are set.
    static void PlaneSums(uint16_t* sums, const T* plus, int pn, const T* minus, int mn)
    {
        alignas(64) uint32_t pbits[16][16], mbits[16][16];
        for (int p = 0; p < pn; ++p)
            _mm512_store_si512(pbits[p], plus[p]);
        for (int p = 0; p < mn; ++p)
            _mm512_store_si512(mbits[p], minus[p]);
        for (int g = 0; g < 16; ++g) {
            __m512i sum = _mm512_setzero_si512();
            for (int p = 0; p < pn; ++p)
                sum = _mm512_mask_add_epi16(sum, _cvtu32_mask32(pbits[p][g]), sum,
                                            _mm512_set1_epi16(static_cast<short>(1 << p)));
            for (int p = 0; p < mn; ++p)
                sum = _mm512_mask_sub_epi16(sum, _cvtu32_mask32(mbits[p][g]), sum,
                                            _mm512_set1_epi16(static_cast<short>(1 << p)));
            _mm512_store_si512(sums + 32 * g, sum);
        }
    }
    static void AddPlanes(uint32_t* counts, const T* planes, int n, bool subtract, int width = kOffsetBlock)
    {
        alignas(64) uint16_t sums[512];
        PlaneSums(sums, planes, n, nullptr, 0);
        if (subtract)
            for (int t = 0; t < width; ++t)
                counts[t] -= sums[t];
        else
            for (int t = 0; t < width; ++t)
                counts[t] += sums[t];
    }
    static void StoreDifference(uint32_t* delta, const T* plus, int pn, const T* minus, int mn)
    {
        alignas(64) uint16_t sums[512];
        PlaneSums(sums, plus, pn, minus, mn);
        for (int t = 0; t < kOffsetBlock; ++t)
            delta[t] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(sums[t])));
    }
};

// Along one line of a block: the delta, planes[0..top - 1] less `less`, its
// running sum from line.Carry, plus line.Extra, as shares into the columns
// [from, to) of line.Out, the block's lane t being image column col0 + t.
// narrow: every count is below 2^16, so the running sums go in 16-bit lanes,
// 32 at a time.
template <bool checked, bool lowered, bool centered, bool narrow>
void PlanesToShares(const __m512i* planes, int top, int less, ShareLine& line, int64_t col0, int64_t from,
                    int64_t to, const shares_wide::Rule& r, uint8_t lo, uint8_t span)
{
    alignas(64) uint32_t bits[16][16];
    for (int p = 0; p < top; ++p)
        _mm512_store_si512(bits[p], planes[p]);
    const __m512i start = _mm512_set1_epi16(static_cast<short>(-less));
    __m512i carries = narrow ? _mm512_set1_epi16(static_cast<short>(line.Carry))
                             : _mm512_set1_epi32(static_cast<int>(line.Carry));
    for (int g = 0; g < 16; ++g) {
        // 32 lanes of the delta in 16 bits, each plane adding its weight where
        // its bits are set.
        __m512i sum = start;
        for (int p = 0; p < top; ++p)
            sum = _mm512_mask_add_epi16(sum, _cvtu32_mask32(bits[p][g]), sum,
                                        _mm512_set1_epi16(static_cast<short>(1 << p)));
        // narrow: the running counts in 16 bits; else the delta, summed in 32.
        const __m512i halves = narrow ? shares_wide::RunningSums<16>(sum, carries) : sum;
        for (int half = 0; half < 2; ++half) {
            const __m256i part = half ? _mm512_extracti64x4_epi64(halves, 1) : _mm512_castsi512_si256(halves);
            __m512i count = narrow ? _mm512_cvtepu16_epi32(part)
                                   : shares_wide::RunningSums<32>(_mm512_cvtepi16_epi32(part), carries);
            const int64_t t = 32 * g + 16 * half, c = col0 + t;
            if (c + 16 <= from || c >= to)
                continue;
            __mmask16 lanes = 0xFFFF;
            if (c < from)
                lanes = static_cast<__mmask16>(lanes << (from - c));
            if (c + 16 > to)
                lanes = static_cast<__mmask16>(lanes & ((1u << (to - c)) - 1));
            if (line.Extra)
                count = _mm512_add_epi32(count, _mm512_maskz_loadu_epi32(lanes, line.Extra + t));
            if constexpr (centered)
                count = _mm512_maskz_mov_epi32(shares_wide::Items(line.Centre + c, lanes, lo, span), count);
            _mm512_mask_cvtepi32_storeu_epi8(line.Out + c, lanes, shares_wide::Shares<checked, lowered>(count, r));
        }
    }
    const int carry = _mm_cvtsi128_si32(_mm512_castsi512_si128(carries));
    line.Carry = narrow ? static_cast<uint16_t>(carry) : static_cast<uint32_t>(carry);
}

// The planes of one line's delta to its shares: PlanesToShares for one rule.
struct PlaneShares {
    void (*Emit)(const __m512i*, int, int, ShareLine&, int64_t, int64_t, int64_t, const shares_wide::Rule&,
                 uint8_t, uint8_t);
    const shares_wide::Rule& Rule;
    int64_t Col0, From, To;
    uint8_t Lo, Span;
    void operator()(const __m512i* planes, int top, int less, ShareLine& line) const
    {
        Emit(planes, top, less, line, Col0, From, To, Rule, Lo, Span);
    }
};

// CountDeltaLinesWith, each line's delta going to `shares`. The cells leaving
// are summed complemented into the same sums as the ones entering:
// plus + (minus.Size() - minus), one sum to turn into lanes instead of two.
// One body for every rule: the sums are the bulk of the code.
void DeltaShares(ShareLine* lines, int n, const uint64_t* row, int64_t stride, int64_t x0, const BitOffsets& plus,
                 const BitOffsets& minus, const PlaneShares& shares)
{
    using V = WideWords;
    using P = Pair<V>;
    const int top = PlanesFor(plus.Size() + minus.Size());
    const int less = static_cast<int>(minus.Size());
    const int64_t* pk = plus.Packed.data();
    const int64_t* mk = minus.Packed.data();
    const uint64_t* base = row + x0 / 64;
    auto complement = [](__m512i v) DENSIMAP_INLINE_LAMBDA { return _mm512_ternarylogic_epi64(v, v, v, 0x55); };
    for (int g = 0; g + 1 < n; g += 2) {
        const uint64_t* at = base + g * stride;
        auto in = [at, stride](int64_t packed) DENSIMAP_INLINE_LAMBDA {
            const uint64_t* w = at + (packed >> 6);
            const uint64_t shift = static_cast<uint64_t>(packed & 63);
            return P::T{V::Load(w, shift), V::Load(w + stride, shift)};
        };
        auto out = [&in, complement](int64_t packed) DENSIMAP_INLINE_LAMBDA {
            const P::T v = in(packed);
            return P::T{complement(v.a), complement(v.b)};
        };
        P::T tree[6], s[16];
        StartSums<P>(tree, s, top);
        AddOffsetRange<P>(tree, s, top, in, pk, pk + plus.Size());
        AddOffsetRange<P>(tree, s, top, out, mk, mk + minus.Size());
        FinishSums<P>(tree, s, top);
        __m512i a[16], b[16];
        for (int k = 0; k < top; ++k) {
            a[k] = s[k].a;
            b[k] = s[k].b;
        }
        shares(a, top, less, lines[g]);
        shares(b, top, less, lines[g + 1]);
    }
    if (n % 2) {
        const Loader<V> in(base + (n - 1) * stride);
        auto out = [&in, complement](int64_t packed) DENSIMAP_INLINE_LAMBDA { return complement(in(packed)); };
        __m512i tree[6], s[16];
        StartSums<V>(tree, s, top);
        AddOffsetRange<V>(tree, s, top, in, pk, pk + plus.Size());
        AddOffsetRange<V>(tree, s, top, out, mk, mk + minus.Size());
        FinishSums<V>(tree, s, top);
        shares(s, top, less, lines[n - 1]);
    }
}

}  // namespace

void CountDeltaSharesLinesWide(ShareLine* lines, int n, const uint64_t* row, int64_t words, int64_t x0,
                               const BitOffsets& plus, const BitOffsets& minus, int64_t col0, int64_t from, int64_t to,
                               const ShareRule& rule, bool centered, uint8_t lo, uint8_t span)
{
    const bool narrow = rule.Total < 65536;
    auto pick = [&]<bool checked, bool lowered>() {
        if (centered)
            return narrow ? PlanesToShares<checked, lowered, true, true> : PlanesToShares<checked, lowered, true, false>;
        return narrow ? PlanesToShares<checked, lowered, false, true> : PlanesToShares<checked, lowered, false, false>;
    };
    const shares_wide::Rule r(rule);
    const PlaneShares shares{shares_wide::ByRule(rule, pick), r, col0, from, to, lo, span};
    DeltaShares(lines, n, row, words, x0, plus, minus, shares);
}

void CountOffsetsWide(uint32_t* counts, const uint64_t* row, int64_t x0, const BitOffsets& offsets, bool subtract)
{
    CountOffsetsWith<WideWords>(counts, row, x0, offsets, subtract);
}

void CountDeltaWide(uint32_t* delta, const uint64_t* row, int64_t x0, const BitOffsets& plus,
                    const BitOffsets& minus)
{
    CountDeltaWith<WideWords>(delta, row, x0, plus, minus);
}

void CountOffsetGroupsLinesWide(uint32_t* const* counts, int lines, const uint64_t* row, int64_t words, int64_t x0,
                                const GroupedBitOffsets& offsets, bool subtract)
{
    CountGroupsLinesWith<WideWords>(counts, lines, row, words, x0, offsets, subtract);
}

void CountDeltaLinesWide(uint32_t* const* delta, int lines, const uint64_t* row, int64_t words, int64_t x0,
                         const BitOffsets& plus, const BitOffsets& minus)
{
    CountDeltaLinesWith<WideWords>(delta, lines, row, words, x0, plus, minus);
}

void PackItemBitsWide(uint64_t* row, const uint8_t* line, int64_t columns, uint8_t lo, uint8_t span,
                      const BitRowShape& shape)
{
    // 64 columns a compare: the item test's mask is the row's word.
    const __m512i low = _mm512_set1_epi8(static_cast<char>(lo));
    const __m512i most = _mm512_set1_epi8(static_cast<char>(span));
    const int64_t first = shape.Pad / 64, words = (columns + 63) / 64;
    for (int64_t w = 0; w < first; ++w)
        row[w] = 0;
    for (int64_t w = 0; w < words; ++w) {
        const int64_t n = std::min<int64_t>(64, columns - 64 * w);
        const __mmask64 take = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(take, line + 64 * w);
        row[first + w] = _cvtmask64_u64(_mm512_mask_cmple_epu8_mask(take, _mm512_sub_epi8(v, low), most));
    }
    for (int64_t w = first + words; w < shape.Words; ++w)
        row[w] = 0;
}

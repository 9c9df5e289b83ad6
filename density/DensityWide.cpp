// The density's per-pixel steps in 16 vector lanes: scaled shares computed by
// their rule (see ShareRule) and the window counts of square windows along a
// line. This file alone is compiled for AVX-512 (see density/CMakeLists.txt);
// its functions are called only where the processor has it.
#include <immintrin.h>

#include "density/ScaledShare.h"

namespace {

// The constants of a rule, in vectors.
struct Rule {
    __m512 slope, bias, exactBelow;
    __m512i lowered, total, scale;
    explicit Rule(const ShareRule& rule)
        : slope(_mm512_set1_ps(rule.Slope)),
          bias(_mm512_set1_ps(kShareBias)),
          exactBelow(_mm512_set1_ps(2 * kShareBias)),
          lowered(_mm512_loadu_si512(rule.Lowered)),
          total(_mm512_set1_epi32(static_cast<int>(rule.Total))),
          scale(_mm512_set1_epi32(rule.Scale))
    {
    }
};

// The shares of 16 counts. The estimate e of n S / t lies above it by more
// than its error and less than kShareBias + error (see ShareRule), so where
// the fraction of e is at least 2 kShareBias, trunc(e) is the value and n S / t
// is not whole. Where it is smaller: for t <= kShareExactTotal, n S / t is
// whole with value trunc(e), unless lowered; for larger t (checked), rare but
// for the counts 0 and t, the 32-bit remainder n S - k t settles it. lowered:
// some whole quotients k have the value k - 1.
template <bool checked, bool lowered>
inline __m512i Shares(__m512i c, const Rule& r)
{
    const __m512i one = _mm512_set1_epi32(1);
    const __m512 e = _mm512_fmadd_ps(_mm512_cvtepi32_ps(c), r.slope, r.bias);
    __m512i v = _mm512_cvttps_epi32(e);
    if constexpr (!checked && !lowered)
        return v;
    __mmask16 whole = _mm512_cmp_ps_mask(_mm512_sub_ps(e, _mm512_cvtepi32_ps(v)), r.exactBelow, _CMP_LT_OQ);
    if constexpr (checked) {
        // Counts 0 and t are 0 and S, as trunc(e) has them.
        if (!whole)
            return v;
        whole = _mm512_mask_cmpneq_epi32_mask(_mm512_mask_cmpneq_epi32_mask(whole, c, _mm512_setzero_si512()), c,
                                              r.total);
        if (!whole)
            return v;
        // Here n S / t lies in [trunc(e) - 1, trunc(e) + 1).
        const __m512i zero = _mm512_setzero_si512();
        __m512i rest = _mm512_sub_epi32(_mm512_mullo_epi32(c, r.scale), _mm512_mullo_epi32(v, r.total));
        const __mmask16 below = _mm512_mask_cmplt_epi32_mask(whole, rest, zero);
        v = _mm512_mask_sub_epi32(v, below, v, one);
        rest = _mm512_mask_add_epi32(rest, below, rest, r.total);
        whole = _mm512_mask_cmpeq_epi32_mask(whole, rest, zero);
        if constexpr (!lowered)
            return v;
    }
    const __m512i word = _mm512_permutexvar_epi32(_mm512_srli_epi32(v, 5), r.lowered);
    const __mmask16 down =
        _mm512_mask_test_epi32_mask(whole, _mm512_srlv_epi32(word, _mm512_and_si512(v, _mm512_set1_epi32(31))), one);
    return _mm512_mask_sub_epi32(v, down, v, one);
}

inline __mmask16 Lanes(int64_t left) { return left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1); }

// Lanes whose centre is an item: uint8(centre - lo) <= span.
inline __mmask16 Items(const uint8_t* centre, __mmask16 lanes, uint8_t lo, uint8_t span)
{
    const __m128i g = _mm_maskz_loadu_epi8(lanes, centre);
    return _mm_cmple_epu8_mask(_mm_sub_epi8(g, _mm_set1_epi8(static_cast<char>(lo))),
                               _mm_set1_epi8(static_cast<char>(span)));
}

inline __m512i Load(const uint32_t* count, __mmask16 lanes) { return _mm512_maskz_loadu_epi32(lanes, count); }
inline __m512i Load(const uint16_t* count, __mmask16 lanes)
{
    return _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(lanes, count));
}

template <bool centered, bool checked, bool lowered, class Count>
void EmitBody(uint8_t* __restrict out, const Count* __restrict count, const uint8_t* __restrict centre,
              const ShareRule& rule, int64_t n, uint8_t lo, uint8_t span)
{
    const Rule r(rule);
    for (int64_t k = 0; k < n; k += 16) {
        const __mmask16 lanes = Lanes(n - k);
        __m512i c = Load(count + k, lanes);
        if constexpr (centered)
            c = _mm512_maskz_mov_epi32(Items(centre + k, lanes, lo, span), c);
        _mm512_mask_cvtepi32_storeu_epi8(out + k, lanes, Shares<checked, lowered>(c, r));
    }
}

// Window counts of a piece of line, straight into shares: the count is the one
// before plus the column sum entering less the one leaving.
template <bool centered, bool checked, bool lowered, bool narrow>
uint32_t SquareBody(uint8_t* __restrict out, const uint16_t* __restrict entering,
                    const uint16_t* __restrict leaving, const uint8_t* __restrict centre, const ShareRule& rule,
                    int64_t n, uint32_t carry, uint8_t lo, uint8_t span)
{
    const Rule r(rule);
    const __m512i zero = _mm512_setzero_si512(), last = _mm512_set1_epi32(15);
    __m512i carries = _mm512_set1_epi32(static_cast<int>(carry));
    for (int64_t k = 0; k < n; k += 16) {
        const __mmask16 lanes = Lanes(n - k);
        const __m256i in = _mm256_maskz_loadu_epi16(lanes, entering + k);
        const __m256i off = _mm256_maskz_loadu_epi16(lanes, leaving + k);
        // narrow: the two column sums differ by less than 2^15.
        __m512i v = narrow ? _mm512_cvtepi16_epi32(_mm256_sub_epi16(in, off))
                           : _mm512_sub_epi32(_mm512_cvtepu16_epi32(in), _mm512_cvtepu16_epi32(off));
        // Running sum of the 16 lanes in four shifted additions; the carry
        // chain is one addition per vector, the total taken before the carry
        // goes in.
        v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 15));
        v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 14));
        v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 12));
        v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 8));
        __m512i c = _mm512_add_epi32(v, carries);
        carries = _mm512_add_epi32(carries, _mm512_permutexvar_epi32(last, v));
        if constexpr (centered)
            c = _mm512_maskz_mov_epi32(Items(centre + k, lanes, lo, span), c);
        _mm512_mask_cvtepi32_storeu_epi8(out + k, lanes, Shares<checked, lowered>(c, r));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(carries)));
}

bool HasLowered(const ShareRule& rule)
{
    for (uint32_t w : rule.Lowered)
        if (w)
            return true;
    return false;
}

// Calls f.template operator()<checked, lowered>() for the rule.
template <class F>
auto ByRule(const ShareRule& rule, F&& f)
{
    const bool lowered = HasLowered(rule);
    if (rule.Checked)
        return lowered ? f.template operator()<true, true>() : f.template operator()<true, false>();
    return lowered ? f.template operator()<false, true>() : f.template operator()<false, false>();
}

template <class Count>
void Emit(uint8_t* out, const Count* count, const uint8_t* centre, const ShareRule& rule, int64_t n, bool centered,
          uint8_t lo, uint8_t span)
{
    ByRule(rule, [&]<bool checked, bool lowered>() {
        if (centered)
            EmitBody<true, checked, lowered>(out, count, centre, rule, n, lo, span);
        else
            EmitBody<false, checked, lowered>(out, count, centre, rule, n, lo, span);
    });
}

}  // namespace

void EmitSharesWide(uint8_t* out, const uint32_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                    bool centered, uint8_t lo, uint8_t span)
{
    Emit(out, count, centre, rule, n, centered, lo, span);
}

void EmitSharesWide(uint8_t* out, const uint16_t* count, const uint8_t* centre, const ShareRule& rule, int64_t n,
                    bool centered, uint8_t lo, uint8_t span)
{
    Emit(out, count, centre, rule, n, centered, lo, span);
}

uint32_t SquareSharesWide(uint8_t* out, const uint16_t* sums, int64_t k0, int64_t n, int64_t width, uint32_t carry,
                          const uint8_t* centre, const ShareRule& rule, bool centered, uint8_t lo, uint8_t span)
{
    const uint16_t* entering = sums + k0 + width - 1;
    const uint16_t* leaving = sums + k0 - 1;
    const bool narrow = width < 32768;
    return ByRule(rule, [&]<bool checked, bool lowered>() {
        if (centered)
            return narrow ? SquareBody<true, checked, lowered, true>(out, entering, leaving, centre, rule, n, carry, lo, span)
                          : SquareBody<true, checked, lowered, false>(out, entering, leaving, centre, rule, n, carry, lo, span);
        return narrow ? SquareBody<false, checked, lowered, true>(out, entering, leaving, centre, rule, n, carry, lo, span)
                      : SquareBody<false, checked, lowered, false>(out, entering, leaving, centre, rule, n, carry, lo, span);
    });
}

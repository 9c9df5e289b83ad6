#pragma once
// Scaled shares of 16 counts at once by their rule (see ShareRule), and the
// running sums along a line that give the counts; only for the files compiled
// for AVX-512 with its BW and VL parts.

// GCC 12 warns of the "undefined" vectors inside its own AVX-512 headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "density/ScaledShare.h"

namespace shares_wide {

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

// Lane additions of `bits` (16 or 32) bits.
template <int bits>
inline __m512i Add(__m512i a, __m512i b)
{
    if constexpr (bits == 16)
        return _mm512_add_epi16(a, b);
    else
        return _mm512_add_epi32(a, b);
}

// The running sums of the lanes of v, of `bits` bits (16: modulo 2^16), after
// `carries` (every lane the count before the vector), which move on by the
// vector's total: shifted additions, the total taken before the carry goes
// in, so that the carry chain is one addition per vector.
template <int bits>
inline __m512i RunningSums(__m512i v, __m512i& carries)
{
    const __m512i zero = _mm512_setzero_si512();
    if constexpr (bits == 16) {
        // Each 16-bit lane plus the one before; the 32-bit steps then do the rest.
        const __m512i before = _mm512_set_epi16(30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                                13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0);
        v = Add<16>(v, _mm512_maskz_permutexvar_epi16(0xFFFFFFFE, before, v));
    }
    v = Add<bits>(v, _mm512_alignr_epi32(v, zero, 15));
    v = Add<bits>(v, _mm512_alignr_epi32(v, zero, 14));
    v = Add<bits>(v, _mm512_alignr_epi32(v, zero, 12));
    v = Add<bits>(v, _mm512_alignr_epi32(v, zero, 8));
    const __m512i last = bits == 16 ? _mm512_permutexvar_epi16(_mm512_set1_epi16(31), v)
                                    : _mm512_permutexvar_epi32(_mm512_set1_epi32(15), v);
    const __m512i counts = Add<bits>(v, carries);
    carries = Add<bits>(carries, last);
    return counts;
}

inline __mmask16 Lanes(int64_t left) { return left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1); }

// Lanes whose centre is an item: uint8(centre - lo) <= span.
inline __mmask16 Items(const uint8_t* centre, __mmask16 lanes, uint8_t lo, uint8_t span)
{
    const __m128i g = _mm_maskz_loadu_epi8(lanes, centre);
    return _mm_cmple_epu8_mask(_mm_sub_epi8(g, _mm_set1_epi8(static_cast<char>(lo))),
                               _mm_set1_epi8(static_cast<char>(span)));
}

inline bool HasLowered(const ShareRule& rule)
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

}  // namespace shares_wide

// Scaled shares computed in 16 vector lanes (see ShareRule); this file alone
// is compiled for AVX-512 (see density/CMakeLists.txt).
#include <immintrin.h>

#include "density/ScaledShare.h"

namespace {

inline __m512i Load(const uint32_t* count, __mmask16 lanes) { return _mm512_maskz_loadu_epi32(lanes, count); }
// Zero-extends the 16-bit counts, so 40000 stays 40000 rather than turning negative.
inline __m512i Load(const uint16_t* count, __mmask16 lanes)
{
    return _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(lanes, count));
}

// Works through n counts, 16 per step; n <= 0 writes nothing. The __restrict pointers require that
// out overlaps neither count nor centre. centre is read only when centered, so it may be null
// otherwise.
template <bool centered, bool checked, class Count>
void EmitBody(uint8_t* __restrict out, const Count* __restrict count, const uint8_t* __restrict centre,
              const ShareRule& rule, int64_t n, uint8_t lo, uint8_t span)
{
    // checked: the estimate lies below n S / t by less than 1, and the
    // remainder n S - k t in 32 bits settles k; otherwise it lies above by less
    // than 1 / (2t) and alone gives k, its fraction telling exact multiples.
    const __m512 slope = _mm512_set1_ps(rule.Slope);
    const __m512 bias = _mm512_set1_ps(checked ? -kShareBias : kShareBias);
    const __m512 exactBelow = _mm512_set1_ps(2 * kShareBias);
    const __m512i lowered = _mm512_loadu_si512(rule.Lowered);
    const __m512i one = _mm512_set1_epi32(1), low5 = _mm512_set1_epi32(31);
    const __m512i total = _mm512_set1_epi32(static_cast<int>(rule.Total));
    const __m512i scale = _mm512_set1_epi32(rule.Scale);
    const __m128i los = _mm_set1_epi8(static_cast<char>(lo)), spans = _mm_set1_epi8(static_cast<char>(span));
    for (int64_t k = 0; k < n; k += 16) {
        // The last step may be partial: 5 counts left give the mask 0x1F. Masked loads and the
        // masked store then touch nothing past n.
        const __mmask16 lanes = n - k >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - k)) - 1);
        __m512i c = Load(count + k, lanes);
        if constexpr (centered) {
            const __m128i g = _mm_maskz_loadu_epi8(lanes, centre + k);
            // The byte subtraction wraps, so a gray below lo becomes large and fails the unsigned
            // test: 5 - 10 is 251. Such lanes count as 0.
            c = _mm512_maskz_mov_epi32(_mm_cmple_epu8_mask(_mm_sub_epi8(g, los), spans), c);
        }
        const __m512 e = _mm512_fmadd_ps(_mm512_cvtepi32_ps(c), slope, bias);
        __m512i v;
        __mmask16 exact;
        if constexpr (checked) {
            v = _mm512_cvttps_epi32(_mm512_max_ps(e, _mm512_setzero_ps()));
            // Both products fit in 32 bits, as 2^22 x 255 is below 2^30. For n = t and S = 255, e
            // is just under 255, so v = 254 and rest = t; the step up gives v = 255 and rest = 0,
            // an exact quotient.
            __m512i rest = _mm512_sub_epi32(_mm512_mullo_epi32(c, scale), _mm512_mullo_epi32(v, total));
            const __mmask16 up = _mm512_cmpge_epi32_mask(rest, total);
            v = _mm512_mask_add_epi32(v, up, v, one);
            rest = _mm512_mask_sub_epi32(rest, up, rest, total);
            exact = _mm512_cmpeq_epi32_mask(rest, _mm512_setzero_si512());
        } else {
            v = _mm512_cvttps_epi32(e);
            // With S = 100 and t = 8, count 2 gives e = 25.00006, whose fraction is below 2^-13,
            // so exact; count 1 gives 12.50006, not exact.
            exact = _mm512_cmp_ps_mask(_mm512_sub_ps(e, _mm512_cvtepi32_ps(v)), exactBelow, _CMP_LT_OQ);
        }
        // Bit v of the table is bit v % 32 of 32-bit word v / 32: v = 77 reads bit 13 of word 2,
        // which is bit 5 of byte 9.
        const __m512i word = _mm512_permutexvar_epi32(_mm512_srli_epi32(v, 5), lowered);
        const __mmask16 down =
            _mm512_mask_test_epi32_mask(exact, _mm512_srlv_epi32(word, _mm512_and_si512(v, low5)), one);
        v = _mm512_mask_sub_epi32(v, down, v, one);
        _mm512_mask_cvtepi32_storeu_epi8(out + k, lanes, v);
    }
}

template <class Count>
void Emit(uint8_t* out, const Count* count, const uint8_t* centre, const ShareRule& rule, int64_t n, bool centered,
          uint8_t lo, uint8_t span)
{
    // Turning the flags into template arguments here keeps their branches out of the loop.
    // rule.Usable is not tested, so callers must do that first.
    if (rule.Checked) {
        if (centered)
            EmitBody<true, true>(out, count, centre, rule, n, lo, span);
        else
            EmitBody<false, true>(out, count, centre, rule, n, lo, span);
    } else if (centered) {
        EmitBody<true, false>(out, count, centre, rule, n, lo, span);
    } else {
        EmitBody<false, false>(out, count, centre, rule, n, lo, span);
    }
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

// The density's per-pixel steps in 16 vector lanes: scaled shares computed by
// their rule (see ShareRule) and the window counts of square windows along a
// line. This file alone is compiled for AVX-512 (see density/CMakeLists.txt);
// its functions are called only where the processor has it.
#include "density/SharesWide.h"

namespace {

using namespace shares_wide;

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
// before plus the column sum entering less the one leaving. A usable rule's
// total keeps the window at most 2048 columns wide, so two column sums differ
// by less than 2^15.
template <bool centered, bool checked, bool lowered>
uint32_t SquareBody(uint8_t* __restrict out, const uint16_t* __restrict entering,
                    const uint16_t* __restrict leaving, const uint8_t* __restrict centre, const ShareRule& rule,
                    int64_t n, uint32_t carry, uint8_t lo, uint8_t span)
{
    const Rule r(rule);
    __m512i carries = _mm512_set1_epi32(static_cast<int>(carry));
    for (int64_t k = 0; k < n; k += 16) {
        const __mmask16 lanes = Lanes(n - k);
        const __m256i in = _mm256_maskz_loadu_epi16(lanes, entering + k);
        const __m256i off = _mm256_maskz_loadu_epi16(lanes, leaving + k);
        __m512i c = RunningSums<32>(_mm512_cvtepi16_epi32(_mm256_sub_epi16(in, off)), carries);
        if constexpr (centered)
            c = _mm512_maskz_mov_epi32(Items(centre + k, lanes, lo, span), c);
        _mm512_mask_cvtepi32_storeu_epi8(out + k, lanes, Shares<checked, lowered>(c, r));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(carries)));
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
    static_assert(kShareMostTotal < int64_t{1} << 30);
    return ByRule(rule, [&]<bool checked, bool lowered>() {
        return centered ? SquareBody<true, checked, lowered>(out, entering, leaving, centre, rule, n, carry, lo, span)
                        : SquareBody<false, checked, lowered>(out, entering, leaving, centre, rule, n, carry, lo, span);
    });
}

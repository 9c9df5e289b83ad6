#pragma once
// The carry-save summation behind CountOffsets, written once over a vector
// type V (see BitCount.cpp and BitCountWide.cpp). Include it inside an
// unnamed namespace: each includer compiles it for its own instruction set.
//
// V provides: a type T of 512 bits; Load(words, shift), the 512 bits that start
// `shift` bits into words[0]; LoadBytes(bytes), 512 bits from bytes[0..63];
// ShiftDown(v, s), v moved down by s < 64 bits
// (the top s bits then undefined); Xor3 and Major of three vectors; And and Xor of
// two; AddPlanes(counts, planes, n, subtract), counts[t] += (or -=) the sum
// over p < n of bit t of planes[p] times 2^p; and StoreDifference(delta, p, pn,
// m, mn), delta[t] = the same sum of p less that of m, both below 2^15.

// The trees must be inlined whole, so that their sums stay in registers.
#define DENSIMAP_INLINE inline __attribute__((always_inline))
#define DENSIMAP_INLINE_LAMBDA __attribute__((always_inline))

template <class V, int L, class Input, class Offset>
DENSIMAP_INLINE typename V::T SumOffsets(typename V::T* s, const Input& in, const Offset*& k)
{
    // 2^(L + 1) inputs into the partial sums s[0..L]; returns the carry of
    // weight 2^(L + 1). Every step is a full adder of three vectors.
    typename V::T a, b;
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
        a = SumOffsets<V, L - 1>(s, in, k);
        b = SumOffsets<V, L - 1>(s, in, k);
    }
    const typename V::T carry = V::Major(s[L], a, b);
    s[L] = V::Xor3(s[L], a, b);
    return carry;
}

// Adds x of weight 2^from into the sums s[from..top - 1]; nothing carries out
// of s[top - 1] when the total stays below 2^top.
template <class V>
DENSIMAP_INLINE void RippleOffsets(typename V::T* s, typename V::T x, int from, int top)
{
    for (int p = from; p < top; ++p) {
        const typename V::T carry = V::And(s[p], x);
        s[p] = V::Xor(s[p], x);
        x = carry;
    }
}

// The same into the tree's own sums s[from..5], with fixed indices so that
// they stay in registers; returns the carry of weight 64.
template <class V, int from>
DENSIMAP_INLINE typename V::T RippleTree(typename V::T* s, typename V::T x)
{
    if constexpr (from < 6) {
        const typename V::T carry = V::And(s[from], x);
        s[from] = V::Xor(s[from], x);
        return RippleTree<V, from + 1>(s, carry);
    } else {
        return x;
    }
}

// Planes needed for counts up to n (n < 2^16).
inline int PlanesFor(int64_t n)
{
    int top = 1;
    while (top < 16 && n >> top)
        ++top;
    return top;
}

// Adds the offsets in [k, end) to bit-sliced sums held as tree[0..5] (weights
// 1..32) and s[6..top - 1] (the total staying below 2^top). Offsets go by
// trees of 64 whose sums of weight 1..32 stay in registers; only their
// carries of weight 64 ripple through the planes above, in memory.
template <class V, class Input, class Offset>
DENSIMAP_INLINE void AddOffsetRange(typename V::T* tree, typename V::T* s, int top, const Input& in, const Offset* k,
                                    const Offset* end)
{
    while (end - k >= 64)
        RippleOffsets<V>(s, SumOffsets<V, 5>(tree, in, k), 6, top);
    // The rest by smaller trees: 32, 16, ... 2 offsets, then a last single one.
    if (end - k >= 32)
        RippleOffsets<V>(s, RippleTree<V, 5>(tree, SumOffsets<V, 4>(tree, in, k)), 6, top);
    if (end - k >= 16)
        RippleOffsets<V>(s, RippleTree<V, 4>(tree, SumOffsets<V, 3>(tree, in, k)), 6, top);
    if (end - k >= 8)
        RippleOffsets<V>(s, RippleTree<V, 3>(tree, SumOffsets<V, 2>(tree, in, k)), 6, top);
    if (end - k >= 4)
        RippleOffsets<V>(s, RippleTree<V, 2>(tree, SumOffsets<V, 1>(tree, in, k)), 6, top);
    if (end - k >= 2)
        RippleOffsets<V>(s, RippleTree<V, 1>(tree, SumOffsets<V, 0>(tree, in, k)), 6, top);
    if (end - k == 1)
        RippleOffsets<V>(s, RippleTree<V, 0>(tree, in(*k)), 6, top);
}

template <class V>
DENSIMAP_INLINE void StartSums(typename V::T* tree, typename V::T* s, int top)
{
    for (int p = 0; p < 6; ++p)
        tree[p] = V::Zero();
    for (int p = 0; p < top; ++p)
        s[p] = V::Zero();
}

template <class V>
DENSIMAP_INLINE void FinishSums(const typename V::T* tree, typename V::T* s, int top)
{
    for (int p = 0; p < std::min(top, 6); ++p)
        s[p] = tree[p];
}

// s[0..top - 1] = the bit-sliced sums of the offsets in [k, end) from base
// (fewer than 2^top of them).
template <class V, class Input, class Offset>
DENSIMAP_INLINE void SumOffsetRange(typename V::T* s, int top, const Input& in, const Offset* k, const Offset* end)
{
    typename V::T tree[6];
    StartSums<V>(tree, s, top);
    AddOffsetRange<V>(tree, s, top, in, k, end);
    FinishSums<V>(tree, s, top);
}

// The 512 bits of a packed offset (word offset, shift) from base.
template <class V>
struct Loader {
    const uint64_t* base;
    explicit Loader(const uint64_t* b) : base(b) {}
    DENSIMAP_INLINE typename V::T operator()(int64_t packed) const
    {
        return V::Load(base + (packed >> 6), static_cast<uint64_t>(packed & 63));
    }
};

// Two lines at once: every operation of V on a pair of vectors, the second
// from the next row; each offset is read once for both.
template <class V>
struct Pair {
    struct T {
        typename V::T a, b;
    };
    DENSIMAP_INLINE static T Zero() { return {V::Zero(), V::Zero()}; }
    DENSIMAP_INLINE static T Xor3(T x, T y, T z) { return {V::Xor3(x.a, y.a, z.a), V::Xor3(x.b, y.b, z.b)}; }
    DENSIMAP_INLINE static T Major(T x, T y, T z) { return {V::Major(x.a, y.a, z.a), V::Major(x.b, y.b, z.b)}; }
    DENSIMAP_INLINE static T And(T x, T y) { return {V::And(x.a, y.a), V::And(x.b, y.b)}; }
    DENSIMAP_INLINE static T Xor(T x, T y) { return {V::Xor(x.a, y.a), V::Xor(x.b, y.b)}; }
    DENSIMAP_INLINE static T ShiftDown(T x, int shift) { return {V::ShiftDown(x.a, shift), V::ShiftDown(x.b, shift)}; }
};

template <class V>
inline void CountOffsetsWith(uint32_t* counts, const uint64_t* row, int64_t x0, const BitOffsets& offsets,
                             bool subtract)
{
    constexpr int64_t kMost = 65535;  // so that the sums fit 16 planes
    const int64_t* packed = offsets.Packed.data();
    for (int64_t begin = 0; begin < offsets.Size(); begin += kMost) {
        const int64_t n = std::min(kMost, offsets.Size() - begin);
        typename V::T s[16];
        const int top = PlanesFor(n);
        SumOffsetRange<V>(s, top, Loader<V>(row + x0 / 64), packed + begin, packed + begin + n);
        V::AddPlanes(counts, s, top, subtract);
    }
}

template <class V>
inline void CountDeltaWith(uint32_t* delta, const uint64_t* row, int64_t x0, const BitOffsets& plus,
                           const BitOffsets& minus)
{
    constexpr int64_t kMost = 32767;  // so that the difference fits 16 signed bits
    if (plus.Size() > kMost || minus.Size() > kMost) {
        for (int64_t t = 0; t < kOffsetBlock; ++t)
            delta[t] = 0;
        CountOffsetsWith<V>(delta, row, x0, plus, false);
        CountOffsetsWith<V>(delta, row, x0, minus, true);
        return;
    }
    typename V::T p[16], m[16];
    const int pn = PlanesFor(plus.Size()), mn = PlanesFor(minus.Size());
    SumOffsetRange<V>(p, pn, Loader<V>(row + x0 / 64), plus.Packed.data(), plus.Packed.data() + plus.Size());
    SumOffsetRange<V>(m, mn, Loader<V>(row + x0 / 64), minus.Packed.data(), minus.Packed.data() + minus.Size());
    V::StoreDifference(delta, p, pn, m, mn);
}

// CountDeltaWith for `lines` lines at once, by pairs: each offset is decoded
// once for two lines, and a row read for one line is read again for the next
// one at the next disk line, while still in the first-level cache.
template <class V>
inline void CountDeltaLinesWith(uint32_t* const* delta, int lines, const uint64_t* row, int64_t stride, int64_t x0,
                                const BitOffsets& plus, const BitOffsets& minus)
{
    constexpr int64_t kMost = 32767;
    if (plus.Size() > kMost || minus.Size() > kMost) {
        for (int g = 0; g < lines; ++g)
            CountDeltaWith<V>(delta[g], row + g * stride, x0, plus, minus);
        return;
    }
    using P = Pair<V>;
    const int pn = PlanesFor(plus.Size()), mn = PlanesFor(minus.Size());
    const uint64_t* base = row + x0 / 64;
    for (int g = 0; g + 1 < lines; g += 2) {
        const uint64_t* at = base + g * stride;
        auto in = [at, stride](int64_t packed) DENSIMAP_INLINE_LAMBDA {
            const uint64_t* w = at + (packed >> 6);
            const uint64_t shift = static_cast<uint64_t>(packed & 63);
            return typename P::T{V::Load(w, shift), V::Load(w + stride, shift)};
        };
        typename P::T p[16], m[16];
        SumOffsetRange<P>(p, pn, in, plus.Packed.data(), plus.Packed.data() + plus.Size());
        SumOffsetRange<P>(m, mn, in, minus.Packed.data(), minus.Packed.data() + minus.Size());
        typename V::T pa[16], pb[16], ma[16], mb[16];
        for (int k = 0; k < pn; ++k) {
            pa[k] = p[k].a;
            pb[k] = p[k].b;
        }
        for (int k = 0; k < mn; ++k) {
            ma[k] = m[k].a;
            mb[k] = m[k].b;
        }
        V::StoreDifference(delta[g], pa, pn, ma, mn);
        V::StoreDifference(delta[g + 1], pb, pn, mb, mn);
    }
    if (lines % 2)
        CountDeltaWith<V>(delta[lines - 1], row + (lines - 1) * stride, x0, plus, minus);
}

// Grouped offsets (GroupedBitOffsets): each group is summed from whole bytes,
// with no shift per offset, and only its sum is shifted, once per plane; the
// shifted sums of the groups are added bit-sliced into total[0..top - 1].
// Loads go through `load(bytes)`, giving one vector of Ops for each line.
template <class Ops, class Load>
DENSIMAP_INLINE void AddGroups(typename Ops::T* total, int top, bool first, const GroupedBitOffsets& offsets,
                               size_t g0, size_t g1, const Load& load)
{
    typename Ops::T part[16];
    const int32_t* words = offsets.Words.data();
    for (size_t k = g0; k < g1; ++k) {
        const GroupedBitOffsets::Group& g = offsets.Groups[k];
        const int partTop = PlanesFor(g.End - g.Begin);
        SumOffsetRange<Ops>(part, partTop, load, words + g.Begin, words + g.End);
        if (first && k == g0) {
            for (int p = 0; p < top; ++p)
                total[p] = p < partTop ? Ops::ShiftDown(part[p], g.Shift) : Ops::Zero();
            continue;
        }
        // total += part, plane by plane with a carry.
        typename Ops::T carry = Ops::Zero();
        for (int p = 0; p < top; ++p) {
            if (p < partTop) {
                const typename Ops::T addend = Ops::ShiftDown(part[p], g.Shift);
                const typename Ops::T sum = Ops::Xor3(total[p], addend, carry);
                carry = Ops::Major(total[p], addend, carry);
                total[p] = sum;
            } else {
                const typename Ops::T sum = Ops::Xor(total[p], carry);
                carry = Ops::And(total[p], carry);
                total[p] = sum;
            }
        }
    }
}

template <class V>
inline void CountGroupsLinesWith(uint32_t* const* counts, int lines, const uint64_t* row, int64_t stride,
                                 int64_t x0, const GroupedBitOffsets& offsets, bool subtract)
{
    constexpr int64_t kMost = 65535;  // so that the sums fit 16 planes
    using P = Pair<V>;
    const int top = PlanesFor(std::min(kMost, offsets.Size()));
    const int pairs = lines / 2;
    typename P::T pairTotals[kMostGroupLines / 2][16];
    typename V::T lastTotal[16];
    const uint8_t* base = reinterpret_cast<const uint8_t*>(row) + x0 / 8;
    const int64_t bytes = stride * 8;
    auto flush = [&] {
        for (int q = 0; q < pairs; ++q) {
            typename V::T a[16], b[16];
            for (int p = 0; p < top; ++p) {
                a[p] = pairTotals[q][p].a;
                b[p] = pairTotals[q][p].b;
            }
            V::AddPlanes(counts[2 * q], a, top, subtract, kGroupBlock);
            V::AddPlanes(counts[2 * q + 1], b, top, subtract, kGroupBlock);
        }
        if (lines % 2)
            V::AddPlanes(counts[lines - 1], lastTotal, top, subtract, kGroupBlock);
    };
    int64_t held = 0;
    for (size_t b = 0; b + 1 < offsets.Bands.size(); ++b) {
        const size_t g0 = offsets.Bands[b], g1 = offsets.Bands[b + 1];
        const int64_t n = offsets.Groups[g1 - 1].End - offsets.Groups[g0].Begin;
        if (held + n > kMost) {
            flush();
            held = 0;
        }
        for (int q = 0; q < pairs; ++q) {
            const uint8_t* at = base + 2 * q * bytes;
            AddGroups<P>(pairTotals[q], top, held == 0, offsets, g0, g1, [at, bytes](int64_t w) {
                return typename P::T{V::LoadBytes(at + w), V::LoadBytes(at + w + bytes)};
            });
        }
        if (lines % 2) {
            const uint8_t* at = base + (lines - 1) * bytes;
            AddGroups<V>(lastTotal, top, held == 0, offsets, g0, g1, [at](int64_t w) { return V::LoadBytes(at + w); });
        }
        held += n;
    }
    if (held > 0)
        flush();
}

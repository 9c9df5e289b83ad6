// Square windows of half side h: running column sums of the 2h + 1 lines
// around the current one, then along the line each window's count is the one
// before plus the entering column sum less the leaving one, so the cost does
// not grow with the window. Compiled once per instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "density/SquareEngine.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "density/Engines.h"
#include "density/Isa.h"
#include "density/ShareLanes-inl.h"
#include "density/Workers.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace densimap::HWY_NAMESPACE {
namespace {

// Room after every array of column sums, so that a last vector of lanes
// reads no further than its own array. Before it, cells that stay 0: the sum
// that leaves as the first window of a line enters is sums[-1]; a whole vector
// of them keeps the sums as aligned as their allocation.
constexpr int64_t kSumsPad = HWY_MAX_BYTES;
constexpr int64_t kSumsLead = HWY_MAX_BYTES / sizeof(uint16_t);

// sums[j] += 1 for the item pixels of `line`, modulo 2^16.
void AddItems(uint16_t* HWY_RESTRICT sums, const uint8_t* HWY_RESTRICT line, int64_t n, uint8_t lo, uint8_t span)
{
    for (int64_t j = 0; j < n; ++j)
        sums[j] = static_cast<uint16_t>(sums[j] + (static_cast<uint8_t>(line[j] - lo) <= span));
}

// The window moves down a line: the entering line's items in, the leaving one's out.
void SlideItems(uint16_t* HWY_RESTRICT sums, const uint8_t* HWY_RESTRICT entering, const uint8_t* HWY_RESTRICT leaving,
                int64_t n, uint8_t lo, uint8_t span)
{
    for (int64_t j = 0; j < n; ++j)
        sums[j] = static_cast<uint16_t>(sums[j] + (static_cast<uint8_t>(entering[j] - lo) <= span) -
                                        (static_cast<uint8_t>(leaving[j] - lo) <= span));
}

void AddSums(uint16_t* HWY_RESTRICT sums, const uint16_t* HWY_RESTRICT part, int64_t n)
{
    for (int64_t j = 0; j < n; ++j)
        sums[j] = static_cast<uint16_t>(sums[j] + part[j]);
}

// Column sums of image lines [from, to) into sums (modulo 2^16).
void SumLines(uint16_t* sums, const Raster& original, int64_t from, int64_t to, uint8_t lo, uint8_t span)
{
    const int64_t columns = original.Columns();
    std::fill(sums, sums + columns, uint16_t{0});
    for (int64_t m = from; m < to; ++m)
        AddItems(sums, original[static_cast<int32_t>(m)], columns, lo, span);
}

// Line pieces whose column sums start the bands: the cuts are every band's
// first and one-past-last window line, and enough more that the pieces share
// out evenly over the workers. Every band's starting window is then a run of
// whole pieces, and adding their sums (modulo 2^16) gives its column sums, exact
// since a window column holds fewer than 2^16 items.
//
// The workers of the bands compute the pieces first, each claiming the next
// piece not yet claimed until none is left, and then wait for the ones their
// band needs. Every piece is claimed by a running worker before any worker
// waits, so no wait lasts longer than a piece, however many threads started.
class BandStarts {
public:
    bool Plan(const Raster& original, int64_t first, int64_t interior, int64_t bands, int64_t h, int workers)
    {
        const int64_t lines = original.Lines();
        try {
            const int64_t piece = std::max<int64_t>(64, (lines + 8 * workers - 1) / (8 * workers));
            for (int64_t m = 0; m < lines; m += piece)
                cuts_.push_back(m);
            cuts_.push_back(lines);
            for (int64_t b = 0; b < bands; ++b) {
                const int64_t begin = first + interior * b / bands;
                cuts_.push_back(begin - h);
                cuts_.push_back(begin + h + 1);
            }
            std::sort(cuts_.begin(), cuts_.end());
            cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
            pieces_ = static_cast<int64_t>(cuts_.size()) - 1;
            done_ = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(pieces_));
        } catch (const std::bad_alloc&) {
            return false;
        }
        columns_ = original.Columns();
        sums_.reset(new (std::nothrow) uint16_t[static_cast<size_t>(pieces_ * columns_)]);
        return sums_ != nullptr;
    }

    // Computes pieces until none is left unclaimed.
    void Help(const Raster& original, uint8_t lo, uint8_t span)
    {
        for (int64_t p = next_.fetch_add(1); p < pieces_; p = next_.fetch_add(1)) {
            SumLines(sums_.get() + p * columns_, original, cuts_[static_cast<size_t>(p)],
                     cuts_[static_cast<size_t>(p) + 1], lo, span);
            done_[static_cast<size_t>(p)].store(true, std::memory_order_release);
        }
    }

    // sums = the column sums of lines [from, to), both of them cuts.
    void Start(uint16_t* sums, int64_t from, int64_t to) const
    {
        std::fill(sums, sums + columns_, uint16_t{0});
        for (auto cut = std::lower_bound(cuts_.begin(), cuts_.end(), from); *cut < to; ++cut) {
            const size_t p = static_cast<size_t>(cut - cuts_.begin());
            while (!done_[p].load(std::memory_order_acquire))
                std::this_thread::yield();
            AddSums(sums, sums_.get() + static_cast<int64_t>(p) * columns_, columns_);
        }
    }

private:
    std::vector<int64_t> cuts_;  // ascending; piece p holds lines [cuts_[p], cuts_[p + 1])
    int64_t pieces_ = 0, columns_ = 0;
    std::unique_ptr<uint16_t[]> sums_;  // piece p's column sums at p x columns
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<int64_t> next_{0};
};

using D32 = hn::ScalableTag<uint32_t>;

// The window counts along a line, lanes at a time: each the one before
// (carries, every lane) plus the entering column sum less the leaving one,
// modulo 2^32 (exact, since every count fits).
HWY_INLINE hn::VFromD<D32> NextCounts(const uint16_t* entering, const uint16_t* leaving, hn::VFromD<D32>& carries)
{
    const D32 d;
    return RunningSums(d, hn::Sub(LoadWide(d, entering), LoadWide(d, leaving)), carries);
}

// The shares of window counts k0 .. k0 + n - 1 of a line: the count before k0
// is `carry`, sums[k + width - 1] enters and sums[k - 1] leaves at k.
// out, centre: the outputs and centre pixels from k0 on.
HWY_NOINLINE void SquareShares(uint8_t* out, const uint16_t* sums, int64_t k0, int64_t n, int64_t width, uint32_t carry,
                               const uint8_t* centre, const ShareLanes<D32>& r)
{
    const D32 d;
    const hn::Rebind<uint8_t, D32> d8;
    const uint16_t* entering = sums + k0 + width - 1;
    const uint16_t* leaving = sums + k0 - 1;
    auto carries = hn::Set(d, carry);
    const int64_t lanes = static_cast<int64_t>(hn::Lanes(d));
    int64_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const auto counts = NextCounts(entering + k, leaving + k, carries);
        hn::StoreU(ShareBytes(d, counts, centre + k, r), d8, out + k);
    }
    if (k < n) {
        // The sums are padded; the centre and the output are not.
        uint8_t centres[HWY_MAX_BYTES] = {}, outs[HWY_MAX_BYTES];
        if (r.centered)
            std::memcpy(centres, centre + k, static_cast<size_t>(n - k));
        const auto counts = NextCounts(entering + k, leaving + k, carries);
        hn::StoreU(ShareBytes(d, counts, centres, r), d8, outs);
        std::memcpy(out + k, outs, static_cast<size_t>(n - k));
    }
}

// The same counts into counts[0 .. n - 1], for the table.
void WindowCounts(uint32_t* counts, const uint16_t* sums, int64_t k0, int64_t n, int64_t width, uint32_t carry)
{
    const D32 d;
    const uint16_t* entering = sums + k0 + width - 1;
    const uint16_t* leaving = sums + k0 - 1;
    auto carries = hn::Set(d, carry);
    for (int64_t k = 0; k < n; k += static_cast<int64_t>(hn::Lanes(d)))
        hn::StoreU(NextCounts(entering + k, leaving + k, carries), d, counts + k);
}

bool SquareDensityOn(const DensityPlan& plan)
{
    const Raster& original = plan.Original;
    Raster& result = plan.Result;
    const int32_t h = plan.Half;
    const int32_t lines = original.Lines();
    const int64_t columns = original.Columns();
    const int64_t first = h, last = lines - h;  // interior lines [first, last)
    const int64_t interior = last - first;
    const int64_t width = 2 * int64_t{h} + 1;
    const int workers = plan.Workers(interior);
    const int64_t bands = workers;
    const uint8_t lo = plan.Lo, span = plan.Span;
    const bool centered = plan.Centered;
    const ShareRule& rule = plan.Rule;
    // Counts and shares in one pass, unless the counts themselves are asked for.
    const bool fused = rule.Usable && !plan.Counts;

    // Per band: column sums (a window column holds at most 2h + 1 <= 46339
    // items, so 16 bits suffice) and, for the table, the window counts of a
    // piece of line, small enough to stay in the first-level cache until their
    // values are written. Counts are written whole vectors at a time.
    constexpr int64_t kPiece = 512;
    struct Buffers {
        std::unique_ptr<uint16_t[]> sums;  // from its cell kSumsLead on
        std::unique_ptr<uint32_t[]> counts;
    };
    std::vector<Buffers> buffers(static_cast<size_t>(bands));
    for (Buffers& b : buffers) {
        b.sums.reset(new (std::nothrow) uint16_t[static_cast<size_t>(kSumsLead + columns + kSumsPad)]());
        if (!fused)
            b.counts.reset(new (std::nothrow) uint32_t[kPiece + kSumsPad]);
        if (!b.sums || (!fused && !b.counts))
            return plan.OutOfMemory();
    }

    // Measured: the shared start pays once the window is more than about twice
    // as tall as a band. Without the memory for it, bands start afresh.
    bool shared = bands > 1 && width > 2 * (interior / bands);
    BandStarts starts;
    if (shared)
        shared = starts.Plan(original, first, interior, bands, h, workers);

    const ShareLanes<D32> lanes(D32(), rule, centered, lo, span);

    WorkControl control(plan.Options, interior);
    control.RunParallel(workers, bands, [&](int worker, int64_t b) HWY_ATTR {
        if (!plan.Counts)
            ClearBorderLines(result, h, b, bands);
        const int64_t begin = first + interior * b / bands;
        const int64_t end = first + interior * (b + 1) / bands;
        if (begin >= end)
            return;
        uint16_t* sums = buffers[static_cast<size_t>(b)].sums.get() + kSumsLead;
        uint32_t* counts = buffers[static_cast<size_t>(b)].counts.get();
        if (shared) {
            starts.Help(original, lo, span);
            starts.Start(sums, begin - h, begin + h + 1);
        } else {
            SumLines(sums, original, begin - h, begin + h + 1, lo, span);
        }
        int64_t reported = begin;
        for (int64_t i = begin; i < end && !control.Stopped(); ++i) {
            if (i > begin)
                SlideItems(sums, original[static_cast<int32_t>(i + h)], original[static_cast<int32_t>(i - h - 1)],
                           columns, lo, span);
            uint8_t* out = plan.Counts ? nullptr : result[static_cast<int32_t>(i)];
            const uint8_t* centre = original[static_cast<int32_t>(i)];
            if (out)
                ClearBorderColumns(out, columns, h);
            // The count before the first window: its columns but the last.
            uint32_t carry = 0;
            for (int64_t j = 0; j + 1 < width; ++j)
                carry += sums[j];
            if (fused) {
                SquareShares(out + h, sums, 0, columns - 2 * h, width, carry, centre + h, lanes);
            } else {
                for (int64_t k0 = 0; k0 < columns - 2 * h; k0 += kPiece) {
                    const int64_t n = std::min(kPiece, columns - 2 * h - k0);
                    WindowCounts(counts, sums, k0, n, width, carry);
                    carry = counts[n - 1];
                    if (plan.Counts)
                        (*plan.Counts)(worker, i, h + k0, counts, n);
                    else
                        EmitTable(out + h + k0, counts, centre + h + k0, plan.Table.data(), n, centered, lo, span);
                }
            }
            if (i + 1 - reported >= kProgressLines || i + 1 == end) {
                control.Add(i + 1 - reported);
                reported = i + 1;
            }
        }
    });
    return control.Finish(plan.Why);
}

}  // namespace
}  // namespace densimap::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace densimap {
HWY_EXPORT(SquareDensityOn);
}  // namespace densimap

bool SquareDensity(const DensityPlan& plan)
{
    using namespace densimap;
    ApplyIsaCap();
    return HWY_DYNAMIC_DISPATCH(SquareDensityOn)(plan);
}
#endif  // HWY_ONCE

#pragma once
// The density of an image of any size, in strips of whole lines: only the
// lines the windows of a strip reach are held. A pixel's density depends only
// on the cells its window reaches, and the border is relative to the image's
// edges, so ComputeDensity on a strip's lines and their halo (H lines above
// and below, clipped at the image's top and bottom) gives, for the strip,
// exactly the whole image's result.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "density/Density.h"
#include "density/NoData.h"

struct StreamOptions {
    int64_t StripLines = 0;  // result lines per strip (at most); 0: chosen from MemoryBudget
    // Bytes the image data may take: input strips, result strips, the engine's
    // working memory; 0: kDefaultStreamBudget.
    int64_t MemoryBudget = 0;
    int Threads = 0;  // the engine's threads (0: all cores); the reader and the writer have one each
    // When given, the work stops soon after it turns true; nothing is written after that.
    const std::atomic<bool>* Cancel = nullptr;
    // Lines handed to the writer so far (lines counted, for the gray counts),
    // out of `lines`; called from the thread that writes (or counts), one call
    // at a time, never after the streaming returns.
    std::function<void(int64_t linesWritten, int64_t lines)> Progress;
    // NoData cells and, with partial edges, the image's edges left out of the
    // windows (ComputeNoDataDensity); by default nothing is.
    NoDataRule Rule;
    // The writers of the bands (classes) are apart, each writing a file of its
    // own: a strip's bands are handed to them at once, on threads of their own.
    bool WritersApart = false;
};

inline constexpr int64_t kDefaultStreamBudget = int64_t{512} << 20;

// Reads `count` lines from line `first` on into `out` (count x columns bytes).
using StripRead = std::function<bool(int64_t first, int64_t count, uint8_t* out, std::string* why)>;
// Takes `count` finished lines (count x columns bytes), the next ones in order.
using StripWrite = std::function<bool(const uint8_t* lines, int64_t count, std::string* why)>;

// Result lines per strip for a budget (0: the default), or 0 (with the bytes the
// window's lines alone would need, in `why`) when the window cannot be served
// within it. The bytes counted are an estimate of what the engines allocate per
// strip (column sums, prefix rows or bit rows, per-thread counts, the share
// table), bounded from above.
int64_t StripLinesFor(int64_t budget, int64_t lines, int32_t columns, const DensitySettings& params, int threads,
                      std::string* why, const NoDataRule& rule = {}, int classes = 1);

// Reads the input of `lines` x `columns` through `read`, each line once and in
// order, computes each strip with ComputeNoDataDensity (by options.Rule) on its lines and halo, and
// hands each finished strip to `write` at once, in order. Reading the next
// strip, computing and writing overlap (a reader thread, the engine on all
// threads, a writer thread, a strip or two in flight between them), unless the
// budget holds only one strip of each; where the budget allows, several strips
// are computed at once, each on a share of the threads, since one call on a
// strip of a few hundred lines keeps many threads busy only part of the time.
// The strip buffers of the last stream (up to 64 MB) are kept for the next
// one, and given up when it starts. False with the reason on a failed read
// or write, a cancel, parameters ComputeDensity refuses, or when the budget
// cannot serve the window (refused before anything is read or written). An
// empty image reads and writes nothing.
bool StreamDensity(int64_t lines, int32_t columns, const DensitySettings& params, const StreamOptions& options,
                   const StripRead& read, const StripWrite& write, std::string* why);

// StreamDensity for several classes of one window (parameters that differ in
// their thresholds only): each strip is read once and computed for every
// class, class c's lines going to writes[c]. Every class's result is that of
// StreamDensity with it alone.
bool StreamDensityClasses(int64_t lines, int32_t columns, const std::vector<DensitySettings>& classes,
                          const StreamOptions& options, const StripRead& read, const std::vector<StripWrite>& writes,
                          std::string* why);

// The counts of every gray value of the input (as CountGrayValues of the whole
// image), summed over strips in 64-bit counters.
bool StreamGrayCounts(int64_t lines, int32_t columns, const StreamOptions& options, const StripRead& read,
                      std::array<int64_t, 256>& counts, std::string* why);

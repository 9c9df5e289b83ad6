#include "density/Streaming.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "density/BandWork.h"
#include "density/BitCount.h"
#include "density/DensityBands.h"
#include "density/Engines.h"
#include "density/GaussianEngine.h"
#include "density/NoData.h"
#include "raster/Parallel.h"
#include "raster/Raster.h"
#include "raster/Refuse.h"
#include "stats/GrayCounts.h"

namespace {

// Strips chosen without StripLines: this much input at most, or a strip for
// every engine where the image is smaller, but at least kWindowsPerStrip
// windows tall, so that the halo (held twice, once per strip it serves) costs
// little, and kLinesPerThread lines per thread of a call: a call keeps its
// threads busy only for that many (its tiles of 8 lines, its chunks of 64
// lines). Smaller strips than that only for a small budget.
constexpr int64_t kStripTargetBytes = int64_t{4} << 20;
constexpr int64_t kWindowsPerStrip = 4;
constexpr int64_t kLinesPerThread = 128;
// Strips of the gray counts: large enough that a strip's counting is worth its threads.
constexpr int64_t kCountStripBytes = int64_t{16} << 20;

const char* const kCancelled = "The treatment was cancelled.";

int ThreadCount(int threads)
{
    if (threads > 0)
        return std::min(threads, 256);
    return std::min(CoreCount(), 256);
}

// Lines of `columns` samples a strip may hold: a strip is a Raster of its own.
int64_t MostStripLines(int64_t columns)
{
    return std::min<int64_t>(std::numeric_limits<int32_t>::max(), kMaxImageSamples / std::max<int64_t>(columns, 1));
}

// What the window of `params` makes of an image of `lines` x `columns`.
struct Window {
    bool Computes = false;  // the engine runs (else every value is 0, as ComputeDensity fills them)
    int64_t Half = 0;       // the halo a strip needs: 0 when nothing is counted
};

Window WindowOf(int64_t lines, int64_t columns, const DensitySettings& params, const NoDataRule& rule)
{
    if (params.Window == SquareOrDisk::None)
        return {};
    const int64_t h = params.Size;
    // Leaving NoData out, every window counts: its valid cells at least.
    if (rule.Aware())
        return {true, h};
    const bool anyItem =
        params.MinThreshold <= params.MaxThreshold && params.MaxThreshold >= 0 && params.MinThreshold <= 255;
    if (2 * h + 1 > lines || 2 * h + 1 > columns || !anyItem)
        return {};
    return {true, h};
}

// An upper bound of what ComputeDensity allocates for an input of `t` lines
// (read from the engines), on as many threads as it takes (one per interior
// line for the square, per tile of 8 lines for the disks): the share table (a
// count per window cell) and the disk; the square's column sums per thread
// and, on several threads, the sums of its band starts (pieces of 64 lines and
// more, two cuts per band); the small disk's prefix rows (16 bits per column
// and padding, at most one per input line in all) and tile counts per thread;
// the large disk's bit rows (a bit per column and the padding of the window
// and a block) and the counts of a tile of 8 lines per thread.
int64_t EngineBytes(int64_t t, int64_t columns, const DensitySettings& params, const Window& window, int threads)
{
    if (!window.Computes || params.Window == SquareOrDisk::None)
        return 0;
    const int64_t h = window.Half, side = 2 * h + 1, interior = t - 2 * h;
    const int64_t fixed = side * side + 64 * side + (int64_t{64} << 10);
    if (params.Window == SquareOrDisk::Square) {
        const int64_t workers = std::min<int64_t>(threads, interior);
        const int64_t perWorker = 2 * (columns + 128) + 4 * 1024;
        const int64_t pieces = workers > 1 ? std::min(t, t / 64 + 2 + 2 * workers) : 0;
        return fixed + workers * perWorker + pieces * 2 * columns;
    }
    const int64_t workers = std::min<int64_t>(threads, (interior + 7) / 8);
    if (h < kBitDiskRadius) {
        const int64_t stride = columns + 192;
        return fixed + t * stride * 2 + workers * 8 * 1024 * 2;
    }
    const int64_t pad = (side + 126) / 64 * 64;
    const int64_t words = (pad + columns + side + kMostBlockColumns + 127) / 64 + 1;
    return fixed + t * words * 8 + workers * 8 * (words * 64) * 4;
}

// EngineBytes, and what ComputeNoDataDensity adds where the rule leaves cells
// out: for each band counted at once, its mask (the band and its halo twice
// side by side), the engines counting on it and the item counts their
// workers hold.
int64_t StripEngineBytes(int64_t t, int64_t columns, const DensitySettings& params, const Window& window, int threads,
                         const NoDataRule& rule)
{
    int64_t bytes = EngineBytes(t, columns, params, window, threads);
    if (rule.Aware() && window.Computes) {
        const int64_t h = window.Half;
        const NoDataBands bands = NoDataBandsOf(t, columns, h, threads);
        const int64_t band = std::min(t, bands.Lines);
        const int engineThreads = bands.Threads;
        const Window masks{true, h};
        // The engines' workers that hold item counts: at most one per line of a band.
        const int64_t part = std::min(columns, bands.Columns), holders = std::min<int64_t>(engineThreads, band);
        bytes += bands.Apart * (NoDataMaskBytes(band, part, h) + holders * kMostLinesAtOnce * part * 4 +
                                EngineBytes(band + 2 * h, 2 * (part + 2 * h), params, masks, engineThreads));
    }
    return bytes;
}

// What a stream computes on each strip, as the plan and the stages see it.
struct StripWork {
    int64_t Half = 0;                // the halo a strip needs
    int64_t InputBytes = 1;          // of a sample
    int64_t OutputBytes = 1;         // of a pixel's values in every band
    int64_t LargestOutputBytes = 1;  // of a value of the widest band
    std::vector<int64_t> BandBytes;  // of a value of each band
    // The working memory of the strip's computation on `t` input lines and `threads` threads.
    std::function<int64_t(int64_t t, int threads)> EngineBytes;
    // Band b of the strip `in` (its lines and halo) into results[b].
    std::function<bool(const Raster& in, Raster* const* results, const DensityOptions& engine, std::string* why)>
        Compute;
};

struct StripPlan {
    int64_t Strip = 0;  // result lines per strip
    int64_t Input = 0;  // input lines of every strip: the strip and its halo, within the image
    int64_t Slots = 1;  // strips of input and of result held: 2 and more let reading, computing and writing overlap
    int Engines = 1;    // strips computed at once, each by ComputeDensity on EngineThreads
    int EngineThreads = 1;
};

// The strip plan for a budget; false with the reason when even strips of one
// line do not fit. `wanted`: the caller's strip lines, 0 for the default.
//
// A call on a strip of a few hundred lines keeps many threads busy only part
// of the time (its start, its last tiles), so strips are computed several at
// once, each on a share of the threads (one, where the budget allows a slot
// for every thread), with a slot more than engines so that the reader and the
// writer work beside them. Short of memory for that, one engine on all
// threads, with two slots, or with one (no overlap) when two would halve the
// strips.
bool PlanStrips(int64_t budget, int64_t lines, int64_t columns, const StripWork& work, int threads, int64_t wanted,
                StripPlan& plan, std::string* why)
{
    const int64_t h = work.Half;
    const int64_t most = MostStripLines(columns * std::max(work.InputBytes, work.LargestOutputBytes));
    auto input = [&](int64_t s) { return std::min(lines, s + 2 * h); };
    struct Mode {
        int64_t slots;
        int engines, threads;
    };
    auto cost = [&](int64_t s, const Mode& m) {
        const int64_t t = input(s);
        return (work.InputBytes + work.OutputBytes) * m.slots * t * columns +
               m.engines * work.EngineBytes(t, m.threads);
    };
    auto largest = [&](const Mode& m) {  // the most strip lines within the budget, 0 for none
        int64_t lo = 0, hi = lines;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo + 1) / 2;
            if (input(mid) <= most && cost(mid, m) <= budget)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    };
    auto target = [&](const Mode& m) {
        if (wanted > 0)
            return std::min(wanted, lines);
        const int64_t spread =
            std::min((kStripTargetBytes + columns - 1) / columns, (lines + m.engines - 1) / m.engines);
        return std::min(lines, std::max({spread, kWindowsPerStrip * (2 * h + 1), kLinesPerThread * m.threads}));
    };
    const Mode serial{1, 1, threads};
    if (input(1) > most) {
        if (why)
            *why = "A strip of the window's " + SizeWords(input(1), columns) +
                   " exceeds the largest image a strip can be (2^31 samples).";
        return false;
    }
    if (cost(1, serial) > budget) {
        if (why)
            *why = "The memory budget of " + std::to_string(budget) +
                   " bytes cannot hold the window's lines: " + std::to_string(cost(1, serial)) + " bytes are needed.";
        return false;
    }
    Mode mode = serial;
    int64_t strip = 0;
    for (int engines = threads; engines > 1 && strip == 0; engines /= 2) {
        const Mode m{engines + 1, engines, (threads + engines - 1) / engines};
        const int64_t t = target(m);
        if ((lines + t - 1) / t >= 2 && largest(m) >= t) {
            mode = m;
            strip = t;
        }
    }
    if (strip == 0) {
        // Overlap is worth strips down to half the size.
        const Mode piped{2, 1, threads};
        const int64_t one = std::min(largest(serial), target(serial));
        const int64_t two = std::min(largest(piped), target(piped));
        const bool overlap = two >= 1 && 2 * two >= one;
        mode = overlap ? piped : serial;
        strip = overlap ? two : one;
    }
    plan.Strip = strip;
    plan.Input = input(strip);
    const int64_t strips = (lines + strip - 1) / strip;
    plan.Slots = std::min(mode.slots, strips);
    // Fewer strips than engines: the threads shared among those there are
    // (their working memory in all is no more than the plan's).
    plan.Engines = static_cast<int>(std::min<int64_t>(mode.engines, strips));
    plan.EngineThreads = plan.Engines > 1 ? (threads + plan.Engines - 1) / plan.Engines : mode.threads;
    return true;
}

// The stages of a stream (reader, engine or counter, writer) and what each
// has finished, in strips; each waits for the ones before it and for its
// buffer to be given back. The first failure stops every stage.
class Stages {
public:
    // Room for a reason, so that a stage short of memory can still say so.
    explicit Stages(const std::atomic<bool>* cancel) : cancel_(cancel) { reason_.reserve(256); }

    void Fail(const std::string& reason) { Fail(reason.c_str()); }

    // Takes no memory beside the reserved room for a reason of up to 255 characters.
    void Fail(const char* reason)
    {
        {
            std::lock_guard lock(mutex_);
            if (!stopped_) {
                stopped_ = true;
                reason_ = reason;
            }
        }
        changed_.notify_all();
    }

    // Waits until `ready` holds; false when the work stops first. The cancel
    // has no signal of its own: it is polled.
    template <class Ready>
    bool Wait(const Ready& ready)
    {
        std::unique_lock lock(mutex_);
        while (!stopped_ && !ready()) {
            if (Cancelled()) {
                stopped_ = true;
                reason_ = kCancelled;
                changed_.notify_all();
                break;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
        return !stopped_;
    }

    // Marks the strips before `count` done by the stage counted by `done`.
    void Done(int64_t& done, int64_t count)
    {
        {
            std::lock_guard lock(mutex_);
            done = count;
        }
        changed_.notify_all();
    }

    // False (and the work stopped) once cancelled.
    bool Go()
    {
        if (Cancelled())
            Fail(kCancelled);
        std::lock_guard lock(mutex_);
        return !stopped_;
    }

    // The next strip for an engine, in order.
    int64_t Claim()
    {
        std::lock_guard lock(mutex_);
        return claimed_++;
    }

    bool Finish(std::string* why) const
    {
        if (stopped_ && why)
            *why = reason_;
        return !stopped_;
    }

    // Runs body on a thread of its own; its exceptions stop the work.
    std::thread Start(const std::function<void()>& body)
    {
        return std::thread([this, body] { Guarded(body); });
    }

    void Guarded(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const std::bad_alloc&) {
            Fail("Not enough memory for the density computation.");
        } catch (const std::exception& e) {
            Fail(std::string("The streaming stopped on an error: ") + e.what());
        } catch (...) {
            Fail("The streaming stopped on an error.");
        }
    }

    int64_t read = 0, computed = 0, written = 0;  // under the mutex

private:
    bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

    const std::atomic<bool>* cancel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::string reason_;
    int64_t claimed_ = 0;
};

// Calls the stage bodies, the first on the calling thread and the others on
// threads of their own, and returns once all have ended.
void RunStages(Stages& stages, const std::function<void()>& local, const std::vector<std::function<void()>>& others)
{
    std::vector<std::thread> threads;
    try {
        // Room first: a started thread must never be dropped by a failed push_back, which ends the program.
        threads.reserve(others.size());
        for (const auto& body : others)
            threads.push_back(stages.Start(body));
    } catch (const std::system_error&) {
        stages.Fail("Not enough memory to start the threads of the streaming.");
    } catch (const std::bad_alloc&) {
        stages.Fail("Not enough memory to start the threads of the streaming.");
    }
    if (threads.size() == others.size())
        stages.Guarded(local);
    for (std::thread& t : threads)
        t.join();
}

// Strip rasters kept from one stream to the next (up to kKeptStripBytes):
// fresh memory costs the system's clearing of its pages, as much as a
// treatment of the strips' samples on many cores.
constexpr int64_t kKeptStripBytes = int64_t{64} << 20;

struct KeptStrips {
    std::mutex mutex;
    std::vector<Raster> rasters;
};

KeptStrips& Kept()
{
    static KeptStrips kept;
    return kept;
}

// A raster of `lines` x `columns` (not cleared), no raster when none can be had.
Raster TakeStrip(int32_t lines, int32_t columns)
{
    {
        KeptStrips& kept = Kept();
        std::lock_guard lock(kept.mutex);
        for (auto it = kept.rasters.begin(); it != kept.rasters.end(); ++it)
            if (it->Lines() == lines && it->Columns() == columns) {
                Raster r = std::move(*it);
                kept.rasters.erase(it);
                return r;
            }
    }
    return AllocateRaster(columns, lines);
}

// Gives up the kept rasters, so that a stream holds no more than its budget.
void ReleaseKeptStrips()
{
    std::vector<Raster> released;
    KeptStrips& kept = Kept();
    std::lock_guard lock(kept.mutex);
    released.swap(kept.rasters);
}

// Keeps `rasters` for the next streams, the ones kept longest given up first
// beyond kKeptStripBytes.
void KeepStrips(std::vector<Raster>& rasters)
{
    KeptStrips& kept = Kept();
    std::lock_guard lock(kept.mutex);
    for (Raster& r : rasters)
        if (r && r.Size() <= kKeptStripBytes)
            kept.rasters.push_back(std::move(r));
    int64_t bytes = 0;
    for (const Raster& k : kept.rasters)
        bytes += k.Size();
    auto end = kept.rasters.begin();
    for (; bytes > kKeptStripBytes; ++end)
        bytes -= end->Size();
    kept.rasters.erase(kept.rasters.begin(), end);
}

bool ValidSize(int64_t lines, int32_t columns, std::string* why)
{
    if (lines >= 0 && columns >= 0)
        return true;
    if (why)
        *why = "The image size " + SizeText(lines, columns) + " is not a size.";
    return false;
}

// The work of StreamDensityClasses: ComputeNoDataDensity of every class,
// the halo of the first class whose window counts.
StripWork ClassesWork(int64_t lines, int64_t columns, const std::vector<DensitySettings>& classes,
                      const NoDataRule& rule)
{
    const auto counting = std::find_if(classes.begin(), classes.end(), [&](const DensitySettings& c) {
        return WindowOf(lines, columns, c, rule).Computes;
    });
    const DensitySettings& params = counting == classes.end() ? classes.front() : *counting;
    const Window window = WindowOf(lines, columns, params, rule);
    StripWork work;
    work.Half = window.Half;
    work.OutputBytes = static_cast<int64_t>(classes.size());
    work.BandBytes.assign(classes.size(), 1);
    work.EngineBytes = [=, &params, &rule](int64_t t, int threads) {
        return StripEngineBytes(t, columns, params, window, threads, rule);
    };
    work.Compute = [&](const Raster& in, Raster* const* results, const DensityOptions& engine, std::string* why) {
        for (size_t c = 0; c < classes.size(); ++c)
            if (!ComputeNoDataDensity(in, *results[c], classes[c], rule, engine, why))
                return false;
        return true;
    };
    return work;
}

// The work of StreamDensityBands: ComputeBandOn of every band, the halo of the
// largest window that counts.
StripWork BandsWork(int64_t lines, int64_t columns, const DensityBands& bands)
{
    StripWork work;
    work.InputBytes = SampleBytes(bands.Samples);
    work.OutputBytes = 0;
    work.LargestOutputBytes = 1;
    for (const DensityBand& band : bands.Bands) {
        work.Half = std::max(work.Half, BandHalf(lines, columns, band, bands.Rule));
        work.BandBytes.push_back(ValueBytes(band.Type));
        work.OutputBytes += ValueBytes(band.Type);
        work.LargestOutputBytes = std::max<int64_t>(work.LargestOutputBytes, ValueBytes(band.Type));
    }
    work.EngineBytes = [=, &bands](int64_t t, int threads) {
        int64_t most = 0;
        for (const DensityBand& band : bands.Bands)
            most = std::max(most, BandEngineBytes(t, columns, bands.Samples, band, bands.Rule, threads));
        return most;
    };
    work.Compute = [&bands, columns](const Raster& in, Raster* const* results, const DensityOptions& engine,
                                     std::string* why) {
        for (size_t b = 0; b < bands.Bands.size(); ++b)
            if (!ComputeBandOn(in, bands.Samples, static_cast<int32_t>(columns), bands.Bands[b], bands.Rule,
                               *results[b], engine, why))
                return false;
        return true;
    };
    return work;
}

const char* const kNoStripMemory = "Not enough memory for the strips of the density computation.";

int64_t PlannedStrip(int64_t budget, int64_t lines, int32_t columns, const StripWork& work, int threads,
                     std::string* why)
{
    StripPlan plan;
    if (!PlanStrips(budget > 0 ? budget : kDefaultStreamBudget, lines, columns, work, ThreadCount(threads), 0, plan,
                    why))
        return 0;
    return plan.Strip;
}

// Streams `work` strip by strip: reading, computing and writing overlap.
bool StreamStrips(int64_t lines, int32_t columns, const StripWork& work, const StreamOptions& options,
                  const StripRead& read, const std::vector<StripWrite>& writes, std::string* why)
{
    const int threads = ThreadCount(options.Threads);
    const int64_t budget = options.MemoryBudget > 0 ? options.MemoryBudget : kDefaultStreamBudget;
    StripPlan plan;
    if (!PlanStrips(budget, lines, columns, work, threads, options.StripLines, plan, why))
        return false;
    const int64_t strip = plan.Strip, input = plan.Input, slots = plan.Slots;
    const int64_t strips = (lines + strip - 1) / strip;
    const int64_t inBytes = columns * work.InputBytes;
    const auto kinds = static_cast<int64_t>(work.BandBytes.size());
    auto bandBytes = [&](int64_t c) { return columns * work.BandBytes[static_cast<size_t>(c)]; };
    // The result of band c of the strip in slot s: out[s * kinds + c].
    std::vector<Raster> in, out;
    for (int64_t k = 0; k < slots; ++k) {
        in.push_back(TakeStrip(static_cast<int32_t>(input), static_cast<int32_t>(inBytes)));
        for (int64_t c = 0; c < kinds; ++c)
            out.push_back(TakeStrip(static_cast<int32_t>(input), static_cast<int32_t>(bandBytes(c))));
        if (!in.back() || std::any_of(out.begin(), out.end(), [](const Raster& r) { return !r; })) {
            if (why)
                *why = kNoStripMemory;
            return false;
        }
    }
    ReleaseKeptStrips();
    Stages stages(options.Cancel);
    // Strip k: result lines [first(k), first(k) + count(k)) from input lines
    // [top(k), bottom(k)). Every input holds `input` lines, a last partial
    // strip's reaching up as far as needed, but with two slots the last strip
    // takes rasters of its own size (its slot is free by then) rather than
    // compute lines it does not write. Strip k lives in slot k mod slots.
    auto first = [&](int64_t k) { return k * strip; };
    auto count = [&](int64_t k) { return std::min(strip, lines - first(k)); };
    const int64_t half = work.Half;
    const bool ownLast = slots > 1;
    auto top = [&](int64_t k) {
        if (ownLast && k == strips - 1)
            return std::max<int64_t>(0, first(k) - half);
        return std::clamp(first(k) - half, int64_t{0}, lines - input);
    };
    auto bottom = [&](int64_t k) { return ownLast && k == strips - 1 ? lines : top(k) + input; };
    auto slot = [&](int64_t k) { return static_cast<size_t>(k % slots); };
    // Gives the slot raster r `size` lines of `bytes`.
    auto resize = [&](Raster& r, int64_t size, int64_t bytes) {
        if (r.Lines() == size)
            return true;
        r = Raster();
        r = TakeStrip(static_cast<int32_t>(size), static_cast<int32_t>(bytes));
        if (!r)
            stages.Fail(kNoStripMemory);
        return static_cast<bool>(r);
    };

    // What the stages use strip after strip, taken before they start: the
    // results of the strip in slot s from results[s * kinds], and the writers' reasons.
    std::vector<Raster*> results;
    for (Raster& r : out)
        results.push_back(&r);
    std::vector<std::string> reasons(static_cast<size_t>(kinds));
    std::vector<char> failed(static_cast<size_t>(kinds), 0);
    // Under the stages' mutex: the last strip computed in each slot (strips
    // may end out of order).
    std::vector<int64_t> computedIn(static_cast<size_t>(slots), -1);
    DensityOptions engine;
    engine.Threads = plan.EngineThreads;
    engine.Cancel = options.Cancel;

    auto reader = [&] {
        for (int64_t k = 0; k < strips; ++k) {
            Raster& buffer = in[slot(k)];
            // The slot's input is free once its strip before is computed.
            if (!stages.Wait([&] { return computedIn[slot(k)] >= k - slots; }) || !stages.Go())
                return;
            if (!resize(buffer, bottom(k) - top(k), inBytes))
                return;
            int64_t from = 0, at = 0;
            if (k > 0) {
                // The lines this strip shares with the one before move up, not read again.
                const int64_t shift = top(k) - top(k - 1), keep = bottom(k - 1) - top(k);
                const Raster& before = in[slot(k - 1)];
                if (keep > 0 && (shift > 0 || &before != &buffer))
                    std::memmove(buffer.Data(), before.Data() + shift * inBytes, static_cast<size_t>(keep * inBytes));
                from = bottom(k - 1);
                at = keep;
            }
            std::string reason;
            if (bottom(k) > from && !read(from, bottom(k) - from, buffer.Data() + at * inBytes, &reason))
                return stages.Fail(reason.empty() ? "The image could not be read." : reason);
            stages.Done(stages.read, k + 1);
        }
    };
    auto compute = [&] {
        for (int64_t k = stages.Claim(); k < strips; k = stages.Claim()) {
            // The slot's result is free once its strip before is written.
            if (!stages.Wait([&] { return stages.read > k && stages.written > k - slots; }))
                return;
            for (int64_t c = 0; c < kinds; ++c)
                if (!resize(out[slot(k) * kinds + c], in[slot(k)].Lines(), bandBytes(c)))
                    return;
            std::string reason;
            if (!work.Compute(in[slot(k)], results.data() + slot(k) * kinds, engine, &reason))
                return stages.Fail(reason);
            stages.Done(computedIn[slot(k)], k);
        }
    };
    auto writer = [&] {
        for (int64_t k = 0; k < strips; ++k) {
            if (!stages.Wait([&] { return computedIn[slot(k)] >= k; }) || !stages.Go())
                return;
            std::fill(failed.begin(), failed.end(), 0);
            const auto put = [&](int64_t c, int64_t, int64_t) {
                const Raster& result = out[slot(k) * kinds + c];
                failed[static_cast<size_t>(c)] = !writes[static_cast<size_t>(c)](
                    result.Data() + (first(k) - top(k)) * bandBytes(c), count(k), &reasons[static_cast<size_t>(c)]);
            };
            if (options.WritersApart)
                RunInParts(kinds, kinds, put);
            else
                for (int64_t c = 0; c < kinds && std::find(failed.begin(), failed.end(), 1) == failed.end(); ++c)
                    put(c, 0, 0);
            for (int64_t c = 0; c < kinds; ++c)
                if (failed[static_cast<size_t>(c)]) {
                    const std::string& reason = reasons[static_cast<size_t>(c)];
                    return stages.Fail(reason.empty() ? "The result could not be written." : reason);
                }
            stages.Done(stages.written, k + 1);
            if (options.Progress)
                options.Progress(first(k) + count(k), lines);
        }
    };
    // The writer runs on the calling thread: a GDAL writer was opened there,
    // and a thread of its own would take GDAL's thread-local data afresh, an
    // allocation that ends the process when it fails.
    std::vector<std::function<void()>> others{reader};
    for (int e = 0; e < plan.Engines; ++e)
        others.push_back(compute);
    RunStages(stages, writer, others);
    KeepStrips(in);
    KeepStrips(out);
    return stages.Finish(why);
}

}  // namespace

int64_t BandHalf(int64_t lines, int64_t columns, const DensityBand& band, const BandNoData& rule)
{
    const int64_t h = WindowReach(band.Window);
    if (rule.Aware())
        return h;
    return 2 * h + 1 > lines || 2 * h + 1 > columns ? 0 : h;
}

int64_t BandEngineBytes(int64_t t, int64_t columns, SampleType type, const DensityBand& band, const BandNoData& rule,
                        int threads)
{
    const NoDataRule cellRule = CellRuleOf(type, rule);
    const int64_t codes = type == SampleType::UInt8 ? 0 : t * columns;
    const DensityWindow& w = band.Window;
    const int64_t h = WindowReach(w);
    if (w.Kind == WindowKind::Gaussian) {
        // Horizontal sums of a band and its halo, of one or two kinds; each worker's masks and output lines.
        const int64_t kinds = rule.NoData ? 2 : 1, stride = columns + 128;
        const int64_t held = std::min(t, GaussianBandLines(columns, h)) + 2 * h + 1;
        return codes + kinds * held * stride * 4 + threads * (2 * (stride + 2 * h) + 16 * stride) + 8 * (t + columns);
    }
    const DensitySettings params = ParametersOfBand(CellBandOf(type, band));
    const Window window{true, h};
    if (band.Type == ValueType::Byte && (w.Kind == WindowKind::Square || w.Kind == WindowKind::Circle))
        return codes + StripEngineBytes(t, columns, params, window, threads, cellRule);
    // Counted: without the rule, the counts of the whole strip and the engines' border;
    if (!rule.Aware())
        return codes + 5 * t * columns + EngineBytes(t, columns, params, window, threads);
    // with it, the mask of a band and its halo (item and valid cells side by
    // side), the band's counts, the engines counting on the mask.
    const int64_t part = std::min(t, NoDataBandLines(columns, h));
    return codes + NoDataMaskBytes(part, columns, h) + 8 * part * columns +
           EngineBytes(part + 2 * h, 2 * (columns + 2 * h), params, window, threads);
}

int64_t StripLinesFor(int64_t budget, int64_t lines, int32_t columns, const DensitySettings& params, int threads,
                      std::string* why, const NoDataRule& rule, int classes)
{
    if (lines <= 0 || columns <= 0)
        return 0;
    try {
        const std::vector<DensitySettings> all(static_cast<size_t>(std::max(classes, 1)), params);
        return PlannedStrip(budget, lines, columns, ClassesWork(lines, columns, all, rule), threads, why);
    } catch (const std::bad_alloc&) {
        Refuse(why, kNoStripMemory);
        return 0;
    }
}

int64_t StripLinesFor(int64_t budget, int64_t lines, int32_t columns, const DensityBands& bands, int threads,
                      std::string* why)
{
    if (lines <= 0 || columns <= 0 || !DensityBandsServed(bands, why))
        return 0;
    try {
        return PlannedStrip(budget, lines, columns, BandsWork(lines, columns, bands), threads, why);
    } catch (const std::bad_alloc&) {
        Refuse(why, kNoStripMemory);
        return 0;
    }
}

bool StreamDensity(int64_t lines, int32_t columns, const DensitySettings& params, const StreamOptions& options,
                   const StripRead& read, const StripWrite& write, std::string* why)
{
    return StreamDensityClasses(lines, columns, {params}, options, read, {write}, why);
}

bool StreamDensityClasses(int64_t lines, int32_t columns, const std::vector<DensitySettings>& classes,
                          const StreamOptions& options, const StripRead& read, const std::vector<StripWrite>& writes,
                          std::string* why)
{
    if (classes.empty() || classes.size() != writes.size()) {
        if (why)
            *why = "Each class needs a writer of its own.";
        return false;
    }
    if (!ValidSize(lines, columns, why))
        return false;
    for (const DensitySettings& c : classes)
        if (!DensitySettingsServed(c, why))
            return false;
    if (lines == 0 || columns == 0)
        return true;
    try {
        return StreamStrips(lines, columns, ClassesWork(lines, columns, classes, options.Rule), options, read, writes,
                            why);
    } catch (const std::bad_alloc&) {
        return Refuse(why, kNoStripMemory);
    }
}

bool StreamDensityBands(int64_t lines, int32_t columns, const DensityBands& bands, const StreamOptions& options,
                        const StripRead& read, const std::vector<StripWrite>& writes, std::string* why)
{
    if (!DensityBandsServed(bands, why))
        return false;
    if (bands.Bands.size() != writes.size())
        return Refuse(why, "Each band needs a writer of its own.");
    if (!ValidSize(lines, columns, why))
        return false;
    if (lines == 0 || columns == 0)
        return true;
    try {
        return StreamStrips(lines, columns, BandsWork(lines, columns, bands), options, read, writes, why);
    } catch (const std::bad_alloc&) {
        return Refuse(why, kNoStripMemory);
    }
}

bool StreamGrayCounts(int64_t lines, int32_t columns, const StreamOptions& options, const StripRead& read,
                      std::array<int64_t, 256>& counts, std::string* why)
{
    counts.fill(0);
    if (!ValidSize(lines, columns, why))
        return false;
    if (lines == 0 || columns == 0)
        return true;
    const int64_t columns64 = columns;
    const int64_t budget = options.MemoryBudget > 0 ? options.MemoryBudget : kDefaultStreamBudget;
    if (columns64 > budget) {
        if (why)
            *why = "The memory budget of " + std::to_string(budget) +
                   " bytes cannot hold a line: " + std::to_string(columns64) + " bytes are needed.";
        return false;
    }
    const int64_t wanted = options.StripLines > 0 ? options.StripLines : (kCountStripBytes + columns64 - 1) / columns64;
    const int64_t depth = 2 * columns64 <= budget && lines > 1 ? 2 : 1;
    const int64_t strip = std::min({wanted, lines, budget / (depth * columns64), MostStripLines(columns64)});
    const int64_t strips = (lines + strip - 1) / strip;
    std::vector<Raster> in;
    for (int64_t k = 0; k < std::min(depth, strips); ++k) {
        in.push_back(AllocateRaster(columns, static_cast<int32_t>(strip)));
        if (!in.back()) {
            if (why)
                *why = "Not enough memory for the strips of the gray-value counts.";
            return false;
        }
    }
    const int64_t buffers = static_cast<int64_t>(in.size());

    Stages stages(options.Cancel);
    auto reader = [&] {
        for (int64_t k = 0; k < strips; ++k) {
            Raster& buffer = in[static_cast<size_t>(k % buffers)];
            if (!stages.Wait([&] { return stages.computed > k - buffers; }) || !stages.Go())
                return;
            const int64_t n = std::min(strip, lines - k * strip);
            std::string reason;
            if (!read(k * strip, n, buffer.Data(), &reason))
                return stages.Fail(reason.empty() ? "The image could not be read." : reason);
            // The last strip's unused lines are zeros, taken off the count of 0.
            std::memset(buffer.Data() + n * columns64, 0, static_cast<size_t>((strip - n) * columns64));
            stages.Done(stages.read, k + 1);
        }
    };
    auto counter = [&] {
        for (int64_t k = 0; k < strips; ++k) {
            if (!stages.Wait([&] { return stages.read > k; }))
                return;
            const GrayCounts part = CountGrayValues(in[static_cast<size_t>(k % buffers)], options.Threads);
            for (int v = 0; v < 256; ++v)
                counts[v] += part[v];
            const int64_t n = std::min(strip, lines - k * strip);
            counts[0] -= (strip - n) * columns64;
            stages.Done(stages.computed, k + 1);
            if (options.Progress)
                options.Progress(k * strip + n, lines);
        }
    };
    RunStages(stages, counter, {reader});
    if (!stages.Finish(why)) {
        counts.fill(0);
        return false;
    }
    return true;
}

#include "density/Density.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "density/Disk.h"
#include "density/BitCount.h"
#include "density/ScaledShare.h"

// The hot loops are compiled for several instruction sets and picked at load
// time, so the binary runs on any x86-64 and still uses wide vectors.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define DENSIMAP_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define DENSIMAP_CLONES
#endif

// Lanes of two vectors picked by constant indices (into a, then b): the
// compilers spell it differently.
#if defined(__clang__)
#define DENSIMAP_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define DENSIMAP_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, decltype(a){__VA_ARGS__})
#endif

namespace {

// The item test on a gray value, reduced to one unsigned byte comparison:
// MinThreshold <= v <= MaxThreshold (signed 32-bit) holds exactly when
// uint8(v - lo) <= span, with lo and hi the thresholds clamped to 0..255.
struct ItemTest {
    bool Any = false;  // false: no gray value meets the thresholds
    uint8_t Lo = 0;
    uint8_t Span = 0;
};

ItemTest MakeItemTest(int32_t minThreshold, int32_t maxThreshold)
{
    ItemTest t;
    if (minThreshold > maxThreshold || maxThreshold < 0 || minThreshold > 255)
        return t;
    const int32_t lo = std::max(minThreshold, 0);
    const int32_t hi = std::min(maxThreshold, 255);
    t.Any = true;
    t.Lo = static_cast<uint8_t>(lo);
    t.Span = static_cast<uint8_t>(hi - lo);
    return t;
}

inline uint8_t IsItem(uint8_t v, uint8_t lo, uint8_t span)
{
    return static_cast<uint8_t>(static_cast<uint8_t>(v - lo) <= span);
}

DENSIMAP_CLONES
void AddItems(uint16_t* __restrict sums, const uint8_t* __restrict line, int64_t n, uint8_t lo, uint8_t span)
{
    for (int64_t j = 0; j < n; ++j)
        sums[j] = static_cast<uint16_t>(sums[j] + IsItem(line[j], lo, span));
}

DENSIMAP_CLONES
void SlideItems(uint16_t* __restrict sums, const uint8_t* __restrict entering, const uint8_t* __restrict leaving,
                int64_t n, uint8_t lo, uint8_t span)
{
    for (int64_t j = 0; j < n; ++j)
        sums[j] = static_cast<uint16_t>(sums[j] + IsItem(entering[j], lo, span) - IsItem(leaving[j], lo, span));
}

typedef uint16_t Halves32 __attribute__((vector_size(64)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

// p[0] = 0, p[j + 1] = p[j] + items[j], modulo 2^16: a difference of two
// entries is the count of the columns between them whenever that count < 2^16.
// Taken 32 columns at a time inside a vector, so no chain of one addition per
// column forms.
DENSIMAP_CLONES
void PrefixItems(uint16_t* __restrict p, const uint8_t* __restrict items, int64_t n)
{
    const Halves32 zero = {};
    uint16_t carry = 0;
    p[0] = 0;
    int64_t j = 0;
    for (; j + 32 <= n; j += 32) {
        Bytes32 bytes;
        std::memcpy(&bytes, items + j, sizeof bytes);
        Halves32 v = __builtin_convertvector(bytes, Halves32);
        v += DENSIMAP_SHUFFLE(v, zero, 32, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
        v += DENSIMAP_SHUFFLE(v, zero, 32, 32, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29);
        v += DENSIMAP_SHUFFLE(v, zero, 32, 32, 32, 32, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27);
        v += DENSIMAP_SHUFFLE(v, zero, 32, 32, 32, 32, 32, 32, 32, 32, 0,  1,  2,  3,  4,  5,  6,  7,
                                                 8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23);
        v += DENSIMAP_SHUFFLE(v, zero, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
                                                 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15);
        // The carry chain is one addition per vector: the vector's own total
        // is taken before the carry goes in.
        const auto total = v[31];
        v += carry;
        std::memcpy(p + 1 + j, &v, sizeof v);
        carry += total;
    }
    for (; j < n; ++j) {
        carry = static_cast<uint16_t>(carry + items[j]);
        p[j + 1] = carry;
    }
}

DENSIMAP_CLONES
void ItemLine(uint8_t* __restrict items, const uint8_t* __restrict line, int64_t n, uint8_t lo, uint8_t span)
{
    for (int64_t j = 0; j < n; ++j)
        items[j] = IsItem(line[j], lo, span);
}

int WorkerCount(const DensityOptions& options, int64_t items)
{
    int64_t n = options.Threads;
    if (n <= 0)
        n = std::max(1u, std::thread::hardware_concurrency());
    n = std::min<int64_t>({n, items, 256});
    return static_cast<int>(std::max<int64_t>(n, 1));
}

// Calls loop(worker) for workers 0..n-1 on their own threads, the caller being
// worker 0, and returns when every call has returned. Workers other than 0
// may be missing when a thread cannot be started.
void SpawnAndRun(int workers, const std::function<void(int)>& loop)
{
    std::vector<std::thread> threads;
    try {
        threads.reserve(static_cast<size_t>(workers - 1));
        for (int t = 1; t < workers; ++t)
            threads.emplace_back(loop, t);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    loop(0);
    for (std::thread& t : threads)
        t.join();
}

// The same on threads kept from one treatment to the next: starting 14 threads
// takes about 0.4 ms here, a fifth of a square treatment on all cores. One
// treatment at a time uses the pool; another one running meanwhile (from
// another thread) starts its own threads.
class WorkerPool {
public:
    void Run(int workers, const std::function<void(int)>& loop)
    {
        std::unique_lock run(runMutex_, std::try_to_lock);
        if (!run.owns_lock())
            return SpawnAndRun(workers, loop);
        {
            std::lock_guard lock(mutex_);
            while (static_cast<int>(threads_.size()) < workers - 1) {
                try {
                    const int worker = static_cast<int>(threads_.size()) + 1;
                    threads_.emplace_back([this, worker] { Serve(worker); });
                } catch (const std::system_error&) {
                    break;
                } catch (const std::bad_alloc&) {
                    break;
                }
            }
            job_ = &loop;
            helpers_ = std::min(workers - 1, static_cast<int>(threads_.size()));
            pending_ = helpers_;
            ++generation_;
        }
        wake_.notify_all();
        loop(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

    ~WorkerPool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

private:
    void Serve(int worker)
    {
        int64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            if (worker > helpers_)
                continue;
            const std::function<void(int)>* job = job_;
            lock.unlock();
            (*job)(worker);
            lock.lock();
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    std::mutex runMutex_;  // held by the treatment using the pool
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;  // worker k + 1 is threads_[k]
    const std::function<void(int)>* job_ = nullptr;
    int helpers_ = 0, pending_ = 0;
    int64_t generation_ = 0;
    bool stop_ = false;
};

WorkerPool& SharedPool()
{
    static WorkerPool pool;
    return pool;
}

// One computation's progress and stop: finished lines go to the caller's
// Progress, one call at a time so that the counts it sees never go down; the
// work stops when the caller cancels or when any worker throws (the first
// exception is kept and thrown again once every worker has stopped).
class WorkControl {
public:
    WorkControl(const DensityOptions& options, int64_t total)
        : progress_(options.Progress), cancel_(options.Cancel), total_(total)
    {
    }

    void Add(int64_t lines)
    {
        std::lock_guard lock(mutex_);
        done_ += lines;
        if (progress_)
            progress_(done_, total_);
    }

    // True once the work should end early; checked between pieces of work.
    bool Stopped() const
    {
        return failed_.load(std::memory_order_relaxed) ||
               (cancel_ && cancel_->load(std::memory_order_relaxed));
    }

    // Runs work(worker, item) for every item 0..items-1 on `workers` threads,
    // the calling thread being worker 0, until the work stops. Items are handed
    // out one at a time; if a thread cannot be started the others take over
    // its share, so every item is done.
    template <class Work>
    void RunParallel(int workers, int64_t items, const Work& work)
    {
        std::atomic<int64_t> next{0};
        const std::function<void(int)> loop = [&](int worker) {
            try {
                for (int64_t item = next.fetch_add(1); item < items && !Stopped(); item = next.fetch_add(1))
                    work(worker, item);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!error_)
                    error_ = std::current_exception();
                failed_ = true;
            }
        };
        if (workers <= 1)
            loop(0);
        else
            SharedPool().Run(workers, loop);
        if (error_)
            std::rethrow_exception(error_);
    }

    // The outcome once the last RunParallel has returned: false with the reason
    // when the caller cancelled.
    bool Finish(std::string* why) const
    {
        if (!Stopped())
            return true;
        if (why)
            *why = "The treatment was cancelled.";
        return false;
    }

private:
    const std::function<void(int64_t, int64_t)>& progress_;
    const std::atomic<bool>* cancel_;
    int64_t total_;
    std::mutex mutex_;
    int64_t done_ = 0;
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
};

// Clears the lines outside the interior and the border columns of interior lines.
void ClearBorderLines(Raster& result, int32_t h)
{
    const int64_t columns = result.Columns();
    const int32_t lines = result.Lines();
    for (int32_t i = 0; i < h; ++i) {
        std::memset(result[i], 0, static_cast<size_t>(columns));
        std::memset(result[lines - 1 - i], 0, static_cast<size_t>(columns));
    }
}

// Part `part` of `parts` of the same: the 2h lines outside the interior shared
// out evenly, so that workers can clear them side by side.
void ClearBorderLinesPart(Raster& result, int64_t h, int64_t part, int64_t parts)
{
    const int64_t columns = result.Columns();
    const int64_t lines = result.Lines();
    for (int64_t k = 2 * h * part / parts; k < 2 * h * (part + 1) / parts; ++k)
        std::memset(result[static_cast<int32_t>(k < h ? k : lines - 2 * h + k)], 0, static_cast<size_t>(columns));
}

void ClearBorderColumns(uint8_t* out, int64_t columns, int64_t h)
{
    std::memset(out, 0, static_cast<size_t>(h));
    std::memset(out + columns - h, 0, static_cast<size_t>(h));
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// An uninitialised array for a large working table, on huge pages where the
// system offers them: the disk counting reads hundreds of its lines at once,
// and with small pages every one of them would need its own TLB entry.
template <class T>
T* AllocateLarge(size_t count)
{
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t bytes = (count * sizeof(T) + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, bytes);
#ifdef MADV_HUGEPAGE
    if (p)
        ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
}

constexpr int64_t kProgressLines = 32;

// The scaled share of every count: computed in vector lanes by its rule where
// the processor and the total allow (measured: 2.5 x faster than reading the
// table), else read as bytes or, for tables of up to 2^22 counts, as 32-bit
// words or as blocks of them, which vector gathers can read.
struct ShareLookup {
    ShareRule Rule;  // when usable, neither Words nor Blocks are made
    const uint8_t* Bytes = nullptr;
    std::vector<uint32_t> Words;   // empty when the table is too long or Blocks serve
    std::vector<uint32_t> Blocks;  // see MakeBlocks; empty unless chosen
    int Shift = 0;
};

// The table never decreases (it is filled by runs of rising values), so when
// its steps lie at least 2^shift counts apart, an aligned block of 2^shift
// counts holds at most one step. One word per block then gives every value: the
// value at the block's start (bits 0-7), at its end (bits 8-15) and the offset
// of the step (bits 16-31; 2^shift when there is none).
bool MakeBlocks(const std::vector<uint8_t>& table, ShareLookup& lookup)
{
    constexpr int kFewestShift = 6;
    constexpr int kMostShift = 15;  // an offset of 2^15 still fits in 16 bits
    const uint8_t* t = table.data();
    const int64_t size = static_cast<int64_t>(table.size());
    int64_t gap = INT64_MAX, previous = -1;
    for (int32_t v = t[0]; v < t[size - 1]; ++v) {
        const int64_t at = std::upper_bound(t, t + size, static_cast<uint8_t>(v)) - t;
        if (at == previous)
            continue;
        if (previous >= 0)
            gap = std::min(gap, at - previous);
        previous = at;
    }
    int shift = 0;
    while (shift < kMostShift && (int64_t{2} << shift) <= gap)
        ++shift;
    if (shift < kFewestShift)
        return false;
    const int64_t block = int64_t{1} << shift;
    const int64_t blocks = ((size - 1) >> shift) + 1;
    try {
        lookup.Blocks.resize(static_cast<size_t>(blocks));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int64_t b = 0; b < blocks; ++b) {
        const int64_t from = b << shift, to = std::min(size - 1, from + block - 1);
        const uint32_t start = t[from], end = t[to];
        const int64_t step = start == end ? block : std::upper_bound(t + from, t + to + 1, t[from]) - (t + from);
        lookup.Blocks[static_cast<size_t>(b)] = start | end << 8 | static_cast<uint32_t>(step) << 16;
    }
    lookup.Shift = shift;
    return true;
}

// Blocks are taken when `blocks` is set and the table is long (see MakeBlocks).
// Measured: with many threads, a table of many counts is read faster through
// its blocks, a few kilobytes, than widened to megabytes of words that every
// thread reads from the shared cache; on one thread the words are faster.
bool MakeLookup(const std::vector<uint8_t>& table, ShareLookup& lookup, bool blocks)
{
    lookup.Bytes = table.data();
    lookup.Rule = MakeShareRule(table);
    if (lookup.Rule.Usable)
        return true;
    if (blocks && table.size() > (size_t{1} << 18) && MakeBlocks(table, lookup))
        return true;
    if (table.size() > (size_t{1} << 22))
        return true;
    try {
        lookup.Words.assign(table.begin(), table.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// out[k] = table[count[k]]; when `centered`, the count is taken as 0 where the
// centre is no item pixel.
template <bool centered, class Count, class Entry>
inline void EmitBody(uint8_t* __restrict out, const Count* __restrict count, const uint8_t* __restrict centre,
                     const Entry* __restrict table, int64_t n, uint8_t lo, uint8_t span)
{
    for (int64_t k = 0; k < n; ++k) {
        uint32_t v = count[k];
        if constexpr (centered)
            v *= IsItem(centre[k], lo, span);
        out[k] = static_cast<uint8_t>(table[v]);
    }
}

DENSIMAP_CLONES
void EmitAll16(uint8_t* __restrict out, const uint16_t* __restrict count, const uint8_t* __restrict centre,
               const uint32_t* __restrict table, int64_t n, uint8_t lo, uint8_t span)
{
    EmitBody<false>(out, count, centre, table, n, lo, span);
}

DENSIMAP_CLONES
void EmitCentered16(uint8_t* __restrict out, const uint16_t* __restrict count, const uint8_t* __restrict centre,
                    const uint32_t* __restrict table, int64_t n, uint8_t lo, uint8_t span)
{
    EmitBody<true>(out, count, centre, table, n, lo, span);
}

DENSIMAP_CLONES
void EmitAll32(uint8_t* __restrict out, const uint32_t* __restrict count, const uint8_t* __restrict centre,
               const uint32_t* __restrict table, int64_t n, uint8_t lo, uint8_t span)
{
    EmitBody<false>(out, count, centre, table, n, lo, span);
}

DENSIMAP_CLONES
void EmitCentered32(uint8_t* __restrict out, const uint32_t* __restrict count, const uint8_t* __restrict centre,
                    const uint32_t* __restrict table, int64_t n, uint8_t lo, uint8_t span)
{
    EmitBody<true>(out, count, centre, table, n, lo, span);
}

template <bool centered, class Count>
inline void EmitBlocksBody(uint8_t* __restrict out, const Count* __restrict count, const uint8_t* __restrict centre,
                           const uint32_t* __restrict blocks, int shift, int64_t n, uint8_t lo, uint8_t span)
{
    const uint32_t mask = (uint32_t{1} << shift) - 1;
    for (int64_t k = 0; k < n; ++k) {
        uint32_t v = count[k];
        if constexpr (centered)
            v *= IsItem(centre[k], lo, span);
        const uint32_t w = blocks[v >> shift];
        out[k] = static_cast<uint8_t>((v & mask) >= (w >> 16) ? w >> 8 : w);
    }
}

DENSIMAP_CLONES
void EmitBlocksAll(uint8_t* __restrict out, const uint32_t* __restrict count, const uint8_t* __restrict centre,
                   const uint32_t* __restrict blocks, int shift, int64_t n, uint8_t lo, uint8_t span)
{
    EmitBlocksBody<false>(out, count, centre, blocks, shift, n, lo, span);
}

DENSIMAP_CLONES
void EmitBlocksCentered(uint8_t* __restrict out, const uint32_t* __restrict count, const uint8_t* __restrict centre,
                        const uint32_t* __restrict blocks, int shift, int64_t n, uint8_t lo, uint8_t span)
{
    EmitBlocksBody<true>(out, count, centre, blocks, shift, n, lo, span);
}

template <class Count>
void Emit(bool centered, uint8_t* out, const Count* count, const uint8_t* centre, const ShareLookup& lookup,
          int64_t n, uint8_t lo, uint8_t span)
{
    const uint32_t* words = lookup.Words.data();
    const uint32_t* blocks = lookup.Blocks.data();
    if (lookup.Rule.Usable) {
        EmitShares(out, count, centre, lookup.Rule, n, centered, lo, span);
    } else if (!lookup.Blocks.empty()) {
        if constexpr (sizeof(Count) == 4)
            (centered ? EmitBlocksCentered : EmitBlocksAll)(out, count, centre, blocks, lookup.Shift, n, lo, span);
        else if (centered)
            EmitBlocksBody<true>(out, count, centre, blocks, lookup.Shift, n, lo, span);
        else
            EmitBlocksBody<false>(out, count, centre, blocks, lookup.Shift, n, lo, span);
    } else if (lookup.Words.empty()) {
        if (centered)
            EmitBody<true>(out, count, centre, lookup.Bytes, n, lo, span);
        else
            EmitBody<false>(out, count, centre, lookup.Bytes, n, lo, span);
    } else if constexpr (sizeof(Count) == 2) {
        (centered ? EmitCentered16 : EmitAll16)(out, count, centre, words, n, lo, span);
    } else {
        (centered ? EmitCentered32 : EmitAll32)(out, count, centre, words, n, lo, span);
    }
}

typedef uint32_t Words16 __attribute__((vector_size(64)));
typedef uint16_t Halves16 __attribute__((vector_size(32)));

// lanes becomes the running sum of its 16 lanes after `carry` (four shifted additions, so no
// chain of one addition per lane forms); carry becomes the last lane. The
// carry chain is one addition per vector: the vector's own total is taken
// before the carry goes in.
inline void RunningSum16(Words16& lanes, uint32_t& carry)
{
    const Words16 zero = {};
    Words16 v = lanes;
    v += DENSIMAP_SHUFFLE(v, zero, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    v += DENSIMAP_SHUFFLE(v, zero, 16, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
    v += DENSIMAP_SHUFFLE(v, zero, 16, 16, 16, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    v += DENSIMAP_SHUFFLE(v, zero, 16, 16, 16, 16, 16, 16, 16, 16, 0, 1, 2, 3, 4, 5, 6, 7);
    const uint32_t total = v[15];
    lanes = v + carry;
    carry += total;
}

// Window counts k0 .. k0 + n - 1 of a line (k0 >= 1) into counts: each is the
// one before, `carry` for the first, plus the column entering on the right
// less the one leaving on the left (modulo 2^32, exact since counts fit).
// Returns the last.
DENSIMAP_CLONES
uint32_t WindowCounts(uint32_t* __restrict counts, const uint16_t* __restrict sums, int64_t k0, int64_t n,
                      int64_t width, uint32_t carry)
{
    const uint16_t* entering = sums + k0 + width - 1;
    const uint16_t* leaving = sums + k0 - 1;
    int64_t t = 0;
    for (; t + 16 <= n; t += 16) {
        Halves16 in, out;
        std::memcpy(&in, entering + t, sizeof in);
        std::memcpy(&out, leaving + t, sizeof out);
        Words16 v = __builtin_convertvector(in, Words16) - __builtin_convertvector(out, Words16);
        RunningSum16(v, carry);
        std::memcpy(counts + t, &v, sizeof v);
    }
    for (; t < n; ++t) {
        carry += uint32_t{entering[t]} - leaving[t];
        counts[t] = carry;
    }
    return carry;
}

// Column sums of image lines [from, to) into sums (modulo 2^16).
void SumLines(uint16_t* sums, const Raster& original, int64_t from, int64_t to, uint8_t lo, uint8_t span)
{
    const int64_t columns = original.Columns();
    std::memset(sums, 0, static_cast<size_t>(columns) * sizeof(uint16_t));
    for (int64_t m = from; m < to; ++m)
        AddItems(sums, original[static_cast<int32_t>(m)], columns, lo, span);
}

DENSIMAP_CLONES
void AddSums(uint16_t* __restrict sums, const uint16_t* __restrict part, int64_t n)
{
    for (int64_t j = 0; j < n; ++j)
        sums[j] = static_cast<uint16_t>(sums[j] + part[j]);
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
        std::memset(sums, 0, static_cast<size_t>(columns_) * sizeof(uint16_t));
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

// Square window of half side h: running column sums of the 2h + 1 lines around
// the current one, then along the line each window's count is the one before
// plus the entering column less the leaving one. Each band of lines starts its column sums either afresh or,
// when its window is tall beside the band, from piece sums that all workers
// compute first (BandStarts), so no band re-reads 2h + 1 lines alone.
bool SquareDensity(const Raster& original, Raster& result, int32_t h, bool centered, const ItemTest& item,
                   const std::vector<uint8_t>& table, const DensityOptions& options, std::string* why)
{
    const int32_t lines = original.Lines();
    const int64_t columns = original.Columns();
    const int64_t first = h, last = lines - h;  // interior lines [first, last)
    const int64_t interior = last - first;
    const int64_t width = 2 * int64_t{h} + 1;
    const int workers = WorkerCount(options, interior);
    const int64_t bands = workers;

    // Per band: column sums (a window column holds at most 2h + 1 <= 46339 items,
    // so 16 bits suffice) and the window counts of a piece of line, small
    // enough to stay in the first-level cache until their values are written.
    constexpr int64_t kPiece = 512;
    struct Buffers {
        std::unique_ptr<uint16_t[]> sums;
        std::unique_ptr<uint32_t[]> counts;
    };
    std::vector<Buffers> buffers(static_cast<size_t>(bands));
    for (Buffers& b : buffers) {
        b.sums.reset(new (std::nothrow) uint16_t[static_cast<size_t>(columns)]);
        b.counts.reset(new (std::nothrow) uint32_t[kPiece]);
        if (!b.sums || !b.counts) {
            if (why)
                *why = "Not enough memory for the density computation.";
            return false;
        }
    }

    ShareLookup lut;
    if (!MakeLookup(table, lut, workers > 1)) {
        if (why)
            *why = "Not enough memory for the density computation.";
        return false;
    }
    const uint8_t lo = item.Lo, span = item.Span;
    // Measured: the shared start pays once the window is more than about twice
    // as tall as a band. Without the memory for it, bands start afresh.
    bool shared = bands > 1 && width > 2 * (interior / bands);
    BandStarts starts;
    if (shared)
        shared = starts.Plan(original, first, interior, bands, h, workers);

    WorkControl progress(options, interior);
    progress.RunParallel(workers, bands, [&](int, int64_t b) {
        ClearBorderLinesPart(result, h, b, bands);
        const int64_t begin = first + interior * b / bands;
        const int64_t end = first + interior * (b + 1) / bands;
        if (begin >= end)
            return;
        uint16_t* sums = buffers[static_cast<size_t>(b)].sums.get();
        uint32_t* counts = buffers[static_cast<size_t>(b)].counts.get();
        if (shared) {
            starts.Help(original, lo, span);
            starts.Start(sums, begin - h, begin + h + 1);
        } else {
            SumLines(sums, original, begin - h, begin + h + 1, lo, span);
        }
        int64_t reported = begin;
        for (int64_t i = begin; i < end && !progress.Stopped(); ++i) {
            if (i > begin)
                SlideItems(sums, original[static_cast<int32_t>(i + h)], original[static_cast<int32_t>(i - h - 1)],
                           columns, lo, span);
            uint8_t* out = result[static_cast<int32_t>(i)];
            const uint8_t* centre = original[static_cast<int32_t>(i)];
            ClearBorderColumns(out, columns, h);
            uint32_t carry = 0;
            for (int64_t j = 0; j < width; ++j)
                carry += sums[j];
            if (lut.Rule.Usable) {
                out[h] = centered && !IsItem(centre[h], lo, span) ? 0 : lut.Bytes[carry];
                SquareShares(out + h + 1, sums, 1, columns - 2 * h - 1, width, carry, centre + h + 1, lut.Rule,
                             centered, lo, span);
            } else {
                for (int64_t k0 = 0; k0 < columns - 2 * h; k0 += kPiece) {
                    const int64_t n = std::min(kPiece, columns - 2 * h - k0);
                    if (k0 == 0) {
                        counts[0] = carry;
                        carry = WindowCounts(counts + 1, sums, 1, n - 1, width, carry);
                    } else {
                        carry = WindowCounts(counts, sums, k0, n, width, carry);
                    }
                    Emit(centered, out + h + k0, counts, centre + h + k0, lut, n, lo, span);
                }
            }
            if (i + 1 - reported >= kProgressLines || i + 1 == end) {
                progress.Add(i + 1 - reported);
                reported = i + 1;
            }
        }
    });
    return progress.Finish(why);
}

// For each of `tile` output lines g: counts[g * pitch + k] = the disk's count
// at column k, for k < n, disk line d of output line g reading the prefix row
// rows + (g + d) x stride. 32 columns are counted at once in a register; for
// each such strip all the tile's lines run before the next strip, so the source
// rows they share are read from the first-level cache. Rows are read up to 31
// entries past column n + right (the caller pads them), and counts are written
// a full vector at a time.
DENSIMAP_CLONES
void CountTile(uint16_t* __restrict counts, int64_t pitch, int64_t tile, const uint16_t* __restrict rows,
               int64_t stride, const DiskRun* __restrict runs, int64_t count, int64_t n)
{
    for (int64_t k0 = 0; k0 < n; k0 += 32) {
        for (int64_t g = 0; g < tile; ++g) {
            Halves32 acc = {};
            const uint16_t* row = rows + g * stride + k0;
            for (int64_t d = 0; d < count; ++d, row += stride) {
                Halves32 high, low;
                std::memcpy(&high, row + runs[d].Right + 1, sizeof high);
                std::memcpy(&low, row + runs[d].Left, sizeof low);
                acc += high - low;
            }
            std::memcpy(counts + g * pitch + k0, &acc, sizeof acc);
        }
    }
}

// Circular window of a small disk (radius below kBitDiskRadius: one run per
// disk line, fewer than 2^16 pixels). Every line gets its prefix sums p (16
// bits, wrapping); the run of line offset dy from column offset a to b then
// counts with two reads, p[i+dy][j+b+1] - p[i+dy][j+a]. Output lines go by
// tiles of a few lines and a block of columns, 32 columns at once in 16-bit
// lanes held in a register (CountTile); modulo 2^16 is exact since every
// count is below 2^16.
//
// The prefix rows come from one of two places. For small radii each worker
// takes a band of lines and keeps a rolling window of the rows its tiles need,
// every row stored twice (at slot m mod W and at slot m mod W + W) so that any
// W consecutive rows are contiguous; nothing of image size is allocated, so no
// fresh memory has to be cleared by the system. For short images (or many
// workers) the rows of the whole image are computed once into one table.
bool DiskDensity(const Raster& original, Raster& result, const Disk& disk, bool centered, const ItemTest& item,
                 const std::vector<uint8_t>& table, const DensityOptions& options, std::string* why)
{
    constexpr int64_t kTileLines = 8;
    constexpr int64_t kTileColumns = 1024;
    const int32_t lines = original.Lines();
    const int64_t columns = original.Columns();
    const int32_t h = disk.Radius;
    // Prefix rows start an odd number of 64-byte units apart, so that
    // neighbouring rows do not compete for the same cache sets, and hold at
    // least 32 entries of zero padding after their columns + 1 entries (rows
    // are read a full vector at a time).
    int64_t stride = (columns + 1 + 32 + 31) / 32 * 32;
    if ((stride / 32) % 2 == 0)
        stride += 32;
    const int64_t first = h, last = lines - h;
    const int64_t interior = last - first;
    auto outOfMemory = [why] {
        if (why)
            *why = "Not enough memory for the density computation.";
        return false;
    };

    const DiskRun* runs = disk.Runs.data();  // one per line offset, from -h

    const int64_t tiles = (interior + kTileLines - 1) / kTileLines;
    const int workers = WorkerCount(options, tiles);
    const int64_t window = 2 * int64_t{h} + kTileLines;  // rows one tile reads
    // Measured: the rolling window wins while it stays small (it recomputes 2h
    // rows per band and copies each row once more); beyond, the table does.
    const bool rolling = 2 * window * workers <= lines;
    const int64_t rowsHeld = rolling ? 2 * window : lines;  // per worker, or for all

    struct Buffers {
        std::unique_ptr<uint16_t[]> counts;
        std::unique_ptr<uint16_t[], FreeDeleter> prefix;  // rolling window only
        std::unique_ptr<uint8_t[]> items;  // one line's item cells
    };
    std::vector<Buffers> buffers(static_cast<size_t>(workers));
    std::unique_ptr<uint16_t[], FreeDeleter> prefix;  // whole table only
    if (!rolling) {
        prefix.reset(AllocateLarge<uint16_t>(static_cast<size_t>(lines * stride)));
        if (!prefix)
            return outOfMemory();
    }
    for (Buffers& b : buffers) {
        b.counts.reset(new (std::nothrow) uint16_t[kTileLines * kTileColumns]);
        b.items.reset(new (std::nothrow) uint8_t[static_cast<size_t>(columns)]);
        if (rolling)
            b.prefix.reset(AllocateLarge<uint16_t>(static_cast<size_t>(rowsHeld * stride)));
        if (!b.counts || !b.items || (rolling && !b.prefix))
            return outOfMemory();
    }
    ShareLookup lut;
    if (!MakeLookup(table, lut, false))
        return outOfMemory();

    const uint8_t lo = item.Lo, span = item.Span;
    // Prefix row of image line m into p; `cells` is room for its item cells.
    auto makeRow = [&](int64_t m, uint16_t* p, uint8_t* cells) {
        ItemLine(cells, original[static_cast<int32_t>(m)], columns, lo, span);
        PrefixItems(p, cells, columns);
        std::fill(p + columns + 1, p + stride, uint16_t{0});
    };
    WorkControl progress(options, interior);
    if (!rolling) {
        const int64_t chunks = (lines + 63) / 64;
        progress.RunParallel(std::min(workers, WorkerCount(options, chunks)), chunks, [&](int worker, int64_t c) {
            const int64_t end = std::min<int64_t>(lines, (c + 1) * 64);
            for (int64_t m = c * 64; m < end; ++m)
                makeRow(m, prefix.get() + m * stride, buffers[static_cast<size_t>(worker)].items.get());
        });
    }

    // Counts the tile of output lines i0 .. i0 + tile - 1; rows[k x stride] is
    // the prefix row of image line i0 - h + k.
    auto countTile = [&](Buffers& b, int64_t i0, int64_t tile, const uint16_t* rows) {
        uint16_t* counts = b.counts.get();
        for (int64_t g = 0; g < tile; ++g)
            ClearBorderColumns(result[static_cast<int32_t>(i0 + g)], columns, h);
        for (int64_t j0 = h; j0 < columns - h; j0 += kTileColumns) {
            const int64_t n = std::min(kTileColumns, columns - h - j0);
            CountTile(counts, kTileColumns, tile, rows + j0, stride, runs, 2 * int64_t{h} + 1, n);
            for (int64_t g = 0; g < tile; ++g) {
                const int32_t i = static_cast<int32_t>(i0 + g);
                Emit(centered, result[i] + j0, counts + g * kTileColumns, original[i] + j0, lut, n, lo, span);
            }
        }
    };

    ClearBorderLines(result, h);
    if (!rolling) {
        progress.RunParallel(workers, tiles, [&](int worker, int64_t c) {
            const int64_t i0 = first + c * kTileLines;
            const int64_t tile = std::min(last, i0 + kTileLines) - i0;
            countTile(buffers[static_cast<size_t>(worker)], i0, tile, prefix.get() + (i0 - h) * stride);
            progress.Add(tile);
        });
        return progress.Finish(why);
    }
    // Rolling windows: one band of whole tiles per worker.
    const int64_t slots = window;  // a row lives at slot m mod slots and slot + slots
    progress.RunParallel(workers, workers, [&](int worker, int64_t band) {
        Buffers& b = buffers[static_cast<size_t>(worker)];
        const int64_t firstTile = tiles * band / workers, endTile = tiles * (band + 1) / workers;
        int64_t next = -1;  // next image line to bring into the window
        for (int64_t c = firstTile; c < endTile && !progress.Stopped(); ++c) {
            const int64_t i0 = first + c * kTileLines;
            const int64_t tile = std::min(last, i0 + kTileLines) - i0;
            const int64_t top = i0 - h, bottom = i0 + tile + h;  // rows [top, bottom) needed
            if (next < top)
                next = top;
            for (; next < bottom; ++next) {
                const int64_t slot = next % slots;
                uint16_t* p = b.prefix.get() + slot * stride;
                makeRow(next, p, b.items.get());
                std::memcpy(p + slots * stride, p, static_cast<size_t>(stride) * sizeof(uint16_t));
            }
            countTile(b, i0, tile, b.prefix.get() + (top % slots) * stride);
            progress.Add(tile);
        }
    });
    return progress.Finish(why);
}

// From this radius on disks are counted from bit rows (BitDiskDensity), below
// it from 16-bit prefix rows (DiskDensity). Measured on 4096^2, one thread:
// radius 1 18 ms against 20-31 ms, radius 10 35 ms against 23-28 ms.
constexpr int32_t kBitDiskRadius = 4;

// window[t] = window[t - 1] + delta[t] for t < kOffsetBlock (modulo 2^32),
// window[-1] being `carry`; returns the last window.
DENSIMAP_CLONES
uint32_t RunningSums(uint32_t* __restrict window, const uint32_t* __restrict delta, uint32_t carry)
{
    static_assert(kOffsetBlock % 16 == 0);
    for (int64_t t = 0; t < kOffsetBlock; t += 16) {
        Words16 v;
        std::memcpy(&v, delta + t, sizeof v);
        RunningSum16(v, carry);
        std::memcpy(window + t, &v, sizeof v);
    }
    return carry;
}

// Circular window counted from bit rows of the item cells (CountOffsets, 512
// columns at once). Along a line the count changes from one column to the next
// by the cells entering at the right end of each run of the disk less the
// cells leaving at its left end, so each run costs two offsets whatever its
// length; a run starts at a column whose window holds no image cell yet (count
// 0). Single missing cells (beyond radius 235) cost one offset each as they
// are: their items are counted and taken off the running count.
bool BitDiskDensity(const Raster& original, Raster& result, const Disk& disk, bool centered, const ItemTest& item,
                    const std::vector<uint8_t>& table, const DensityOptions& options, std::string* why)
{
    constexpr int64_t kTileLines = kMostGroupLines;
    constexpr int64_t kBlock = kOffsetBlock;
    const int32_t lines = original.Lines();
    const int64_t columns = original.Columns();
    const int64_t h = disk.Radius;
    const int64_t first = h, last = lines - h;
    const int64_t interior = last - first;
    auto outOfMemory = [why] {
        if (why)
            *why = "Not enough memory for the density computation.";
        return false;
    };

    // Offsets are read from blocks starting up to h + 63 columns left of column
    // 0, one column further left for the leaving cells.
    const BitRowShape shape(columns, 2 * h + 1);
    const int64_t x1 = shape.Pad + columns - h;    // bit of the first column past the interior
    const int64_t x0 = (shape.Pad - h) / 64 * 64;  // first block: its columns' windows are empty
    const int64_t blocks = (x1 - x0 + kBlock - 1) / kBlock;
    BitOffsets entering, leaving;
    GroupedBitOffsets holes;
    try {
        std::vector<std::pair<int64_t, int64_t>> missing;
        for (size_t k = 0; k < disk.Runs.size(); ++k) {
            // Runs that only one missing cell apart count as one run and holes.
            DiskRun run = disk.Runs[k];
            for (; k + 1 < disk.Runs.size() && disk.Runs[k + 1].Line == run.Line &&
                   disk.Runs[k + 1].Left == run.Right + 2;
                 ++k) {
                missing.emplace_back(run.Line, run.Right + 1);
                run.Right = disk.Runs[k + 1].Right;
            }
            entering.Add(run.Line, run.Right, shape);
            leaving.Add(run.Line, run.Left - 1, shape);
        }
        // Measured: bands of 128 lines keep the rows a band reads in the
        // first-level cache.
        holes.Build(missing, shape, 128);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }

    // Holes are counted by blocks of kGroupBlock columns from the interior's
    // first column (rounded down to a word), into the same counts.
    const int64_t holesFrom = (shape.Pad + h) / 64 * 64;
    const int64_t holeBlocks = (x1 - holesFrom + kGroupBlock - 1) / kGroupBlock;
    const int64_t lineCounts = std::max(blocks * kBlock, holesFrom - x0 + holeBlocks * kGroupBlock);

    ShareLookup lut;
    if (!MakeLookup(table, lut, false))
        return outOfMemory();
    // Run ends, running counts and shares in one pass where the processor
    // allows. Measured at radius 10, one thread: 15.6 ms with the counts
    // through memory, 14.0 ms without, and 11.4 ms once the leaving cells go
    // into the same sums and the running counts into 16-bit lanes.
    constexpr int64_t kMostFused = 32767;
    const bool fused = lut.Rule.Usable && HasDeltaShares() && entering.Size() <= kMostFused &&
                       leaving.Size() <= kMostFused;
    const bool anyHoles = holes.Size() > 0;

    const int64_t tiles = (interior + kTileLines - 1) / kTileLines;
    const int workers = WorkerCount(options, tiles);
    // Per worker: the deltas of a block and the counts of the tile's lines,
    // only where they go through memory (the holes do, in either pass).
    struct Buffers {
        std::unique_ptr<uint32_t[]> delta, counts;
    };
    std::vector<Buffers> buffers(static_cast<size_t>(workers));
    std::unique_ptr<uint64_t[], FreeDeleter> bits(AllocateLarge<uint64_t>(static_cast<size_t>(lines * shape.Words)));
    if (!bits)
        return outOfMemory();
    for (Buffers& b : buffers) {
        if (!fused)
            b.delta.reset(new (std::nothrow) uint32_t[kTileLines * kBlock]);
        if (!fused || anyHoles)
            b.counts.reset(new (std::nothrow) uint32_t[static_cast<size_t>(kTileLines * lineCounts)]);
        if ((!fused && !b.delta) || ((!fused || anyHoles) && !b.counts))
            return outOfMemory();
    }

    const uint8_t lo = item.Lo, span = item.Span;
    WorkControl progress(options, interior);
    const int64_t chunks = (lines + 63) / 64;
    progress.RunParallel(std::min(workers, WorkerCount(options, chunks)), chunks, [&](int, int64_t c) {
        for (int64_t m = c * 64; m < std::min<int64_t>(lines, (c + 1) * 64); ++m)
            PackItemBits(bits.get() + m * shape.Words, original[static_cast<int32_t>(m)], columns, lo, span, shape);
    });

    ClearBorderLines(result, static_cast<int32_t>(h));
    progress.RunParallel(workers, tiles, [&](int worker, int64_t c) {
        Buffers& b = buffers[static_cast<size_t>(worker)];
        const int64_t i0 = first + c * kTileLines;
        const int64_t i1 = std::min(last, i0 + kTileLines);
        const int64_t n = i1 - i0;
        uint32_t* counts = b.counts.get();  // line g's window column t at g x lineCounts + t
        const uint64_t* rows = bits.get() + i0 * shape.Words;
        if (!fused) {
            uint32_t* deltas[kTileLines];
            uint32_t carries[kTileLines] = {};
            for (int64_t g = 0; g < n; ++g)
                deltas[g] = b.delta.get() + g * kBlock;
            for (int64_t k = 0; k < blocks; ++k) {
                CountDeltaLines(deltas, static_cast<int>(n), rows, shape.Words, x0 + k * kBlock, entering, leaving);
                for (int64_t g = 0; g < n; ++g)
                    carries[g] = RunningSums(counts + g * lineCounts + k * kBlock, deltas[g], carries[g]);
            }
        } else if (anyHoles) {
            // The fused pass adds these counts to its own: they start at 0.
            std::memset(counts, 0, static_cast<size_t>(n * lineCounts) * sizeof(uint32_t));
        }
        // The holes of all the tile's lines at once, taken off: each band of
        // the disk's lines is read for all of them in turn.
        for (int64_t k = 0; anyHoles && k < holeBlocks; ++k) {
            const int64_t x = holesFrom + k * kGroupBlock;
            uint32_t* windows[kTileLines];
            for (int64_t g = 0; g < n; ++g)
                windows[g] = counts + g * lineCounts + (x - x0);
            CountOffsetGroupsLines(windows, static_cast<int>(n), rows, shape.Words, x, holes, true);
        }
        for (int64_t g = 0; g < n; ++g)
            ClearBorderColumns(result[static_cast<int32_t>(i0 + g)], columns, h);
        if (fused) {
            ShareLine share[kTileLines];
            for (int64_t g = 0; g < n; ++g) {
                share[g].Out = result[static_cast<int32_t>(i0 + g)];
                share[g].Centre = original[static_cast<int32_t>(i0 + g)];
            }
            for (int64_t k = 0; k < blocks; ++k) {
                for (int64_t g = 0; g < n; ++g)
                    share[g].Extra = anyHoles ? counts + g * lineCounts + k * kBlock : nullptr;
                CountDeltaSharesLines(share, static_cast<int>(n), rows, shape.Words, x0 + k * kBlock, entering,
                                      leaving, x0 + k * kBlock - shape.Pad, h, columns - h, lut.Rule, centered, lo,
                                      span);
            }
        } else {
            // Window column t is image column x0 + t - Pad.
            for (int64_t g = 0; g < n; ++g)
                Emit(centered, result[static_cast<int32_t>(i0 + g)] + h, counts + g * lineCounts + (shape.Pad + h - x0),
                     original[static_cast<int32_t>(i0 + g)] + h, lut, columns - 2 * h, lo, span);
        }
        progress.Add(i1 - i0);
    });
    return progress.Finish(why);
}

}  // namespace

bool ComputeDensity(const Raster& original, Raster& result, const DensityParameters& params,
                    const DensityOptions& options, std::string* why)
{
    auto fail = [why](const char* message) {
        if (why)
            *why = message;
        return false;
    };
    if (result.Lines() != original.Lines() || result.Columns() != original.Columns())
        return fail("The result image must have the size of the original image.");
    const bool square = params.WindowShape == 1;
    const bool circle = params.WindowShape == 2;
    if (square && params.WindowRange < 0)
        return fail("The range of the square must be 0 or more.");
    if (circle && params.WindowRadius < 1)
        return fail("The radius of the circle must be at least 1.");
    const int32_t lines = original.Lines();
    const int32_t columns = original.Columns();
    if (int64_t{lines} * columns == 0)
        return true;
    if (!original || !result)
        return fail("There is no image to compute the density of.");
    if (original.Data() == result.Data())
        return fail("The result must be held apart from the original image.");

    // Half side of the window in 64 bits: 2h + 1 must not wrap for any parameter.
    const int64_t h = square ? params.WindowRange : circle ? params.WindowRadius : 0;
    const int64_t side = 2 * h + 1;
    const ItemTest item = MakeItemTest(params.MinThreshold, params.MaxThreshold);
    // No window, a window larger than the image, or no item pixel anywhere:
    // every count is 0 and so is every value.
    if ((!square && !circle) || side > lines || side > columns || !item.Any) {
        result.Fill(0);
        return true;
    }

    const bool centered = params.TreatmentType == 1;
    const int32_t scale = ScaleMaximum(params.DynamicScale);
    if (square) {
        const std::vector<uint8_t> table = BuildShareTable(side * side, scale);
        if (table.empty())
            return fail("Not enough memory for the density computation.");
        return SquareDensity(original, result, static_cast<int32_t>(h), centered, item, table, options, why);
    }
    Disk disk;
    if (!BuildDisk(static_cast<int32_t>(h), disk, why, WorkerCount(options, h)))
        return false;
    const std::vector<uint8_t> table = BuildShareTable(DiskPixelCount(disk), scale);
    if (table.empty())
        return fail("Not enough memory for the density computation.");
    // Up to radius 235 every disk line is one run; small disks count it whole.
    if (disk.Radius >= kBitDiskRadius)
        return BitDiskDensity(original, result, disk, centered, item, table, options, why);
    return DiskDensity(original, result, disk, centered, item, table, options, why);
}

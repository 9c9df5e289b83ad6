#include "density/Density.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "density/Disk.h"
#include "density/ScaledShare.h"

// The hot loops are compiled for several instruction sets and picked at load
// time, so the binary runs on any x86-64 and still uses wide vectors.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define DENSIMAP_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define DENSIMAP_CLONES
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

// p[0] = 0, p[j + 1] = p[j] + item(line[j]), modulo 2^16: a difference of two
// entries is the count of the columns between them whenever that count < 2^16.
void PrefixItems(uint16_t* __restrict p, const uint8_t* __restrict line, int64_t n, uint8_t lo, uint8_t span)
{
    uint16_t sum = 0;
    p[0] = 0;
    for (int64_t j = 0; j < n; ++j) {
        sum = static_cast<uint16_t>(sum + IsItem(line[j], lo, span));
        p[j + 1] = sum;
    }
}

DENSIMAP_CLONES
void AddRun(uint16_t* __restrict acc, const uint16_t* __restrict high, const uint16_t* __restrict low, int64_t n)
{
    for (int64_t k = 0; k < n; ++k)
        acc[k] = static_cast<uint16_t>(acc[k] + static_cast<uint16_t>(high[k] - low[k]));
}

DENSIMAP_CLONES
void Widen(uint32_t* __restrict acc, const uint16_t* __restrict part, int64_t n)
{
    for (int64_t k = 0; k < n; ++k)
        acc[k] += part[k];
}

int WorkerCount(const DensityOptions& options, int64_t items)
{
    int64_t n = options.Threads;
    if (n <= 0)
        n = std::max(1u, std::thread::hardware_concurrency());
    n = std::min<int64_t>({n, items, 256});
    return static_cast<int>(std::max<int64_t>(n, 1));
}

// Runs work(worker, item) for every item 0..items-1 on `workers` threads, the
// calling thread being worker 0. Items are handed out one at a time; if a thread
// cannot be started the others take over its share, so every item is done.
template <class Work>
void RunParallel(int workers, int64_t items, const Work& work)
{
    std::atomic<int64_t> next{0};
    auto loop = [&](int worker) {
        for (int64_t item = next.fetch_add(1); item < items; item = next.fetch_add(1))
            work(worker, item);
    };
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

// Reports finished lines to the caller's Progress, from any worker. One call
// at a time, so the counts the caller sees never go down.
class ProgressCounter {
public:
    ProgressCounter(const DensityOptions& options, int64_t total) : progress_(options.Progress), total_(total) {}
    void Add(int64_t lines)
    {
        std::lock_guard lock(mutex_);
        done_ += lines;
        if (progress_)
            progress_(done_, total_);
    }

private:
    const std::function<void(int64_t, int64_t)>& progress_;
    int64_t total_;
    std::mutex mutex_;
    int64_t done_ = 0;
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

void ClearBorderColumns(uint8_t* out, int64_t columns, int64_t h)
{
    std::memset(out, 0, static_cast<size_t>(h));
    std::memset(out + columns - h, 0, static_cast<size_t>(h));
}

constexpr int64_t kProgressLines = 32;

// Square window of half side h: running column sums of the 2h + 1 lines around
// the current one, then a prefix sum along the line gives each window's count
// with two reads. Each band of lines starts its column sums afresh.
bool SquareDensity(const Raster& original, Raster& result, int32_t h, bool centered, const ItemTest& item,
                   const std::vector<uint8_t>& table, const DensityOptions& options, std::string* why)
{
    const int32_t lines = original.Lines();
    const int64_t columns = original.Columns();
    const int64_t first = h, last = lines - h;  // interior lines [first, last)
    const int64_t interior = last - first;
    const int workers = WorkerCount(options, interior);
    const int64_t bands = workers;

    // Per band: column sums (a window column holds at most 2h + 1 <= 46339 items,
    // so 16 bits suffice) and the line's prefix of them (32 bits).
    std::vector<std::unique_ptr<uint16_t[]>> sums(static_cast<size_t>(bands));
    std::vector<std::unique_ptr<uint32_t[]>> prefix(static_cast<size_t>(bands));
    for (int64_t b = 0; b < bands; ++b) {
        sums[b].reset(new (std::nothrow) uint16_t[static_cast<size_t>(columns)]);
        prefix[b].reset(new (std::nothrow) uint32_t[static_cast<size_t>(columns) + 1]);
        if (!sums[b] || !prefix[b]) {
            if (why)
                *why = "Not enough memory for the density computation.";
            return false;
        }
    }

    ClearBorderLines(result, h);
    ProgressCounter progress(options, interior);
    const uint8_t lo = item.Lo, span = item.Span;
    const uint8_t* lut = table.data();
    RunParallel(workers, bands, [&](int, int64_t b) {
        const int64_t begin = first + interior * b / bands;
        const int64_t end = first + interior * (b + 1) / bands;
        if (begin >= end)
            return;
        uint16_t* colsum = sums[b].get();
        uint32_t* p = prefix[b].get();
        std::memset(colsum, 0, static_cast<size_t>(columns) * sizeof(uint16_t));
        for (int64_t m = begin - h; m <= begin + h; ++m)
            AddItems(colsum, original[static_cast<int32_t>(m)], columns, lo, span);
        int64_t reported = begin;
        for (int64_t i = begin; i < end; ++i) {
            if (i > begin)
                SlideItems(colsum, original[static_cast<int32_t>(i + h)], original[static_cast<int32_t>(i - h - 1)],
                           columns, lo, span);
            uint32_t run = 0;
            p[0] = 0;
            for (int64_t j = 0; j < columns; ++j) {
                run += colsum[j];
                p[j + 1] = run;
            }
            const uint8_t* centre = original[static_cast<int32_t>(i)];
            uint8_t* out = result[static_cast<int32_t>(i)];
            ClearBorderColumns(out, columns, h);
            for (int64_t j = h; j < columns - h; ++j) {
                uint32_t n = p[j + h + 1] - p[j - h];
                if (centered)
                    n *= IsItem(centre[j], lo, span);
                out[j] = lut[n];
            }
            if (i + 1 - reported >= kProgressLines || i + 1 == end) {
                progress.Add(i + 1 - reported);
                reported = i + 1;
            }
        }
    });
    return true;
}

// Circular window: prefix sums along every line; a disk run on line offset dy
// from column offset a to b then counts with two reads, p[i+dy][j+b+1] - p[i+dy][j+a],
// and these are added for blocks of neighbouring columns at once in 16-bit lanes.
bool DiskDensity(const Raster& original, Raster& result, const Disk& disk, bool centered, const ItemTest& item,
                 const std::vector<uint8_t>& table, const DensityOptions& options, std::string* why)
{
    const int32_t lines = original.Lines();
    const int64_t columns = original.Columns();
    const int32_t h = disk.Radius;
    const int64_t stride = columns + 1;
    const int64_t first = h, last = lines - h;
    const int64_t interior = last - first;
    constexpr int64_t kBlock = 1024;
    constexpr int64_t kChunk = 8;  // lines per work item of the counting phase

    // Runs grouped so that each group's count fits in 16 bits; a disk of fewer
    // than 2^16 pixels is one group and needs no widening.
    std::vector<size_t> groupEnds;
    {
        int64_t inGroup = 0;
        for (size_t k = 0; k < disk.Runs.size(); ++k) {
            const int64_t length = int64_t{disk.Runs[k].Right} - disk.Runs[k].Left + 1;
            if (inGroup + length > 65535) {
                groupEnds.push_back(k);
                inGroup = 0;
            }
            inGroup += length;
        }
        groupEnds.push_back(disk.Runs.size());
    }
    const bool wide = groupEnds.size() > 1;

    std::unique_ptr<uint16_t[]> prefix(new (std::nothrow) uint16_t[static_cast<size_t>(int64_t{lines} * stride)]);
    const int64_t chunks = (interior + kChunk - 1) / kChunk;
    const int workers = WorkerCount(options, chunks);
    std::vector<std::unique_ptr<uint16_t[]>> parts(static_cast<size_t>(workers));
    std::vector<std::unique_ptr<uint32_t[]>> counts(static_cast<size_t>(workers));
    bool ok = static_cast<bool>(prefix);
    for (int w = 0; ok && w < workers; ++w) {
        parts[w].reset(new (std::nothrow) uint16_t[kBlock]);
        counts[w].reset(new (std::nothrow) uint32_t[kBlock]);
        ok = parts[w] && counts[w];
    }
    if (!ok) {
        if (why)
            *why = "Not enough memory for the density computation.";
        return false;
    }

    const uint8_t lo = item.Lo, span = item.Span;
    const int64_t prefixChunks = (lines + 63) / 64;
    RunParallel(WorkerCount(options, prefixChunks), prefixChunks, [&](int, int64_t c) {
        const int64_t end = std::min<int64_t>(lines, (c + 1) * 64);
        for (int64_t i = c * 64; i < end; ++i)
            PrefixItems(prefix.get() + i * stride, original[static_cast<int32_t>(i)], columns, lo, span);
    });

    ClearBorderLines(result, h);
    ProgressCounter progress(options, interior);
    const uint8_t* lut = table.data();
    RunParallel(workers, chunks, [&](int worker, int64_t c) {
        uint16_t* part = parts[static_cast<size_t>(worker)].get();
        uint32_t* count = counts[static_cast<size_t>(worker)].get();
        const int64_t begin = first + c * kChunk;
        const int64_t end = std::min(last, begin + kChunk);
        for (int64_t i = begin; i < end; ++i) {
            const uint8_t* centre = original[static_cast<int32_t>(i)];
            uint8_t* out = result[static_cast<int32_t>(i)];
            ClearBorderColumns(out, columns, h);
            for (int64_t j0 = h; j0 < columns - h; j0 += kBlock) {
                const int64_t n = std::min(kBlock, columns - h - j0);
                if (wide)
                    std::memset(count, 0, static_cast<size_t>(n) * sizeof(uint32_t));
                size_t k = 0;
                for (size_t g : groupEnds) {
                    std::memset(part, 0, static_cast<size_t>(n) * sizeof(uint16_t));
                    for (; k < g; ++k) {
                        const DiskRun& r = disk.Runs[k];
                        const uint16_t* row = prefix.get() + (i + r.Line) * stride + j0;
                        AddRun(part, row + r.Right + 1, row + r.Left, n);
                    }
                    if (wide)
                        Widen(count, part, n);
                }
                if (wide) {
                    for (int64_t k2 = 0; k2 < n; ++k2) {
                        uint32_t v = count[k2];
                        if (centered)
                            v *= IsItem(centre[j0 + k2], lo, span);
                        out[j0 + k2] = lut[v];
                    }
                } else {
                    for (int64_t k2 = 0; k2 < n; ++k2) {
                        uint32_t v = part[k2];
                        if (centered)
                            v *= IsItem(centre[j0 + k2], lo, span);
                        out[j0 + k2] = lut[v];
                    }
                }
            }
        }
        progress.Add(end - begin);
    });
    return true;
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
    if (!BuildDisk(static_cast<int32_t>(h), disk, why))
        return false;
    const std::vector<uint8_t> table = BuildShareTable(DiskPixelCount(disk), scale);
    if (table.empty())
        return fail("Not enough memory for the density computation.");
    return DiskDensity(original, result, disk, centered, item, table, options, why);
}

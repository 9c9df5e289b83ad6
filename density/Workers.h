#pragma once
// The bands and workers of a treatment: how many threads, one treatment's
// progress, cancel and exceptions on the workers of raster/Parallel.h, and the
// large arrays kept from one treatment to the next. Nothing here knows how
// windows are counted.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "density/Density.h"
#include "raster/Parallel.h"

// The caller's choice of threads: options.Threads, all cores for 0 (or less).
inline int ThreadsOf(const DensityOptions& options) { return options.Threads > 0 ? options.Threads : CoreCount(); }

// Threads for `items` pieces of work on an image of `samples` pixels: the
// caller's choice (0: all cores), at most one per piece, one per
// kSamplesPerWorker pixels (a small image is done before more threads would
// have started) and 256.
inline constexpr int64_t kSamplesPerWorker = int64_t{1} << 16;
int WorkerCount(const DensityOptions& options, int64_t items, int64_t samples = INT64_MAX);

// One treatment's progress and stop: finished lines go to the caller's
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

    // True once the work should end early. Cheap (two relaxed loads): the
    // engines check it between blocks of columns, so that a stop takes effect
    // within a fraction of a second even for the largest windows.
    bool Stopped() const
    {
        return failed_.load(std::memory_order_relaxed) || (cancel_ && cancel_->load(std::memory_order_relaxed));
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
            RunOnWorkers(workers, loop);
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

// A large working array, uninitialised, null when the memory cannot be had.
// Its block is taken from those kept between treatments when one is large
// enough, and kept again afterwards (up to kKeptBytes in all): fresh memory
// costs the system's zeroing of its pages, a large part of a small treatment
// on many cores. Blocks of 2 MB and more lie on huge pages where the system
// offers them: the disk counting reads hundreds of lines at once, and with
// small pages every one of them would need its own TLB entry.
struct LargeBlock {
    void* Data = nullptr;
    size_t Bytes = 0;
};
inline constexpr size_t kKeptBytes = size_t{128} << 20;
LargeBlock TakeLargeBlock(size_t bytes);
void ReturnLargeBlock(LargeBlock block);

template <class T>
class LargeArray {
public:
    LargeArray() = default;
    explicit LargeArray(size_t count) : block_(TakeLargeBlock(count * sizeof(T))) {}
    LargeArray(LargeArray&& other) noexcept : block_(other.block_) { other.block_ = {}; }
    LargeArray& operator=(LargeArray&& other) noexcept
    {
        std::swap(block_, other.block_);
        return *this;
    }
    ~LargeArray() { ReturnLargeBlock(block_); }
    T* get() const { return static_cast<T*>(block_.Data); }
    explicit operator bool() const { return block_.Data != nullptr; }

private:
    LargeBlock block_;
};

#include "density/Workers.h"

#include <algorithm>
#include <condition_variable>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

int WorkerCount(const DensityOptions& options, int64_t items)
{
    int64_t n = options.Threads;
    if (n <= 0)
        n = std::max(1u, std::thread::hardware_concurrency());
    n = std::min<int64_t>({n, items, 256});
    return static_cast<int>(std::max<int64_t>(n, 1));
}

namespace {

// Threads started for this call alone, for a call that finds the pool busy.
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

// Threads kept from one treatment to the next: starting 14 threads takes
// about 0.4 ms, a fifth of a square treatment on all cores. One treatment at a
// time uses the pool.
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

}  // namespace

void RunOnWorkers(int workers, const std::function<void(int)>& loop)
{
    static WorkerPool pool;
    pool.Run(workers, loop);
}

namespace {

// The free blocks kept for the next treatments, freed when the program ends.
struct KeptBlocks {
    std::mutex mutex;
    std::vector<LargeBlock> blocks;
    size_t bytes = 0;
    ~KeptBlocks()
    {
        for (const LargeBlock& b : blocks)
            std::free(b.Data);
    }
};

KeptBlocks& Kept()
{
    static KeptBlocks kept;
    return kept;
}

}  // namespace

LargeBlock TakeLargeBlock(size_t bytes)
{
    KeptBlocks& kept = Kept();
    {
        std::lock_guard lock(kept.mutex);
        // The smallest kept block that is large enough.
        auto best = kept.blocks.end();
        for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it)
            if (it->Bytes >= bytes && (best == kept.blocks.end() || it->Bytes < best->Bytes))
                best = it;
        if (best != kept.blocks.end()) {
            const LargeBlock block = *best;
            kept.blocks.erase(best);
            kept.bytes -= block.Bytes;
            return block;
        }
    }
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t align = bytes >= kHuge ? kHuge : 64;
    const size_t rounded = (bytes + align - 1) / align * align;
    LargeBlock block{std::aligned_alloc(align, rounded), rounded};
    if (!block.Data)
        return {};
#ifdef MADV_HUGEPAGE
    if (align == kHuge)
        ::madvise(block.Data, rounded, MADV_HUGEPAGE);
#endif
    return block;
}

void ReturnLargeBlock(LargeBlock block)
{
    if (!block.Data)
        return;
    KeptBlocks& kept = Kept();
    {
        std::lock_guard lock(kept.mutex);
        if (kept.bytes + block.Bytes <= kKeptBytes) {
            try {
                kept.blocks.push_back(block);
                kept.bytes += block.Bytes;
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    std::free(block.Data);
}

#include "raster/Parallel.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

namespace {

// Set on the threads running a call of the pool: a call made from inside one
// starts threads of its own rather than wait for the pool it is part of.
thread_local bool tInPool = false;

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

// Threads kept from one call to the next, one call at a time.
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
        tInPool = true;
        loop(0);
        tInPool = false;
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
        tInPool = true;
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

    std::mutex runMutex_;  // held by the call using the pool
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
    if (workers <= 1)
        return loop(0);
    if (tInPool)
        return SpawnAndRun(workers, loop);
    static WorkerPool pool;
    pool.Run(workers, loop);
}

#pragma once
// Work run in parallel, on threads kept from one call to the next: the density
// engine's bands, the drawing of large disks, and the reading, copying and
// counting of large blocks of memory. Starting a dozen threads costs about
// 0.4 ms, a fifth of a square treatment on all cores, and one thread gets the
// system's fresh pages (or the memory bandwidth) at a fraction of the speed.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Calls loop(worker) for workers 0..workers-1, the calling thread being worker
// 0, on threads kept between calls (a call made while another is running, or
// from inside one, starts threads of its own), and returns when every call has
// returned. A worker whose thread cannot be started is missing: loop must let
// the others take over its share.
void RunOnWorkers(int workers, const std::function<void(int)>& loop);

// The cores of this machine, at least one: what "all cores" means everywhere.
inline int CoreCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Parts of at least `minPart` bytes that `size` bytes make, at most `most`
// (all cores when `most` is 0 or less); 0 for an empty block.
inline int64_t PartCount(int64_t size, int64_t minPart, int64_t most = 0)
{
    if (size <= 0)
        return 0;
    if (most <= 0)
        most = CoreCount();
    return std::clamp<int64_t>((size + minPart - 1) / minPart, 1, most);
}

// Parts for filling `size` bytes of fresh memory (reading or copying into a
// new block): the system provides fresh pages at a fraction of the copying
// speed on one thread, and eight threads get most of what it can give.
inline int64_t FreshMemoryParts(int64_t size) { return PartCount(size, int64_t{4} << 20, std::min(8, CoreCount())); }

// Calls work(k, from, to) once for every part k = 0 .. parts - 1 of [0, size),
// split evenly, on up to `parts` workers (parts missing a thread are taken by
// the others, the calling thread among them). Returns when every part is done.
template <class Work>
void RunInParts(int64_t size, int64_t parts, const Work& work)
{
    if (parts <= 0)
        return;
    auto run = [&](int64_t k) { work(k, size * k / parts, size * (k + 1) / parts); };
    if (parts == 1)
        return run(0);
    std::atomic<int64_t> next{0};
    RunOnWorkers(static_cast<int>(std::min<int64_t>(parts, 256)), [&](int) {
        for (int64_t k = next.fetch_add(1); k < parts; k = next.fetch_add(1))
            run(k);
    });
}

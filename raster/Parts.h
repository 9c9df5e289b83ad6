#pragma once
// Work on a large block of memory in parts, each on a thread of its own: for
// reading, copying or counting hundreds of megabytes, where one thread gets the
// system's fresh pages (or the memory bandwidth) at a fraction of the speed.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

// Parts of at least `minPart` bytes that `size` bytes make, at most `most`
// (all cores when `most` is 0 or less); 0 for an empty block.
inline int64_t PartCount(int64_t size, int64_t minPart, int64_t most = 0)
{
    if (size <= 0)
        return 0;
    if (most <= 0)
        most = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<int64_t>((size + minPart - 1) / minPart, 1, most);
}

// Parts for filling `size` bytes of fresh memory (reading or copying into a
// new block): the system provides fresh pages at a fraction of the copying
// speed on one thread, and eight threads get most of what it can give.
inline int64_t FreshMemoryParts(int64_t size)
{
    return PartCount(size, int64_t{4} << 20, std::min(8u, std::thread::hardware_concurrency()));
}

// Calls work(k, from, to) for the parts k = 0 .. parts - 1 of [0, size), split
// evenly: part 0 on the calling thread, the others on threads of their own (a
// part whose thread cannot be started runs on the calling thread). Returns when
// every part is done.
template <class Work>
void RunInParts(int64_t size, int64_t parts, const Work& work)
{
    auto run = [&](int64_t k) { work(k, size * k / parts, size * (k + 1) / parts); };
    std::vector<std::thread> threads;
    for (int64_t k = 1; k < parts; ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::exception&) {
            run(k);
        }
    }
    if (parts > 0)
        run(0);
    for (std::thread& t : threads)
        t.join();
}

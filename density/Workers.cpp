/*
 * Caps the number of workers and recycles large memory blocks through one free list shared by the
 * whole process. A block leaves the list while in use; on return it is kept if the total stays
 * within kKeptBytes, else freed. One mutex guards list and total together, and new memory is
 * obtained outside it.
 */
#include "density/Workers.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

int WorkerCount(const DensityOptions& options, int64_t items, int64_t samples)
{
    // 512 x 512 samples allow at most 262144 / 65536 + 1 = 5 workers.
    const int64_t n = std::min<int64_t>({ThreadsOf(options), items, 256, samples / kSamplesPerWorker + 1});
    return static_cast<int>(std::max<int64_t>(n, 1));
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
            // Copied first, since erase invalidates the iterator.
            const LargeBlock block = *best;
            kept.blocks.erase(best);
            kept.bytes -= block.Bytes;
            return block;
        }
    }
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t align = bytes >= kHuge ? kHuge : 64;
    // aligned_alloc wants a multiple of the alignment: 100 bytes become 128, 3 MB become 4 MB.
    // Bytes records the rounded size, so later requests can use the slack.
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
                // Growing the list may throw; the total is then still unchanged and the block is
                // freed below.
                kept.blocks.push_back(block);
                kept.bytes += block.Bytes;
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    std::free(block.Data);
}

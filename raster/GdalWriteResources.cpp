// The address space a write through GDAL may take.

#include "raster/GdalWriteResources.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <zlib.h>

#include "raster/Parallel.h"

namespace {

// The address space glibc reserves for a thread's own malloc arena.
constexpr int64_t kArena = int64_t{64} << 20;

// Room kept free beside the plan: GDAL's small allocations (libtiff's
// directory, zlib's state, the words of its messages) and ours after it.
constexpr int64_t kReserve = int64_t{16} << 20;

// The process's address space in bytes, from /proc/self/statm; read without
// the allocator, which may be short of memory.
std::optional<int64_t> AddressSpaceUsed()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    int64_t pages = 0;
    ssize_t k = 0;
    for (; k < n && text[k] >= '0' && text[k] <= '9'; ++k)
        pages = pages * 10 + (text[k] - '0');
    if (k == 0)
        return std::nullopt;
    return pages * static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
}

int64_t DefaultStackSize()
{
    pthread_attr_t attr;
    size_t size = 0;
    if (::pthread_getattr_default_np(&attr) == 0) {
        ::pthread_attr_getstacksize(&attr, &size);
        ::pthread_attr_destroy(&attr);
    }
    return size > 0 ? static_cast<int64_t>(size) : int64_t{8} << 20;
}

struct Probe {
    std::mutex Mutex;
    std::condition_variable Changed;
    int Ready = 0;
    bool Release = false;
};

void* ProbeThread(void* arg)
{
    auto* probe = static_cast<Probe*>(arg);
    // A first allocation gives the thread its arena, as a GDAL worker's does.
    void* volatile block = std::malloc(256);
    {
        std::unique_lock<std::mutex> lock(probe->Mutex);
        ++probe->Ready;
        probe->Changed.notify_all();
        probe->Changed.wait(lock, [probe] { return probe->Release; });
    }
    std::free(block);
    return nullptr;
}

}  // namespace

std::optional<int64_t> AddressSpaceLeft()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    const std::optional<int64_t> used = AddressSpaceUsed();
    if (!used)
        return std::nullopt;
    const int64_t cap = static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
    return std::max<int64_t>(cap - *used, 0);
}

int ThreadsThatStart(int wanted, int64_t& cost)
{
    // Never less than a small stack, should the count miss one.
    constexpr int64_t kLeast = int64_t{1} << 20;
    cost = kLeast;
    if (wanted <= 0)
        return 0;
    std::unique_ptr<pthread_t[]> threads(new (std::nothrow) pthread_t[static_cast<size_t>(wanted)]);
    if (!threads)
        return 0;
    Probe probe;
    int started = 0;
    while (started < wanted &&
           ::pthread_create(&threads[static_cast<size_t>(started)], nullptr, ProbeThread, &probe) == 0)
        ++started;
    std::optional<int64_t> during;
    {
        std::unique_lock<std::mutex> lock(probe.Mutex);
        probe.Changed.wait(lock, [&] { return probe.Ready == started; });
        during = AddressSpaceUsed();
        probe.Release = true;
        probe.Changed.notify_all();
    }
    for (int k = 0; k < started; ++k)
        ::pthread_join(threads[static_cast<size_t>(k)], nullptr);
    // What stays once they ended (the arenas) is there for the next threads to take.
    const std::optional<int64_t> after = AddressSpaceUsed();
    if (started > 0 && during && after)
        cost = std::max((*during - *after) / started, kLeast);
    return started;
}

int64_t LikelyDeflatedSize(const uint8_t* samples, int32_t lines, int32_t columns)
{
    constexpr int kSide = 256, kSampled = 64;
    const int64_t across = (int64_t{columns} + kSide - 1) / kSide, down = (int64_t{lines} + kSide - 1) / kSide;
    const int64_t tiles = across * down;
    if (!samples || tiles == 0)
        return 0;
    std::unique_ptr<uint8_t[]> tile(new (std::nothrow) uint8_t[kSide * kSide]);
    constexpr size_t kRoom = 2 * kSide * kSide;
    std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[kRoom]);
    if (!tile || !packed)
        return 0;
    const int64_t count = std::min<int64_t>(tiles, kSampled);
    int64_t bytes = 0;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t t = k * tiles / count;
        const int64_t top = t / across * kSide, left = t % across * kSide;
        // An edge tile is padded with zeros, as GDAL stores it.
        std::memset(tile.get(), 0, kSide * kSide);
        const int64_t height = std::min<int64_t>(kSide, lines - top), width = std::min<int64_t>(kSide, columns - left);
        for (int64_t i = 0; i < height; ++i)
            std::memcpy(tile.get() + i * kSide, samples + (top + i) * columns + left, static_cast<size_t>(width));
        // DEFLATE at GDAL's level, 6.
        uLongf out = kRoom;
        if (::compress2(packed.get(), &out, tile.get(), kSide * kSide, 6) != Z_OK)
            out = kSide * kSide;
        bytes += static_cast<int64_t>(out);
    }
    // A sample can miss the image's busiest parts: a quarter more, and the directory.
    const int64_t likely = bytes * tiles / count;
    return likely + likely / 4 + tiles * 64 + (int64_t{1} << 20);
}

bool PlanGdalWrite(const GdalWriteNeeds& needs, GdalWritePlan& plan)
{
    plan = {};
    plan.Threads = needs.WantedThreads;
    const std::optional<int64_t> left = AddressSpaceLeft();
    if (!left)
        return true;
    plan.Limited = true;
    plan.Threads = 1;
    plan.Left = *left;
    const int64_t working = needs.Cache + needs.Swath + needs.Buffers;
    int64_t room = *left - working - kReserve;
    const int64_t likely = needs.LikelyOutput > 0 ? std::min(needs.LikelyOutput, needs.WorstOutput) : needs.WorstOutput;
    // Less room than this for the file and the write is bound to fail late:
    // even a well compressible image rarely shrinks to a sixteenth, and the
    // likely size holds a margin of a quarter.
    const int64_t least =
        std::min(needs.WorstOutput, std::max({needs.WorstOutput / 16, needs.LikelyOutput / 10 * 7, int64_t{1} << 20}));
    if (room < least) {
        plan.Need = working + kReserve + least;
        return false;
    }
    int64_t perThread = 0;
    if (needs.WantedThreads > 1 && room > likely) {
        // Only as many threads are tried as fit at their largest, a stack and
        // an arena of their own each: the arenas stay once they ended.
        const int64_t largest = DefaultStackSize() + kArena + needs.PerThread;
        const int tried = static_cast<int>(std::min<int64_t>(needs.WantedThreads, (room - likely) / largest));
        if (tried >= 2) {
            int64_t cost = 0;
            const int started = ThreadsThatStart(tried, cost);
            plan.Left = AddressSpaceLeft().value_or(0);
            room = plan.Left - working - kReserve;
            perThread = cost + needs.PerThread;
            if (started >= 2 && room > likely)
                plan.Threads = static_cast<int>(std::min<int64_t>(started, (room - likely) / perThread));
            plan.Threads = std::max(plan.Threads, 1);
        }
    }
    plan.OutputCapacity = std::min(needs.WorstOutput, room - (plan.Threads > 1 ? plan.Threads * perThread : 0));
    return plan.OutputCapacity > 0;
}

GdalWriteNeeds GeoTiffWriteNeeds(const uint8_t* samples, int32_t lines, int32_t columns)
{
    // Edge tiles are stored whole; DEFLATE adds at most a few bytes per 16 KB
    // to data it cannot shrink; each tile has an offset and a size, perhaps
    // written twice when the directory is rewritten on closing.
    const int64_t tiles = ((int64_t{columns} + 255) / 256) * ((int64_t{lines} + 255) / 256);
    const int64_t stored = tiles * 256 * 256;
    GdalWriteNeeds needs;
    needs.WorstOutput = stored + stored / 1000 + tiles * 64 + (int64_t{1} << 20);
    // Enough cache for the swath's blocks, a row of tiles or more; no more
    // than the image.
    needs.Cache = std::min(int64_t{32} << 20, stored + (int64_t{1} << 20));
    needs.Swath = std::min(int64_t{8} << 20, stored);
    needs.Buffers = int64_t{4} << 20;
    needs.PerThread = int64_t{2} << 20;
    needs.WantedThreads = CoreCount();
    if (AddressSpaceLeft())
        needs.LikelyOutput = LikelyDeflatedSize(samples, lines, columns);
    return needs;
}

GdalWriteNeeds PngWriteNeeds(const uint8_t* samples, int32_t lines, int32_t columns)
{
    // Each line is led by its filter byte; zlib adds a few bytes per 16 KB.
    const int64_t bytes = int64_t{lines} * (int64_t{columns} + 1);
    GdalWriteNeeds needs;
    needs.WorstOutput = bytes + bytes / 1000 + (int64_t{1} << 20);
    needs.Cache = int64_t{1} << 20;  // the lines go straight from the raster to the driver
    needs.Buffers = (int64_t{4} << 20) + 4 * (int64_t{columns} + 1);
    if (AddressSpaceLeft())
        needs.LikelyOutput = LikelyDeflatedSize(samples, lines, columns);
    return needs;
}

std::string NotEnoughMemoryToWrite(const std::string& path, const std::string& kind, int64_t need, int64_t left)
{
    const auto megabytes = [](int64_t bytes) { return std::to_string(bytes >> 20) + " MB"; };
    std::string text = path + ": not enough memory to write it as " + kind + ": ";
    if (need > 0)
        text += "the write needs about " + megabytes(need + (int64_t{1} << 20) - 1) + " and the memory limit leaves " +
                megabytes(left);
    else
        text += "the compressed image outgrew the " + megabytes(left) + " the memory limit leaves for it";
    return text + "; raise the limit (ulimit -v) or free memory, or write a .raw output instead";
}

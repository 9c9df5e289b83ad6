#pragma once
// What a write through GDAL may take under the process's address-space limit
// (ulimit -v). GDAL aborts the process on some allocations that fail, and waits
// for ever on work given to worker threads it could not start, so under a limit
// a write is planned to fit before GDAL begins. Without a limit nothing changes.

#include <cstdint>
#include <optional>
#include <string>

// Bytes of address space the limit still leaves this process; none without a limit.
std::optional<int64_t> AddressSpaceLeft();

// Starts up to `wanted` threads that each take memory from the allocator, as
// GDAL's workers do, holds them alive together, then ends them. Returns how
// many started; `cost` receives the address space each took while alive
// beyond what stays after it ended (the malloc arenas, which later threads take).
int ThreadsThatStart(int wanted, int64_t& cost);

// What GDAL needs for one write, beside the file it makes.
struct GdalWriteNeeds {
    int64_t WorstOutput = 0;   // the largest file the write can make
    int64_t LikelyOutput = 0;  // the size it is likely to reach; 0: unknown
    int64_t Cache = 0;         // GDAL's block cache while it writes
    int64_t Swath = 0;         // CreateCopy's swath buffer; 0: it keeps its own
    int64_t Buffers = 0;       // the calling thread's buffers (compression state, lines)
    int64_t PerThread = 0;     // buffers of each worker thread
    int WantedThreads = 1;     // workers wanted; 1: the calling thread alone
};

// The size a tiled DEFLATE GeoTIFF of these samples (`columns` a line) is
// likely to reach, with a margin, from some of its tiles compressed; a PNG of
// them comes close to it.
int64_t LikelyDeflatedSize(const uint8_t* samples, int32_t lines, int32_t columns);

// A tiled (256 x 256) DEFLATE GeoTIFF of these samples, compressed on every
// core; its likely size is sampled only under a limit.
GdalWriteNeeds GeoTiffWriteNeeds(const uint8_t* samples, int32_t lines, int32_t columns);
// An 8-bit PNG of these samples; its likely size is sampled only under a limit.
GdalWriteNeeds PngWriteNeeds(const uint8_t* samples, int32_t lines, int32_t columns);

struct GdalWritePlan {
    bool Limited = false;        // an address-space limit is set: the fields below apply
    int Threads = 1;             // workers GDAL may use; 1: none beside the calling thread
    int64_t OutputCapacity = 0;  // fixed room for the file in memory; it may not grow past it
    int64_t Need = 0;            // when refused: the address space the smallest plan needs
    int64_t Left = 0;            // what the limit leaves
};

// False when even one thread and the smallest room for the file do not fit in
// what the limit leaves. The plan keeps a reserve for GDAL's small allocations
// and its messages, gives workers only what the file's likely size leaves, and
// gives the file all the rest up to its worst size.
bool PlanGdalWrite(const GdalWriteNeeds& needs, GdalWritePlan& plan);

// "PATH: not enough memory to write it as KIND: ..." with what to do, for a
// write refused before it began (`need` and `left` in bytes) or, with
// `need` 0, one whose file outgrew the room `left` for it.
std::string NotEnoughMemoryToWrite(const std::string& path, const std::string& kind, int64_t need, int64_t left);

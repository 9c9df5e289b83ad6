#pragma once
// The instruction sets the density engine's vector code runs on, chosen at
// run time for the processor, and the cap on them. The environment variable
// DENSIMAP_ISA, read once, keeps the engine at or below one path:
//   x86-64: avx512, avx2, sse4 or baseline (SSE2)
//   ARM:    sve2, sve, neon or baseline (NEON)
// so that every path can be tested and timed on one machine. An unknown value
// is reported on standard error and ignored.

#include <cstdint>
#include <string>
#include <vector>

// One path of the vector code: its name and its Highway target bit.
struct IsaPath {
    std::string Name;
    int64_t Target = 0;
};

// Applies DENSIMAP_ISA the first time it is called; every entry into the
// vector code calls it first.
void ApplyIsaCap();

// The paths this processor can run under the cap, best first; the last is
// the baseline. The first is the one the engine uses.
std::vector<IsaPath> RunnableIsaPaths();

// The path the engine uses now.
std::string ActiveIsaPath();

// For tests and benchmarks: while it lives, the engine runs `path` (one of
// RunnableIsaPaths) alone. Not for use while a treatment runs.
class PinnedIsaPath {
public:
    explicit PinnedIsaPath(const IsaPath& path);
    ~PinnedIsaPath();
    PinnedIsaPath(const PinnedIsaPath&) = delete;
    PinnedIsaPath& operator=(const PinnedIsaPath&) = delete;
};

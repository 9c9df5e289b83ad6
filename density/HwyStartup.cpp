// Highway 1.0's shared library measures its benchmark timer's resolution in a
// static initializer: thousands of back-to-back timer reads, about 4 ms at
// every start of every program that links it, before main() runs. Nothing
// here uses Highway's benchmark timer (only its run-time choice of
// instruction set), so this definition answers in its place: the core library
// comes before libhwy in the loader's search order, and the initializer's call
// goes through libhwy's procedure linkage table. Later versions measure
// nothing at start-up.

#include <cstdint>

#include <hwy/highway.h>  // HWY_MAJOR, HWY_MINOR

#if HWY_MAJOR == 1 && HWY_MINOR == 0
namespace hwy::platform {

// One tick: what a caller learns is that the timer resolves single ticks,
// which is what the invariant TSC of every x86-64 of this century does.
uint64_t TimerResolution() { return 1; }

}  // namespace hwy::platform
#endif

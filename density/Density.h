#pragma once
// The density of an item: for every pixel whose moving window lies inside the
// image, the share of item pixels in the window, scaled and truncated.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "density/DensitySettings.h"
#include "raster/Raster.h"

struct DensityOptions {
    int Threads = 0;  // 0: all cores
    // Called now and then with the lines done so far out of `total`, from any of
    // the worker threads (it must be thread-safe); never after ComputeDensity returns.
    // The calls never overlap, and `done` never decreases; `total` is the number
    // of lines whose window lies inside the image.
    std::function<void(int64_t done, int64_t total)> Progress;
    // When given, the computation stops soon after it turns true: ComputeDensity
    // then returns false ("The treatment was cancelled."), and `result` holds a
    // partial image (compute into a raster of your own to keep the old one).
    const std::atomic<bool>* Cancel = nullptr;
};

// Whether the computation can serve `params` (a circle of radius 1 or more, a
// square of range 0 or more); false with the reason in `why` when not.
bool DensitySettingsServed(const DensitySettings& params, std::string* why = nullptr);

// Computes the density of `original` into `result`, which must have the same
// size: every cell is cleared, then every interior pixel gets its value. Returns
// false with a message in `why`, and leaves `result` unchanged, for parameters the
// computation cannot serve (a circle radius below 1, a negative range or radius)
// or when working memory cannot be had. An exception thrown by Progress ends
// the work on every thread and leaves ComputeDensity once they have stopped.
bool ComputeDensity(const Raster& original, Raster& result, const DensitySettings& params,
                    const DensityOptions& options = {}, std::string* why = nullptr);

#pragma once
// The density treatment of the application, run on a worker thread while the
// windows stay painted.

#include <string>

#include "density/Density.h"
#include "density/NoData.h"
#include "raster/Raster.h"

class QWidget;

// Computes the density of `original` with `params` and `rule` into `result` on a worker
// thread. A progress dialog over `owner` shows once it takes longer than a
// second, and no other command can start meanwhile. Its Cancel button or
// Escape stops the work: false with `stopped` set; false with the reason in
// `why` when the computation fails.
bool ComputeWithProgress(QWidget* owner, const Raster& original, const DensitySettings& params, const NoDataRule& rule,
                         Raster& result, std::string* why, bool& stopped);

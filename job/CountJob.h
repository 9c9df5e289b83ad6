#pragma once
// The counts of every gray value of a file, read strip by strip: an image of
// any size is counted in a few tens of megabytes.

#include <optional>

#include "job/DensityJob.h"
#include "job/JobInput.h"
#include "stats/GrayCounts.h"

std::optional<Refusal> RunCountJob(const JobInput& input, const OptionSpelling& spelling, const JobEvents& events,
                                   GrayCounts& counts);

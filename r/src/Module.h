#pragma once
// What the parts of the R package's compiled code share: the job's requests
// from the arguments R hands over, the work on a thread of its own while R's
// thread watches for Ctrl-C, and the outcome every call gives back to R.

#include <Rcpp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "job/DensityJob.h"
#include "job/Refusal.h"

#include "stats/GrayCounts.h"

namespace densimap_r {

// The argument `name` of `args`, or none when it is missing or NULL.
inline bool Given(const Rcpp::List& args, const char* name)
{
    return args.containsElementNamed(name) && !Rf_isNull(args[name]);
}

template <class T>
std::optional<T> Take(const Rcpp::List& args, const char* name)
{
    if (!Given(args, name))
        return std::nullopt;
    return Rcpp::as<T>(args[name]);
}

// How messages name the arguments: nodata_out = V, nodata = "none"; `names`
// (a named character vector, as c(band = "layer")) renames some for a function.
OptionSpelling RSpelling(SEXP names);

// The request of the arguments in `args` (a named list the R functions build,
// its values already of their types): classes, window, counting, NoData, files.
std::optional<Refusal> RequestOf(const Rcpp::List& args, DensityRequest& request);

// The work's progress and notes, set from its threads and shown on R's.
struct Events {
    std::atomic<int64_t> Done{0}, Total{0};
    std::mutex Mutex;
    std::vector<std::string> Notes;

    void Note(const std::string& text);
    // The job's events with these: the cancel flag `cancel`.
    JobEvents Job(const std::atomic<bool>& cancel);
};

// Runs work(cancel) on a thread of its own. R's thread polls for an interrupt
// every 20 ms and hands the progress to `progress` (an R function of (done,
// total), or NULL) as it changes: an interrupt, or an error of `progress`,
// sets the cancel flag and is raised once the work has stopped.
void RunInterruptible(const std::function<void(const std::atomic<bool>&)>& work, Events& events, SEXP progress);

// What a call gives back to R: list(value, notes, refusal), refusal NULL or
// list(kind, message); the R side raises the refusal as a densimap_error.
Rcpp::List Outcome(SEXP value, const Events* events = nullptr, const std::optional<Refusal>& refusal = std::nullopt);

// The 256 counts as R's numbers (a count may pass 2^31), with the number of
// values that occur: list(counts, tones).
Rcpp::List CountsValue(const GrayCounts& counts);

}  // namespace densimap_r

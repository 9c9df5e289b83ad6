#pragma once
// What the parts of the Python module _densimap share.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "job/DensityRequest.h"
#include "job/Refusal.h"
#include "stats/GrayCounts.h"

namespace densimap_py {

namespace py = pybind11;

// The ident of the interpreter's main thread: only there do signal handlers run.
extern unsigned long g_mainThread;
// The exception of a treatment stopped by the caller's cancel argument.
extern PyObject* g_cancelled;

// What a long call polls for a cancel from another thread: a threading.Event
// (its is_set) or any callable; None when there is none.
py::object CancelPoll(const py::object& cancel);

// Runs work(cancel) with the GIL released. Python runs signal handlers on its
// main thread only, and a treatment may take minutes: there, or when `poll`
// is given, the work gets a thread of its own, and this one looks for signals
// and calls `poll` every 20 ms. A handler or poll that raises (Ctrl-C's
// KeyboardInterrupt) sets the cancel flag, and its exception is raised once
// the work has stopped; a poll that returns true raises Cancelled.
bool RunInterruptible(const std::function<bool(const std::atomic<bool>&)>& work, const py::object& poll = py::none());

// The work's progress, set from its threads and shown on the calling thread.
struct Progress {
    std::atomic<int64_t> Done{0}, Total{0};

    void Set(int64_t done, int64_t total)
    {
        Total.store(total);
        Done.store(done);
    }
};

// The poll of RunInterruptible for `cancel` (an Event, a callable or None)
// and `progress` (a callable taking (done, total), or None): it also hands
// `shown` to `progress` whenever it changed. TypeError for anything else.
py::object ProgressPoll(const py::object& cancel, const py::object& progress, const std::shared_ptr<Progress>& shown);
// Hands `progress`, when given, the whole as done once the work has ended.
void ProgressDone(const py::object& progress, const Progress& shown);

// Raises the job's refusal as Python's exception: ValueError for a usage
// error, OSError for a file, MemoryError, Cancelled for a stop.
[[noreturn]] void Raise(const Refusal& refusal);

// How messages name the arguments: nodata_out=V, nodata=None; or, for a
// front end on top of the module, as `names` maps them ({"nodata_out":
// "NODATA_OUT", "None": "-1"}).
OptionSpelling PythonSpelling(const std::map<std::string, std::string>& names = {});

// The scale argument: 100 (a percentage) or 255; ValueError else.
ShareScale ScaleOf(int32_t scale);
// The edges argument: 'zero', 'partial' or None; ValueError else.
Edges EdgesOf(const std::optional<std::string>& edges);

// The values of a result a dtype asks for: None or numpy.uint8 shares, numpy.float32 fractions; TypeError else.
ValueType ValuesOfDtype(const py::object& dtype);

// The 256 counts of a histogram as a uint64 array, with the density rules' when asked.
py::array_t<uint64_t> HistogramArray(GrayCounts counts, bool densityRules);

// The file-to-file jobs: run, run_colour, check.
void AddJobs(py::module_& m);

}  // namespace densimap_py

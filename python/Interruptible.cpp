// What every call of the module that runs long shares: the work on a thread
// of its own while the calling thread watches for Ctrl-C, a cancel and the
// progress, and the job's refusals as Python's exceptions.

#include "python/Module.h"

#include <pybind11/numpy.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace densimap_py {

// The ident of the interpreter's main thread: only there do signal handlers run.
unsigned long g_mainThread = 0;
// The exception type raised both for a cancel seen by the poll and for RefusalKind::Stopped, so a
// caller catches one type for either. It must be set before any of them can occur.
PyObject* g_cancelled = nullptr;

// Reduces the accepted forms of cancel to None or one callable. is_set is looked for first, so an
// object that is also callable is still asked through is_set.
py::object CancelPoll(const py::object& cancel)
{
    if (cancel.is_none())
        return cancel;
    if (py::hasattr(cancel, "is_set"))
        return cancel.attr("is_set");
    if (PyCallable_Check(cancel.ptr()))
        return cancel;
    throw py::type_error("cancel must be a callable or an object with is_set(), like threading.Event, not " +
                         py::str(py::type::of(cancel).attr("__name__")).cast<std::string>());
}

// Needs the GIL held on entry; work runs without it. This thread wakes every 20 ms to run signal
// handlers and then the poll. An interrupt or a cancel only sets the flag given to work, and the
// call still waits for work to end, so work must read the flag to stop early.
bool RunInterruptible(const std::function<bool(const std::atomic<bool>&)>& work, const py::object& poll)
{
    std::atomic<bool> cancel{false};
    const bool signals = PyThread_get_thread_ident() == g_mainThread;
    // Handlers cannot run on this thread and there is no poll, so a worker would gain nothing.
    if (!signals && poll.is_none()) {
        py::gil_scoped_release release;
        return work(cancel);
    }
    bool ok = false, done = false, interrupted = false, cancelled = false;
    std::exception_ptr error;
    {
        py::gil_scoped_release release;
        std::mutex mutex;
        std::condition_variable ended;
        std::thread worker;
        try {
            worker = std::thread([&] {
                // An exception leaving a thread's function ends the process, so it is kept here
                // and rethrown after the join.
                try {
                    ok = work(cancel);
                } catch (...) {
                    error = std::current_exception();
                }
                std::lock_guard lock(mutex);
                done = true;
                ended.notify_all();
            });
        } catch (const std::system_error&) {
            // No thread to spare: the work runs here, and Ctrl-C waits for it.
            return work(cancel);
        }
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
            // Once a stop is asked for, only the end is awaited: no further Python call may run
            // over the pending exception.
            if (interrupted || cancelled)
                continue;
            // The mutex is released before the GIL is taken, so the worker can mark its end while
            // a slow poll runs.
            lock.unlock();
            {
                py::gil_scoped_acquire gil;
                interrupted = signals && PyErr_CheckSignals() != 0;
                if (!interrupted && !poll.is_none()) {
                    // The raw call leaves a poll's exception pending, as a signal's is.
                    PyObject* answer = PyObject_CallNoArgs(poll.ptr());
                    // 1 cancels, 0 goes on, and -1 means that the call or the truth test raised.
                    const int truth = answer ? PyObject_IsTrue(answer) : -1;
                    Py_XDECREF(answer);
                    interrupted = truth < 0;
                    cancelled = truth > 0;
                }
            }
            if (interrupted || cancelled)
                cancel = true;
            lock.lock();
        }
        lock.unlock();
        worker.join();
    }
    // Tested before the worker's error, since being stopped may itself make work throw; the cause
    // is what the caller sees.
    if (interrupted)
        throw py::error_already_set();
    if (cancelled) {
        PyErr_SetString(g_cancelled, "The treatment was cancelled.");
        throw py::error_already_set();
    }
    if (error)
        std::rethrow_exception(error);
    return ok;
}

// Folds progress into the cancel poll, so both run on the calling thread with the GIL held. An
// exception from progress makes the poll fail, which stops the work as an interrupt does.
py::object ProgressPoll(const py::object& cancel, const py::object& progress, const std::shared_ptr<Progress>& shown)
{
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be a callable taking (done, total), not " +
                             py::str(py::type::of(progress).attr("__name__")).cast<std::string>());
    py::object poll = CancelPoll(cancel);
    if (progress.is_none())
        return poll;
    // Starts at -1 so that a count of 0 is reported too, once the total is above 0. It is held by
    // pointer because the lambda's captures are const.
    auto last = std::make_shared<int64_t>(-1);
    return py::cpp_function([cancelled = poll, progress, shown, last]() -> bool {
        const int64_t now = shown->Done.load();
        if (now != *last && shown->Total.load() > 0) {
            *last = now;
            progress(now, shown->Total.load());
        }
        return !cancelled.is_none() && py::bool_(cancelled());
    });
}

// Polls can miss the last step, so the end is reported here; progress may therefore receive
// (total, total) twice.
void ProgressDone(const py::object& progress, const Progress& shown)
{
    if (!progress.is_none() && shown.Total.load() > 0)
        progress(shown.Total.load(), shown.Total.load());
}

// Each case must throw or leave a Python error set, because the final throw picks up the pending
// one.
void Raise(const Refusal& refusal)
{
    switch (refusal.Kind) {
    case RefusalKind::Usage:
        throw py::value_error(refusal.Message);
    case RefusalKind::Memory:
        PyErr_SetString(PyExc_MemoryError, refusal.Message.c_str());
        break;
    case RefusalKind::Stopped:
        PyErr_SetString(g_cancelled, refusal.Message.c_str());
        break;
    case RefusalKind::File:
        PyErr_SetString(PyExc_OSError, refusal.Message.c_str());
        break;
    }
    throw py::error_already_set();
}

// An argument missing from names keeps its own name. With "dtype" mapped to "type", the option
// Type with value "float32" reads "type=float32", and with an empty value just "type". The map is
// copied into the function, which may outlive it.
OptionSpelling PythonSpelling(const std::map<std::string, std::string>& names)
{
    OptionSpelling spelling;
    spelling.Name = [names](JobOption option, const std::string& value) {
        // numpy's name of a type: dtype.
        std::string name = option == JobOption::Type ? "dtype" : ArgumentName(option);
        if (const auto given = names.find(name); given != names.end())
            name = given->second;
        return value.empty() ? name : name + "=" + value;
    };
    const auto none = names.find("None");
    spelling.None = none != names.end() ? none->second : "None";
    return spelling;
}

ShareScale ScaleOf(int32_t scale)
{
    if (scale != 100 && scale != 255)
        throw py::value_error("scale must be 100 (a percentage) or 255, not " + std::to_string(scale));
    return scale == 100 ? ShareScale::Percent : ShareScale::Byte;
}

Edges EdgesOf(const std::optional<std::string>& edges)
{
    if (edges && *edges != "zero" && *edges != "partial")
        throw py::value_error("edges must be 'zero', 'partial' or None, not '" + *edges + "'");
    // The check above leaves "zero" as the one text that can reach the last branch.
    return !edges ? Edges::Default : *edges == "partial" ? Edges::Partial : Edges::Zero;
}

ValueType ValuesOfDtype(const py::object& dtype)
{
    if (dtype.is_none())
        return ValueType::Byte;
    // numpy resolves the argument first, so "f4" and numpy.float32 are taken alike; int8 and bool
    // fail on their kind despite their one-byte size.
    const py::dtype d = py::dtype::from_args(dtype);
    if (d.kind() == 'u' && d.itemsize() == 1)
        return ValueType::Byte;
    if (d.kind() == 'f' && d.itemsize() == 4)
        return ValueType::Float32;
    throw py::type_error("dtype must be numpy.uint8 (shares) or numpy.float32 (fractions), not " +
                         py::str(py::handle(d)).cast<std::string>());
}

// Cell v holds the count of value v. counts is taken by value, so the density rules replace only
// this copy.
py::array_t<uint64_t> HistogramArray(GrayCounts counts, bool densityRules)
{
    if (densityRules)
        counts = DensityHistogram(counts);
    py::array_t<uint64_t> out(256);
    auto cells = out.mutable_unchecked<1>();
    for (py::ssize_t v = 0; v < 256; ++v)
        cells(v) = static_cast<uint64_t>(counts[static_cast<size_t>(v)]);
    return out;
}

}  // namespace densimap_py

#pragma once
// What a front end is told when a job does not run to its end: one value for
// every front end, which each gives its own form (the batch tool an exit code,
// Python an exception, QGIS a processing error, R a condition). The core's own
// functions give their reasons through Refuse (raster/Refuse.h); the job turns
// them into a Refusal with the file they concern.

#include <string>
#include <utility>

enum class RefusalKind {
    Usage,    // options that do not go together, or a value out of its bounds
    File,     // a file that cannot be read or written, or does not suit the job
    Memory,   // the memory the work needs cannot be had
    Stopped,  // stopped by the caller (a signal, Ctrl-C, a cancel)
};

struct Refusal {
    RefusalKind Kind = RefusalKind::File;
    std::string Message;
};

inline Refusal UsageError(std::string message) { return {RefusalKind::Usage, std::move(message)}; }
inline Refusal FileError(std::string message) { return {RefusalKind::File, std::move(message)}; }
inline Refusal StoppedWork(std::string message = "The treatment was cancelled.")
{
    return {RefusalKind::Stopped, std::move(message)};
}

// A reason of the core's as the job's refusal: Memory when the core ran short
// of memory (its reasons then start "Not enough memory"), else File.
inline Refusal CoreRefusal(std::string message, const std::string& reason)
{
    const bool memory = reason.rfind("Not enough memory", 0) == 0;
    return {memory ? RefusalKind::Memory : RefusalKind::File, std::move(message)};
}

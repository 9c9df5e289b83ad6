#pragma once
// The batch tool's progress line: the percent of the work done, rewritten in
// place on standard error a few times a second, as terminal tools show it.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace CLI {
class App;
}

namespace cli {

// Auto: shown on a terminal once the work has run for a second. Forced: shown
// wherever the stream goes, from the start. Off: never.
enum class ProgressMode { Auto, Forced, Off };

// Adds --progress (Forced) and --quiet (Off) to `command`; giving both is a usage error.
void AddProgressOptions(CLI::App& command, ProgressMode& mode);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // The line reads "LABEL  42%". The clock starts now.
    ProgressLine(std::string label, ProgressMode mode, std::FILE* out = stderr,
                 std::function<Clock::time_point()> now = Clock::now);
    ~ProgressLine();  // ends a line left open, as Finish(false)
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` of `total` units finished. Safe from any thread; without anything
    // to show it costs a clock reading.
    void Update(int64_t done, int64_t total);

    // Ends the line once: at 100 % when the work `completed`, else where it
    // stood, so that what follows on the stream starts a line of its own.
    void Finish(bool completed);

private:
    void Show(int percent);

    const std::string label_;
    std::FILE* const out_;
    const std::function<Clock::time_point()> now_;
    const bool active_;
    const Clock::duration delay_;
    const Clock::time_point start_;
    std::mutex mutex_;
    Clock::time_point last_{};
    int percent_ = -1;  // shown last; -1 while nothing is
    bool finished_ = false;
};

}  // namespace cli

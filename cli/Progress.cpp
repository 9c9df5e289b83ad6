/*
 * Decides when the percent of a running job is worth drawing, and rewrites it in place after a
 * carriage return. Update passes a percent to Show only when the delay, the interval and a changed
 * value allow it; Finish closes the line once, and the destructor calls it for an owner that did
 * not. The drawing state is guarded by one mutex, which Show expects its caller to hold.
 */
#include "cli/Progress.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <utility>

namespace cli {

namespace {

using namespace std::chrono_literals;

// Work shorter than this shows nothing; longer work is redrawn at most this often.
constexpr auto kDelay = 1s;
constexpr auto kInterval = 250ms;

bool IsTerminal(std::FILE* out)
{
    const int fd = ::fileno(out);
    return fd >= 0 && ::isatty(fd) == 1;
}

}  // namespace

void AddProgressOptions(CLI::App& command, ProgressMode& mode)
{
    // Both callbacks keep a reference to `mode`, which must outlive the parsing; without either
    // flag it keeps the caller's value.
    CLI::Option* progress = command.add_flag_callback(
        "--progress", [&mode] { mode = ProgressMode::Forced; },
        "show the percent done on standard error from the start, also when it is not a terminal");
    CLI::Option* quiet = command.add_flag_callback(
        "--quiet", [&mode] { mode = ProgressMode::Off; },
        "show no progress (by default it shows on a terminal once the work has taken a second)");
    progress->excludes(quiet);
}

// start_ is read through now_, so now_ must stay declared before it.
ProgressLine::ProgressLine(std::string label, ProgressMode mode, std::FILE* out, std::function<Clock::time_point()> now)
    : label_(std::move(label)),
      out_(out),
      now_(std::move(now)),
      active_(mode == ProgressMode::Forced || (mode == ProgressMode::Auto && IsTerminal(out))),
      delay_(mode == ProgressMode::Forced ? Clock::duration::zero() : Clock::duration(kDelay)),
      start_(now_())
{
}

ProgressLine::~ProgressLine() { Finish(false); }

void ProgressLine::Update(int64_t done, int64_t total)
{
    if (!active_)
        return;
    // Read before the lock: a thread that had to wait may hold a time before last_, and its update
    // is then dropped as too early.
    const Clock::time_point now = now_();
    std::lock_guard lock(mutex_);
    // The interval counts only once a percent is shown, as last_ means nothing before that.
    if (finished_ || now - start_ < delay_ || (percent_ >= 0 && now - last_ < kInterval))
        return;
    // Cut, not rounded: 999 of 1000 gives 99, so 100 waits for the last unit. Empty work counts as
    // done.
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (percent == percent_)
        return;
    Show(percent);
    last_ = now;
}

void ProgressLine::Finish(bool completed)
{
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    finished_ = true;
    // Work that ended within the delay leaves no trace.
    if (!active_ || (percent_ < 0 && now_() - start_ < delay_))
        return;
    if (completed && percent_ != 100)
        Show(100);
    if (percent_ >= 0)
        std::fputc('\n', out_);
    std::fflush(out_);
}

void ProgressLine::Show(int percent)
{
    // One write per update: the line is built first.
    char text[16];
    // Three places for the number keep the line's length the same from 0 to 100, so a redraw
    // covers the one before.
    const int n = std::snprintf(text, sizeof text, " %3d%%", percent);
    std::string line = "\r" + label_;
    line.append(text, static_cast<size_t>(n));
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    percent_ = percent;
}

}  // namespace cli

#include "cli/Interrupt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>

#include "cli/Command.h"
#include "raster/AtomicFile.h"

namespace cli {

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
std::atomic<bool> g_writing{false};
std::atomic<bool> g_watching{false};
std::atomic<bool> g_ending{false};
std::atomic<bool> g_messageGiven{false};

// What the work gets to stop by itself after a signal, in seconds.
constexpr unsigned kGrace = 1;

const char* SignalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

constexpr const char* kInterruptedBy = "interrupted by ";
constexpr const char* kStopped = ": the work stopped, nothing was written";

// The message of a stop, said from a signal handler. A standard error that
// takes nothing (a full pipe, say) is skipped rather than waited for.
void SayInterrupted(int sig)
{
    char text[160];
    size_t n = 0;
    for (const char* part : {kProgram, ": ", kInterruptedBy, SignalName(sig), kStopped, "\n"})
        for (; *part && n < sizeof text; ++part)
            text[n++] = *part;
    pollfd err{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&err, 1, 0) == 1 && (err.revents & POLLOUT))
        while (::write(STDERR_FILENO, text, n) < 0 && errno == EINTR) {
        }
}

// Ends the program as a stop ends it. Should the message's write block all the
// same (a terminal held by Ctrl-S), the next alarm ends it without the message.
[[noreturn]] void EndByWatchdog()
{
    const int sig = g_signal.load();
    if (!g_ending.exchange(true)) {
        ::alarm(kGrace);
        AtomicFile::RemoveTemporaries();
        if (!g_messageGiven.load())
            SayInterrupted(sig);
    }
    ::_exit(128 + sig);
}

// An alarm left by the program that started this one is not the watchdog's.
void OnAlarm(int)
{
    if (g_watching.load())
        EndByWatchdog();
}

// The flag is set before the phase is read, and BeginWriting sets the phase
// before it reads the flag: a signal either stops the writing before it
// starts or ends the program during it, never neither. Before the writing, the
// first signal also starts the watchdog: no writing starts after it, so the
// watchdog never cuts one short.
void OnSignal(int sig)
{
    const int saved = errno;
    g_signal.store(sig);
    g_interrupted.store(true);
    if (g_writing.load())
        AtomicFile::EndBySignal(sig);
    else if (!g_watching.exchange(true))
        ::alarm(kGrace);
    errno = saved;
}

}  // namespace

void CatchInterrupts()
{
    // The watchdog's alarm, whatever the parent left of it. SA_NODEFER lets a
    // second alarm end a handler that is held in its write.
    struct sigaction alarmAction {};
    alarmAction.sa_handler = OnAlarm;
    sigemptyset(&alarmAction.sa_mask);
    alarmAction.sa_flags = SA_NODEFER;
    ::sigaction(SIGALRM, &alarmAction, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction act {};
        act.sa_handler = OnSignal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        ::sigaction(sig, &act, nullptr);
    }
}

Refusal Interruption() { return StoppedWork(std::string(kInterruptedBy) + SignalName(g_signal.load()) + kStopped); }

int ExitCode(const Refusal& refusal)
{
    switch (refusal.Kind) {
    case RefusalKind::Usage:
        return kUsageError;
    case RefusalKind::Stopped:
        return 128 + g_signal.load();
    case RefusalKind::File:
    case RefusalKind::Memory:
        break;
    }
    return kFileError;
}

const std::atomic<bool>& Interrupted() { return g_interrupted; }

int InterruptSignal() { return g_signal.load(); }

bool BeginWriting()
{
    g_writing.store(true);
    return !g_interrupted.load();
}

void MessageGiven() { g_messageGiven.store(true); }

}  // namespace cli

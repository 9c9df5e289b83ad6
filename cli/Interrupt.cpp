#include "cli/Interrupt.h"

#include <csignal>
#include <string>

#include "cli/Command.h"
#include "raster/AtomicFile.h"

namespace cli {

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
std::atomic<bool> g_writing{false};

// The flag is set before the phase is read, and BeginWriting sets the phase
// before it reads the flag: a signal either stops the writing before it
// starts or ends the program during it, never neither.
void OnSignal(int sig)
{
    g_signal.store(sig);
    g_interrupted.store(true);
    if (g_writing.load())
        AtomicFile::EndBySignal(sig);
}

}  // namespace

void CatchInterrupts()
{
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

Failure Interruption(int sig)
{
    return {128 + sig, std::string("interrupted by ") + (sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP") +
                           ": the work stopped, nothing was written"};
}

const std::atomic<bool>& Interrupted() { return g_interrupted; }

int InterruptSignal() { return g_signal.load(); }

bool BeginWriting()
{
    g_writing.store(true);
    return !g_interrupted.load();
}

}  // namespace cli

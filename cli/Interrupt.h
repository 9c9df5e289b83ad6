#pragma once
// SIGINT, SIGTERM and SIGHUP in the batch tool: while it reads and computes, a
// signal stops the work (the engine checks the flag) and the program exits
// with 128 + the signal's number, having written nothing; once it writes, the
// signal ends it at once and its temporary files are removed. Work that does
// not stop by itself within a second of the signal (a read or a write held by
// a pipe nobody serves) is ended there, by the same rule.

#include <atomic>

namespace cli {

// Installs the handlers, except for signals the program was started ignoring.
void CatchInterrupts();

// Turns true when a signal asks the work to stop.
const std::atomic<bool>& Interrupted();

// The signal that came, or 0.
int InterruptSignal();

// Called before the first output file is written: false when a signal came
// already, and nothing is to be written.
bool BeginWriting();

// Called once the program's last message is on standard error, so that a
// program ended after it by the watchdog does not say it twice.
void MessageGiven();

}  // namespace cli

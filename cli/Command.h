#pragma once
// What every subcommand of densimap-cli shares: the exit codes of a refusal,
// and the way a subcommand joins the program.

#include <functional>
#include <optional>
#include <string>

#include "job/Refusal.h"

namespace CLI {
class App;
}

namespace cli {

inline constexpr const char* kProgram = "densimap-cli";

enum Exit { kSuccess = 0, kFileError = 1, kUsageError = 2 };

// The exit code of a refusal: 2 for a usage error, 1 for a file that cannot
// be read or written (or memory that cannot be had), 128 + N when signal N
// stopped the work, as a shell reports it.
int ExitCode(const Refusal& refusal);

// The work stopped by the signal that came, with its message.
Refusal Interruption();

// A subcommand: its parser, and what runs when it was given. The run checks
// what the parser cannot (option combinations) and does the work.
struct Command {
    CLI::App* Parser = nullptr;
    std::function<std::optional<Refusal>()> Run;
};

// The subcommands, each in its own file; each adds itself to `app`.
Command AddDensityCommand(CLI::App& app);
Command AddColourCommand(CLI::App& app);
Command AddDiskCommand(CLI::App& app);
Command AddHistogramCommand(CLI::App& app);
Command AddGrayTonesCommand(CLI::App& app);
Command AddInfoCommand(CLI::App& app);
Command AddLegendCommand(CLI::App& app);

}  // namespace cli

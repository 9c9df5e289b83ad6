#pragma once
// What every subcommand of densimap-cli shares: the exit codes, a failure with
// its message, and the way a subcommand joins the program.

#include <functional>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace cli {

inline constexpr const char* kProgram = "densimap-cli";

enum Exit { kSuccess = 0, kFileError = 1, kUsageError = 2 };

// A failure with its exit code and the message for standard error.
struct Failure {
    int code;
    std::string message;
};

inline Failure Usage(std::string message) { return {kUsageError, std::move(message)}; }
inline Failure FileError(std::string message) { return {kFileError, std::move(message)}; }
// The work stopped by signal `sig`: exit 128 + sig, as a shell reports it.
Failure Interruption(int sig);

// A subcommand: its parser, and what runs when it was given. The run checks
// what the parser cannot (option combinations) and does the work.
struct Command {
    CLI::App* Parser = nullptr;
    std::function<std::optional<Failure>()> Run;
};

// The subcommands, each in its own file; each adds itself to `app`.
Command AddDensityCommand(CLI::App& app);
Command AddDiskCommand(CLI::App& app);
Command AddHistogramCommand(CLI::App& app);
Command AddGrayTonesCommand(CLI::App& app);
Command AddInfoCommand(CLI::App& app);
Command AddLegendCommand(CLI::App& app);

}  // namespace cli

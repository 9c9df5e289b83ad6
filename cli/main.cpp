// densimap-cli: the density analysis in batch, on the same core as the
// application. Data on standard output, diagnostics on standard error; exit 0
// on success, 1 when a file cannot be read or written, 2 on a usage error,
// 128 + N when signal N stopped it.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <new>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Interrupt.h"

#ifndef DENSIMAP_VERSION
#define DENSIMAP_VERSION "unknown"
#endif

namespace {

using namespace cli;

int Report(const Refusal& refusal)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, refusal.Message.c_str());
    if (refusal.Kind == RefusalKind::Usage)
        std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    MessageGiven();
    return ExitCode(refusal);
}

// Whatever went to standard output must have reached it: a full disk or a
// closed pipe is a failure, for the help text as for data.
int Finish(int code)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Report(
            FileError(std::string("cannot write to standard output (") + std::strerror(errno ? errno : EIO) + ")"));
    return code;
}

int Print(const std::string& text)
{
    // A text longer than the stream's buffer meets a full disk in fputs, and
    // the flush after it may no longer know why.
    errno = 0;
    if (std::fputs(text.c_str(), stdout) == EOF)
        return Report(
            FileError(std::string("cannot write to standard output (") + std::strerror(errno ? errno : EIO) + ")"));
    return Finish(kSuccess);
}

int Main(int argc, char** argv)
{
    CatchInterrupts();
    CLI::App app{
        "Density of an item in 8-bit gray-tone images: for every pixel, the share of item pixels in a "
        "moving square or disk window around it.",
        kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + DENSIMAP_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Ctrl-C (SIGINT), SIGTERM or SIGHUP stop the work within a second in every state, even in a read that "
        "would never return, and leave no file behind, whatever the output; one that comes while a .raw file "
        "and its descriptor are being put in place waits until both are, so that the pair is never split.\n"
        "Exit status: 0 on success, 1 when a file cannot be read or written, 2 on a usage error, 128 + N when "
        "stopped by signal N (130 for Ctrl-C).");

    const std::vector<Command> commands = {AddDensityCommand(app),   AddColourCommand(app),    AddDiskCommand(app),
                                           AddHistogramCommand(app), AddGrayTonesCommand(app), AddInfoCommand(app),
                                           AddLegendCommand(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return Print(app.help());
    } catch (const CLI::CallForAllHelp&) {
        return Print(app.help("", CLI::AppFormatMode::All));
    } catch (const CLI::CallForVersion& e) {
        return Print(std::string(e.what()) + "\n");
    } catch (const CLI::RequiredError& e) {
        // A first word that names no subcommand is the likelier mistake.
        if (argc > 1 && argv[1][0] != '-' && std::none_of(commands.begin(), commands.end(), [&](const Command& c) {
                return c.Parser->get_name() == argv[1];
            })) {
            std::string names;
            for (const Command& c : commands)
                names += (names.empty() ? "" : " or ") + c.Parser->get_name();
            return Report(UsageError(std::string("'") + argv[1] + "' is not a subcommand: give " + names));
        }
        return Report(UsageError(e.what()));
    } catch (const CLI::ParseError& e) {
        return Report(UsageError(e.what()));
    }

    std::optional<Refusal> failure;
    try {
        for (const Command& command : commands)
            if (command.Parser->parsed())
                failure = command.Run();
    } catch (const std::bad_alloc&) {
        // A container or a string that could not grow, wherever it was.
        failure = Refusal{RefusalKind::Memory,
                          "not enough memory for the work: the system refused an allocation; free memory, or raise "
                          "the address-space limit (ulimit -v)"};
    } catch (const std::exception& e) {
        failure = FileError(e.what());
    }
    if (failure)
        return Report(*failure);
    return Finish(kSuccess);
}

}  // namespace

int main(int argc, char** argv)
{
    // Short of memory anywhere, the parser included: said without taking any.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs(
            "densimap-cli: not enough memory to go on; free memory, or raise the address-space limit (ulimit "
            "-v)\n",
            stderr);
        return 1;
    }
}

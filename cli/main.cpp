// densimap-cli: the density analysis in batch, on the same core as the
// application. Data on standard output, diagnostics on standard error; exit 0
// on success, 1 when a file cannot be read or written, 2 on a usage error.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/Command.h"

#ifndef DENSIMAP_VERSION
#define DENSIMAP_VERSION "unknown"
#endif

namespace {

using namespace cli;

int Report(const Failure& failure)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
    if (failure.code == kUsageError)
        std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return failure.code;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Density of an item in 8-bit gray-tone images: for every pixel, the share of item pixels in a "
                 "moving square or disk window around it.",
                 kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + DENSIMAP_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 on success, 1 when a file cannot be read or written, 2 on a usage error.");

    const std::vector<Command> commands = {AddDensityCommand(app),   AddDiskCommand(app), AddHistogramCommand(app),
                                           AddGrayTonesCommand(app), AddInfoCommand(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return kSuccess;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return kSuccess;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return kSuccess;
    } catch (const CLI::ParseError& e) {
        return Report(Usage(e.what()));
    }

    std::optional<Failure> failure;
    try {
        for (const Command& command : commands)
            if (command.Parser->parsed())
                failure = command.Run();
    } catch (const std::exception& e) {
        failure = FileError(e.what());
    }
    if (failure)
        return Report(*failure);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Report(FileError(std::string("cannot write to standard output (") + std::strerror(errno) + ")"));
    return kSuccess;
}

// densimap-cli disk: the digital disk of a radius, drawn as text.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/Command.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "density/Disk.h"

namespace cli {

namespace {

// Prints the disk of a parsed radius row by row, as a square of 2 * radius + 1 characters a side,
// then its pixel count. AddDiskCommand registers the subcommand, whose callback calls RunDisk
// after parsing; a radius that BuildDisk refuses becomes a usage error before anything is printed.
std::optional<Refusal> RunDisk(int32_t radius)
{
    Disk disk;
    std::string why;
    if (!BuildDisk(radius, disk, &why))
        return UsageError(why);
    const int32_t side = 2 * radius + 1;
    std::string line;
    size_t k = 0;
    for (int32_t dy = -radius; dy <= radius; ++dy) {
        if (Interrupted())
            return Interruption();
        line.assign(static_cast<size_t>(side), '.');
        // k carries over from row to row, so the runs must come in ascending Line order. Right is
        // inclusive: with radius 2, a run from -1 to 1 fills columns 1 to 3 of 5.
        for (; k < disk.Runs.size() && disk.Runs[k].Line == dy; ++k)
            std::fill(line.begin() + (disk.Runs[k].Left + radius), line.begin() + (disk.Runs[k].Right + radius + 1),
                      '#');
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::printf("%d pixels\n", DiskPixelCount(disk));
    return std::nullopt;
}

}  // namespace

Command AddDiskCommand(CLI::App& app)
{
    static int32_t radius = 0;
    CLI::App* disk = app.add_subcommand("disk", "Print the disk of radius RADIUS as # and . and its pixel count.");
    disk->add_option("RADIUS", radius, "radius of the disk")->required()->check(WholeNumber(INT32_MIN, INT32_MAX));
    return {disk, [] { return RunDisk(radius); }};
}

}  // namespace cli

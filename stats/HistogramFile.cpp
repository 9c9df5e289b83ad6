/*
 * Writes the counts through an AtomicFile: success needs both Open and Commit, and a failure of
 * either hands its error text to the caller.
 */
#include "stats/HistogramFile.h"

#include <cinttypes>

#include "raster/AtomicFile.h"

std::string HistogramFilePath(const std::string& chosenName) { return chosenName + ".xls"; }

bool WriteHistogramFile(const std::string& path, const GrayCounts& counts, std::string* why)
{
    AtomicFile out(path);
    if (out.Open()) {
        for (int64_t count : counts)
            out.Print("%" PRId64 "\r\n", count);
        if (out.Commit())
            return true;
    }
    if (why)
        *why = out.Error();
    return false;
}

#pragma once
// The histogram file: 256 lines, the count of gray value 0 first, each a
// decimal number ended by CR LF on every platform; no header.

#include <string>

#include "stats/GrayCounts.h"

// The file a name chosen in the save dialog stands for: the name with ".xls"
// appended, whatever extension it already has ("h.xls" gives "h.xls.xls").
std::string HistogramFilePath(const std::string& chosenName);

// Writes `counts` to `path`, replacing an existing file only once the new one
// is complete. False, with the reason in `why`, when the file cannot be
// written completely; an existing file of that name is then left as it was.
bool WriteHistogramFile(const std::string& path, const GrayCounts& counts, std::string* why = nullptr);

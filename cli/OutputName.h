#pragma once
// Whether an output's file names fit their folder, checked before any work so
// that a name the file system refuses does not cost a whole computation.

#include <optional>
#include <string>

#include "cli/Command.h"

namespace cli {

// A failure (exit 1) when the file name of `output`, or with `withDescriptor`
// that of the .txt descriptor beside it, is longer than its folder allows.
std::optional<Failure> CheckOutputName(const std::string& output, bool withDescriptor);

}  // namespace cli

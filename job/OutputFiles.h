#pragma once
// What is checked of an output's names before any work, so that a name the
// file system refuses, or one that would replace the input, costs no
// computation and destroys nothing.

#include <string>
#include <vector>

// Whether the file name of `output`, and with `withDescriptor` that of the
// .txt descriptor beside it, fits its folder; false with the reason.
bool OutputNameFits(const std::string& output, bool withDescriptor, std::string* why);

// Whether none of `outputs` is one of the `inputs` (the same file through any
// name or link); false with the reason. Files that do not exist are none.
bool OutputsSpareInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                        std::string* why);

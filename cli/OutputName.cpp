/*
 * Compares the last component of an output path, and of its .txt descriptor where one is wanted,
 * with the name limit of the folder that receives it. The folder is only queried, so nothing is
 * created on disk.
 */
#include "cli/OutputName.h"

#include <climits>

#include <unistd.h>

#include "raster/FileNames.h"

namespace cli {

namespace {

// The longest file name the folder of `path` takes, in bytes: the file
// system's own where it tells, else the system's.
long NameLimit(const std::string& path)
{
    const std::string folder = ExtractFileDir(path);
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 on an error, such as a folder that does not exist, and also where there is
    // no fixed limit.
    return limit > 0 ? limit : NAME_MAX;
}

std::optional<Failure> CheckName(const std::string& path, const std::string& what, const std::string& output)
{
    const size_t length = ExtractFileName(path).size();
    const long limit = NameLimit(path);
    if (length <= static_cast<size_t>(limit))
        return std::nullopt;
    return FileError(path + ": the " + what + " is too long (" + std::to_string(length) +
                     " bytes, where its folder allows at most " + std::to_string(limit) + "); give " + output +
                     " a shorter name");
}

}  // namespace

std::optional<Failure> CheckOutputName(const std::string& output, bool withDescriptor)
{
    if (auto failure = CheckName(output, "file name", "the output"))
        return failure;
    // The descriptor needs a check of its own, as .txt can be longer than the extension it
    // replaces.
    if (withDescriptor)
        return CheckName(ChangeFileExt(output, ".txt"), "name of the output's descriptor", "the output");
    return std::nullopt;
}

}  // namespace cli

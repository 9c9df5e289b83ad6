/*
 * Builds the names a job writes and checks them against the file system, without creating or
 * changing a file. NameJobOutputs derives the names, measures each against its folder's limit,
 * then compares them all with the inputs by file identity; the first failure is returned as a File
 * refusal. CompressionLevelRefusal stands apart: it looks at options alone and answers with Usage
 * refusals.
 */
#include "job/OutputFiles.h"

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include "raster/FileNames.h"
#include "raster/Refuse.h"

namespace {

// The longest file name the folder of `path` takes, in bytes: the file
// system's own where it tells, else the system's.
long NameLimit(const std::string& path)
{
    const std::string folder = ExtractFileDir(path);
    // A path without a folder part is measured against the current directory. pathconf gives -1
    // both on an error, such as a folder that does not exist, and where there is no limit; either
    // way NAME_MAX is used.
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
}

bool NameFits(const std::string& path, const std::string& what, std::string* why)
{
    // Counted in bytes, as the limit is: an accented letter in UTF-8 takes two or more.
    const size_t length = ExtractFileName(path).size();
    const long limit = NameLimit(path);
    if (length <= static_cast<size_t>(limit))
        return true;
    return Refuse(why, path + ": the " + what + " is too long (" + std::to_string(length) +
                           " bytes, where its folder allows at most " + std::to_string(limit) +
                           "); give the output a shorter name");
}

}  // namespace

bool OutputNameFits(const std::string& output, bool withDescriptor, std::string* why)
{
    return NameFits(output, "file name", why) &&
           (!withDescriptor || NameFits(ChangeFileExt(output, ".txt"), "name of the output's descriptor", why));
}

bool OutputsSpareInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                        std::string* why)
{
    for (const std::string& input : inputs) {
        struct stat in {};
        if (::stat(input.c_str(), &in) != 0)
            continue;
        for (const std::string& output : outputs) {
            struct stat out {};
            // Device and inode together identify a file, and stat follows symbolic links, so a
            // link or another spelling of the path is caught where comparing the texts would miss
            // it.
            if (::stat(output.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
                return Refuse(why, output + " is the input " + input + (output == input ? "" : " under another name") +
                                       ": writing it would destroy the input; give the output another name");
        }
    }
    return true;
}

std::optional<Refusal> NameJobOutputs(const std::string& output, const OutputFormat& format, size_t files, bool style,
                                      const std::string& input, bool inputDescriptor, JobOutputs& names)
{
    std::string why;
    const bool raw = format.Kind == OutputKind::Raw;
    names.Style = style ? ChangeFileExt(output, ".qml") : std::string();
    if (style && !OutputNameFits(names.Style, false, &why))
        return FileError(why);
    // Cut from the output itself, not taken from LowerExtension, to keep the case as typed: for
    // two files MAP.TIF gives MAP-1.TIF and MAP-2.TIF.
    const std::string ext = output.substr(output.size() - LowerExtension(output).size());
    // Names are appended, so the caller hands over an empty Files.
    for (size_t c = 0; c < files; ++c)
        names.Files.push_back(files == 1 ? output : ChangeFileExt(output, "-" + std::to_string(c + 1) + ext));
    for (const std::string& name : names.Files)
        if (!OutputNameFits(name, raw, &why))
            return FileError(why);
    // Nothing written may be the input, or the descriptor it is read with.
    std::vector<std::string> written = names.Files, inputs = {input};
    // Descriptors are written too: a raw output scan.RAW beside the input scan.raw is another
    // file, but both have scan.txt as descriptor.
    if (raw)
        for (const std::string& name : names.Files)
            written.push_back(ChangeFileExt(name, ".txt"));
    if (style)
        written.push_back(names.Style);
    if (inputDescriptor)
        inputs.push_back(ChangeFileExt(input, ".txt"));
    if (!OutputsSpareInputs(written, inputs, &why))
        return FileError(why);
    return std::nullopt;
}

std::optional<Refusal> CompressionLevelRefusal(const OptionSpelling& spelling, const OutputFormat& format,
                                               const std::optional<std::string>& compression,
                                               const std::optional<int>& level, bool overviews)
{
    // Tested before the level, because a request without a level returns just below.
    if (overviews && !format.Compressed)
        return UsageError(spelling.Name(JobOption::Overviews, "") + " applies to a .tif output only");
    if (!level)
        return std::nullopt;
    if (!format.Compressed)
        return UsageError(spelling.Name(JobOption::CompressLevel, "") + " applies to a .tif output only");
    const std::string name = compression.value_or("deflate");
    // An empty text means the level is accepted; otherwise it continues the sentence begun by the
    // option's name.
    if (std::string why = CompressionLevelUsage(name, *level); !why.empty())
        return UsageError(spelling.Name(JobOption::CompressLevel, "") + " " + why);
    return std::nullopt;
}

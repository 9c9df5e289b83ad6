#pragma once
// File-name rules for raw images and their descriptor files.

#include <algorithm>
#include <cctype>
#include <string>

// The folder of `path`: everything before its last '/', or "/" for a file in
// the root folder; empty when the path holds no '/'.
inline std::string ExtractFileDir(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The file name of `path`: everything after its last '/'.
inline std::string ExtractFileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` with the extension of its file name (from its last '.') replaced by
// `extension`, or with `extension` appended when the file name has none.
inline std::string ChangeFileExt(const std::string& path, const std::string& extension)
{
    const auto slash = path.rfind('/');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path + extension;
    return path.substr(0, dot) + extension;
}

// The extension of the file name of `path` (from its last '.') in lower case,
// with its dot: what chooses a file's kind. Empty when the name has none or
// starts with its only dot.
inline std::string LowerExtension(const std::string& path)
{
    const std::string name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

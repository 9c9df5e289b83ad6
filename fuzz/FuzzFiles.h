#pragma once
// What the GDAL fuzz targets share: a folder of the process's own, and files
// written whole into it. Any failure ends the run: the fuzzer reports it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz_files {

// A new folder under $TMPDIR (or /tmp) named after `what`.
inline std::string OwnFolder(const std::string& what)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/densimap-fuzz-" + what + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

// `path` made anew with the `size` bytes at `data`; a link there is not followed.
inline void WriteWhole(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        std::abort();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::abort();
        data += n;
        size -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0)
        std::abort();
}

}  // namespace fuzz_files

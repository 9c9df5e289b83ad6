#pragma once
// Opening an outside file for reading without blocking on what is not a
// regular file: a named pipe with no writer holds a plain open for ever, and a
// device or a pipe has no length to check a header against.

#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A blocking descriptor of the regular file at `path`, its length in `size`.
// -1 when it cannot be opened (`err` says why, `kind` stays null) or is not a
// regular file (`kind` names what it is: "a folder", "a named pipe", ...).
inline int OpenRegularFile(const std::string& path, int& err, const char*& kind, int64_t& size)
{
    kind = nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        err = errno ? errno : ENOENT;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        kind = S_ISDIR(st.st_mode)    ? "a folder"
               : S_ISFIFO(st.st_mode) ? "a named pipe"
               : S_ISSOCK(st.st_mode) ? "a socket"
                                      : "a device";
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = static_cast<int64_t>(st.st_size);
    return fd;
}

// Reads `n` bytes at offset `at` of `fd` (on past interruptions and short
// reads); false on an error or the end of the file before them.
inline bool ReadAt(int fd, uint64_t at, void* out, size_t n)
{
    auto* bytes = static_cast<uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd, bytes, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        at += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Writes `n` bytes at offset `at` of `fd`; false, with errno set, on an error.
inline bool WriteAt(int fd, uint64_t at, const void* data, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, bytes, n, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        at += static_cast<uint64_t>(put);
        n -= static_cast<size_t>(put);
    }
    return true;
}

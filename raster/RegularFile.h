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

#include "raster/AtomicFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile()
{
    if (!committed_)
        Discard();
}

void AtomicFile::Fail(const char* what, int err)
{
    if (!failed_) {
        failed_ = true;
        error_ = std::string(what) + " " + target_ + " (" + std::strerror(err) + ")";
    }
}

void AtomicFile::Discard()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool AtomicFile::Open()
{
    if (file_ || committed_ || failed_)
        return false;
    if (target_.empty()) {
        Fail("cannot write", ENOENT);
        return false;
    }
    // The temporary file sits beside the target so that the final rename stays
    // within one file system; it is hidden and carries a random suffix.
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    // Shortened so that the decorated name stays within the usual 255-byte limit.
    const std::string base = (slash == std::string::npos ? target_ : target_.substr(slash + 1)).substr(0, 200);
    std::random_device seed;
    std::mt19937 gen(seed());
    int fd = -1;
    int err = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(gen()));
        temp_ = folder + "." + base + "." + suffix + ".tmp";
        // 0666 with O_CREAT: the process umask shapes the mode, as for any new file.
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            break;
        err = errno;
        if (err != EEXIST)
            break;
    }
    if (fd < 0) {
        temp_.clear();
        Fail("cannot create", err);
        return false;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        err = errno;
        ::close(fd);
        ::unlink(temp_.c_str());
        temp_.clear();
        Fail("cannot create", err);
        return false;
    }
    return true;
}

bool AtomicFile::Write(const void* data, size_t size)
{
    if (failed_ || !file_)
        return false;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) {
        Fail("cannot write", errno ? errno : EIO);
        return false;
    }
    return true;
}

bool AtomicFile::Print(const char* format, ...)
{
    if (failed_ || !file_)
        return false;
    std::va_list args;
    va_start(args, format);
    const int n = std::vfprintf(file_, format, args);
    va_end(args);
    if (n < 0) {
        Fail("cannot write", errno ? errno : EIO);
        return false;
    }
    return true;
}

bool AtomicFile::Commit()
{
    if (committed_)
        return true;
    if (failed_ || !file_) {
        Discard();
        return false;
    }
    // Buffered bytes surface their write errors only here: every step is checked.
    errno = 0;
    if (std::fflush(file_) != 0) {
        Fail("cannot write", errno ? errno : EIO);
        Discard();
        return false;
    }
    if (::fsync(::fileno(file_)) != 0 && errno != EINVAL && errno != EROFS) {
        Fail("cannot write", errno);
        Discard();
        return false;
    }
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) {
        Fail("cannot write", errno ? errno : EIO);
        Discard();
        return false;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        Fail("cannot replace", errno);
        Discard();
        return false;
    }
    temp_.clear();
    committed_ = true;
    return true;
}

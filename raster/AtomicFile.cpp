#include "raster/AtomicFile.h"
#include "raster/FileNames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// --- Names to remove when a signal ends the process --------------------------
//
// Fixed slots, so that the handler touches nothing but atomics and unlink().
// A slot is 0 free, 1 being filled, 2 holding a name to remove.

constexpr int kSlots = 64;
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
Slot g_slots[kSlots];

std::atomic<bool> g_unnamed{true};
// Pair commits in progress, and the signal to end by once they are settled.
std::atomic<int> g_settling{0};
std::atomic<int> g_endSignal{0};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaries()
{
    for (Slot& slot : g_slots)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
}

[[noreturn]] void DieBy(int sig)
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void OnEndingSignal(int sig) { AtomicFile::EndBySignal(sig); }

// Only where the program left a signal at its default: a handler of its own,
// or an ignored signal, stays as it is.
void InstallHandlers()
{
    for (int sig : kEndingSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction act {};
        act.sa_handler = OnEndingSignal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        ::sigaction(sig, &act, nullptr);
    }
}

// An absolute name, so that the handler removes the right file whatever the
// working folder is by then. -1 when there is no free slot (the name is then
// only removed by the writer itself).
int Register(const std::string& name)
{
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return -1;
        path = std::string(cwd) + "/" + path;
    }
    if (path.size() >= PATH_MAX)
        return -1;
    for (int k = 0; k < kSlots; ++k) {
        int expected = 0;
        if (g_slots[k].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_slots[k].path, path.c_str(), path.size() + 1);
            g_slots[k].state.store(2);
            return k;
        }
    }
    return -1;
}

void Unregister(int& slot)
{
    if (slot >= 0)
        g_slots[slot].state.store(0);
    slot = -1;
}

// While it lives, a signal that should end the process waits for it (see
// EndBySignal); the last one to go ends the process if one came meanwhile.
class Settling {
public:
    Settling() { g_settling.fetch_add(1); }
    ~Settling()
    {
        if (g_settling.fetch_sub(1) == 1)
            if (const int sig = g_endSignal.load()) {
                RemoveTemporaries();
                DieBy(sig);
            }
    }
    Settling(const Settling&) = delete;
    Settling& operator=(const Settling&) = delete;
    bool Ending() const { return g_endSignal.load() != 0; }
};

// --- Names -------------------------------------------------------------------

std::string RandomHex()
{
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        std::random_device seed;
        bits = uint64_t{seed()} << 32 | seed();
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// A hidden name beside `path`, made of at most the first 32 bytes of its file
// name (cut between characters), so that it stays short whatever the name's
// length: ".scan.raw.0123456789abcdef.tmp".
std::string SiblingName(const std::string& folder, const std::string& path, const char* suffix)
{
    const std::string base = ExtractFileName(path);
    size_t n = std::min<size_t>(base.size(), 32);
    while (n > 0 && n < base.size() && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80)
        --n;  // not inside a UTF-8 sequence
    return folder + "/." + base.substr(0, n) + "." + RandomHex() + suffix;
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = ExtractFileDir(path);
    return folder.empty() ? "." : folder;
}

// `path` with its symbolic links followed to the file they lead to, which may
// not exist yet. False with `err` set on a loop of links.
bool FollowLinks(std::string& path, int& err)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;  // what is not there yet is created; other errors show at the creation
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string next(link.data(), static_cast<size_t>(n));
        if (next[0] == '/') {
            path = next;
        } else {
            const size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
        }
    }
    err = ELOOP;
    return false;
}

// An exclusive lock on every folder a pair is renamed into, taken in one order
// so that two writers never wait for each other in turn. A file system that
// cannot lock leaves the commit unlocked rather than refused.
class FolderLocks {
public:
    explicit FolderLocks(const std::vector<std::string>& folders)
    {
        struct Folder {
            int fd;
            dev_t dev;
            ino_t ino;
        };
        std::vector<Folder> open;
        for (const std::string& f : folders) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            open.push_back({fd, st.st_dev, st.st_ino});
        }
        std::sort(open.begin(), open.end(),
                  [](const Folder& a, const Folder& b) { return std::pair(a.dev, a.ino) < std::pair(b.dev, b.ino); });
        for (size_t k = 0; k < open.size(); ++k) {
            if (k > 0 && open[k].dev == open[k - 1].dev && open[k].ino == open[k - 1].ino) {
                ::close(open[k].fd);
                continue;
            }
            fds_.push_back(open[k].fd);
            if (!Lock(open[k].fd))
                return;
        }
    }
    ~FolderLocks()
    {
        for (int fd : fds_)
            ::close(fd);  // releases the lock
    }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;
    bool Held() const { return held_; }

private:
    // Another writer holds a folder only for its renames; one that holds it
    // for half a minute is stuck, and the commit gives up.
    bool Lock(int fd)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return true;
            if (std::chrono::steady_clock::now() > giveUp) {
                held_ = false;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<int> fds_;
    bool held_ = true;
};

}  // namespace

// The first target's former content, kept until the second is in place: a
// second name for it or, where the file system has no hard links, the file
// itself moved aside.
struct AtomicFile::Backup {
    std::string name;
    int slot = -1;
    bool movedAside = false;
    bool absent = false;  // there was no file to keep

    void Drop()
    {
        if (!name.empty())
            ::unlink(name.c_str());
        Unregister(slot);
        name.clear();
    }
};

void AtomicFile::EndBySignal(int sig)
{
    g_endSignal.store(sig);
    if (g_settling.load() > 0)
        return;  // the last pair to settle ends the process
    RemoveTemporaries();
    DieBy(sig);
}

void AtomicFile::UseUnnamedTemporaries(bool use) { g_unnamed.store(use); }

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
        Unregister(slot_);
        temp_.clear();
    }
}

bool AtomicFile::OpenTemporary(int& err)
{
    // An unnamed file needs /proc to be given its name at the end.
    if (g_unnamed.load() && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            kind_ = Kind::Unnamed;
            if ((file_ = ::fdopen(fd, "wb")) != nullptr)
                return true;
            err = errno;
            ::close(fd);
            return false;
        }
        err = errno;
        if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
            return false;
    }
    kind_ = Kind::Named;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = SiblingName(folder_, path_, ".tmp");
        // 0666 with O_CREAT: the process umask shapes the mode, as for any new file.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST)
                continue;
            return false;
        }
        temp_ = name;
        slot_ = Register(temp_);
        if ((file_ = ::fdopen(fd, "wb")) == nullptr) {
            err = errno;
            ::close(fd);
            return false;
        }
        return true;
    }
    return false;
}

bool AtomicFile::Open()
{
    if (file_ || committed_ || failed_)
        return false;
    if (target_.empty()) {
        Fail("cannot write", ENOENT);
        return false;
    }
    path_ = target_;
    int err = 0;
    if (!FollowLinks(path_, err)) {
        Fail("cannot write", err);
        return false;
    }
    struct stat st {};
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or a pipe cannot be replaced: the bytes go to it. Opened
        // without blocking, so that a pipe nobody reads is refused at once.
        kind_ = Kind::Direct;
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
            (file_ = ::fdopen(fd, "wb")) == nullptr) {
            err = errno;
            if (fd >= 0)
                ::close(fd);
            Fail("cannot write", err);
            return false;
        }
        return true;
    }
    if (exists && S_ISREG(st.st_mode))
        mode_ = static_cast<int>(st.st_mode & 0777);
    folder_ = FolderOf(path_);
    if (!OpenTemporary(err)) {
        Discard();
        Fail("cannot create", err);
        return false;
    }
    if (mode_ >= 0)
        ::fchmod(::fileno(file_), static_cast<mode_t>(mode_));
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

bool AtomicFile::Finish()
{
    if (failed_ || !file_)
        return false;
    // Buffered bytes surface their write errors only here: every step is checked.
    errno = 0;
    if (std::fflush(file_) != 0) {
        Fail("cannot write", errno ? errno : EIO);
        return false;
    }
    const int fd = ::fileno(file_);
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        Fail("cannot write", errno);
        return false;
    }
    if (kind_ == Kind::Unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            const std::string name = SiblingName(folder_, path_, ".tmp");
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp_ = name;
                slot_ = Register(temp_);
                err = 0;
            } else {
                err = errno;
            }
        }
        if (err != 0) {
            Fail("cannot create", err);
            return false;
        }
    }
    std::FILE* f = std::exchange(file_, nullptr);
    if (std::fclose(f) != 0) {
        Fail("cannot write", errno ? errno : EIO);
        return false;
    }
    return true;
}

bool AtomicFile::Replace()
{
    if (kind_ == Kind::Direct)
        return true;
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        Fail("cannot replace", errno);
        return false;
    }
    Unregister(slot_);
    temp_.clear();
    return true;
}

bool AtomicFile::Commit()
{
    if (committed_)
        return true;
    if (!Finish() || !Replace()) {
        Discard();
        return false;
    }
    committed_ = true;
    return true;
}

bool AtomicFile::KeepCurrent(Backup& backup)
{
    struct stat st {};
    if (kind_ == Kind::Direct || ::lstat(path_.c_str(), &st) != 0) {
        backup.absent = true;
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return true;  // a folder: nothing replaces it, the rename fails
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = SiblingName(folder_, path_, ".old");
        if (::link(path_.c_str(), name.c_str()) == 0) {
            backup.name = name;
            backup.slot = Register(name);
            return true;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV) {
            Fail("cannot replace", errno);
            return false;
        }
        // No hard links here: the file itself moves aside, and is not among
        // the names a signal removes, being the only copy until the pair settles.
        if (::rename(path_.c_str(), name.c_str()) != 0) {
            Fail("cannot replace", errno);
            return false;
        }
        backup.name = name;
        backup.movedAside = true;
        return true;
    }
    Fail("cannot replace", EEXIST);
    return false;
}

bool AtomicFile::Restore(Backup& backup)
{
    if (kind_ == Kind::Direct)
        return true;
    if (backup.absent)
        return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
    // Should even this fail, the former content stays under the backup's name,
    // which no signal removes any more.
    Unregister(backup.slot);
    if (::rename(backup.name.c_str(), path_.c_str()) != 0)
        return false;
    backup.name.clear();
    return true;
}

bool AtomicFile::CommitPair(AtomicFile& first, AtomicFile& second)
{
    if (first.committed_ && second.committed_)
        return true;
    const auto give_up = [&] {
        first.Discard();
        second.Discard();
        return false;
    };
    // A signal that ends the process meanwhile waits until the pair is settled.
    Settling settling;
    if (settling.Ending() || first.committed_ || second.committed_ || !first.Finish() || !second.Finish())
        return give_up();
    FolderLocks locks({first.folder_, second.folder_});
    if (!locks.Held()) {
        first.Fail("cannot replace", EWOULDBLOCK);
        first.error_ += ": another program keeps its folder locked";
        return give_up();
    }
    Backup backup;
    if (!first.KeepCurrent(backup))
        return give_up();
    if (!first.Replace()) {
        if (backup.movedAside)
            first.Restore(backup);
        else
            backup.Drop();
        return give_up();
    }
    if (!second.Replace()) {
        if (!first.Restore(backup))
            second.error_ += "; " + first.target_ + " was replaced, its former content is in " + backup.name;
        return give_up();
    }
    backup.Drop();
    first.committed_ = second.committed_ = true;
    return true;
}

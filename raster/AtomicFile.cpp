#include "raster/AtomicFile.h"
#include "raster/FileNames.h"

#include <algorithm>
#include <atomic>
#include <cctype>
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

#include <dirent.h>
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
    char path[PATH_MAX] = {};
};
// Constant-initialized: no start-up code writes these 256 KB.
constinit Slot g_slots[kSlots];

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

// The part of a hidden name that stands for the target `path`: its file name
// or, beyond 32 bytes, its first 32 (cut between characters), "~" and a hash
// of the whole name, so that names that begin alike never share leftovers.
std::string HiddenStem(const std::string& path)
{
    const std::string base = ExtractFileName(path);
    constexpr size_t kKept = 32;
    if (base.size() <= kKept)
        return base;
    size_t n = kKept;
    while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80)
        --n;  // not inside a UTF-8 sequence
    uint64_t hash = 1469598103934665603u;
    for (unsigned char c : base)
        hash = (hash ^ c) * 1099511628211u;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return base.substr(0, n) + "~" + text;
}

// A hidden name in `folder` for the target `path`: ".scan.raw.0123456789abcdef.tmp".
std::string SiblingName(const std::string& folder, const std::string& path, const std::string& id, const char* suffix)
{
    return folder + "/." + HiddenStem(path) + "." + id + suffix;
}

// The id of `entry` when it is a hidden name ".<stem>.<16 hex><suffix>", else empty.
std::string HiddenId(const std::string& entry, const std::string& stem, const std::string& suffix)
{
    const size_t idAt = 1 + stem.size() + 1;
    if (entry.size() != idAt + 16 + suffix.size() || entry[0] != '.' || entry.compare(1, stem.size(), stem) != 0 ||
        entry[idAt - 1] != '.' || entry.compare(idAt + 16, suffix.size(), suffix) != 0)
        return {};
    for (size_t k = idAt; k < idAt + 16; ++k)
        if (!std::isdigit(static_cast<unsigned char>(entry[k])) && (entry[k] < 'a' || entry[k] > 'f'))
            return {};
    return entry.substr(idAt, 16);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] == '.')
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// --- Leftovers ---------------------------------------------------------------
//
// A live writer holds an exclusive flock on each of its hidden files; whoever
// can take that lock holds a leftover of a writer that is gone.

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes the lock of the hidden file `name` when no writer holds it: the
// descriptor holding it, or -1 for a live writer's file, or what is not a
// regular file of this user's (never ours to remove).
int LockLeftover(const std::string& name)
{
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return -1;
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(name.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.c_str(), O_WRONLY | flags);
    struct stat opened {};
    if (fd < 0)
        return -1;
    if (::fstat(fd, &opened) != 0 || !SameFile(st, opened) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when `name` is gone: it was a leftover, or was not there.
bool RemoveLeftover(const std::string& name)
{
    const int fd = LockLeftover(name);
    if (fd < 0)
        return ::access(name.c_str(), F_OK) != 0 && errno == ENOENT;
    ::unlink(name.c_str());
    ::close(fd);
    return true;
}

// Removes the leftover temporary files of `path` in `folder`, except those
// whose id a backup in the folder carries: a pair commit's second file, which
// RecoverPair must see first.
void SweepTemporaries(const std::string& folder, const std::string& path)
{
    const std::string stem = HiddenStem(path);
    const std::vector<std::string> names = FolderEntries(folder);
    std::vector<std::string> backups;
    for (const std::string& n : names)
        for (const std::string suffix : {".old", ".none"})
            if (n.size() > suffix.size() + 17 && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                n[n.size() - suffix.size() - 17] == '.')
                backups.push_back(n.substr(n.size() - suffix.size() - 16, 16));
    for (const std::string& n : names) {
        const std::string id = HiddenId(n, stem, ".tmp");
        if (!id.empty() && std::find(backups.begin(), backups.end(), id) == backups.end())
            RemoveLeftover(folder + "/" + n);
    }
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = ExtractFileDir(path);
    return folder.empty() ? "." : folder;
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
    // for half a minute is stuck, and the commit gives up. So does a commit
    // that a signal ends meanwhile: nothing is replaced yet, nothing to wait for.
    bool Lock(int fd)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return true;
            if (g_endSignal.load() != 0 || std::chrono::steady_clock::now() > giveUp) {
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

// The first target's former content, kept until the second is in place: a
// second name for it or, where the file system has no hard links, the file
// itself moved aside.
struct AtomicFile::Backup {
    std::string name;
    int slot = -1;
    int lock = -1;  // shows a recovery that a live writer keeps it
    bool movedAside = false;
    bool absent = false;  // there was no file to keep

    Backup() = default;
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;
    ~Backup() { Release(); }

    // Locks the backup just made. Without the lock (another program locks the
    // file) the folder locks still keep recoveries away from it.
    void Hold()
    {
        lock = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0)
            Release();
    }
    void Release()
    {
        if (lock >= 0)
            ::close(lock);
        lock = -1;
    }
    void Drop()
    {
        if (!name.empty())
            ::unlink(name.c_str());
        Unregister(slot);
        Release();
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

void AtomicFile::RemoveTemporaries() { ::RemoveTemporaries(); }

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
    if (lock_ >= 0)
        ::close(lock_);  // only now that the name is gone
    lock_ = -1;
}

bool AtomicFile::OpenTemporary(int& err)
{
    // An unnamed file needs /proc to be given its name at the end.
    if (g_unnamed.load() && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            kind_ = Kind::Unnamed;
            // Locked before it has a name, so that no sweep ever takes it for a leftover.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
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
        const std::string id = RandomHex();
        const std::string name = SiblingName(folder_, path_, id, ".tmp");
        // 0666 with O_CREAT: the process umask shapes the mode, as for any new file.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST)
                continue;
            return false;
        }
        // A sweep may take the new file for a leftover before it is locked:
        // one that holds its lock, or has removed it already, makes us start again.
        struct stat opened {
        }, named{};
        const int locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        if (locked == EWOULDBLOCK || (locked == 0 && (::fstat(fd, &opened) != 0 || ::lstat(name.c_str(), &named) != 0 ||
                                                      !SameFile(opened, named)))) {
            if (locked != 0)
                ::unlink(name.c_str());
            ::close(fd);
            err = EEXIST;
            continue;
        }
        if (locked == 0)
            lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        temp_ = name;
        id_ = id;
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

bool AtomicFile::Open() { return OpenAs(false); }

bool AtomicFile::OpenForOutsideWriter() { return OpenAs(true); }

bool AtomicFile::OpenAs(bool outside)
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
        if (outside) {
            Fail("cannot write", ESPIPE);
            return false;
        }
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
    SweepTemporaries(folder_, path_);
    if (!OpenTemporary(err)) {
        Discard();
        Fail("cannot create", err);
        return false;
    }
    if (outside) {
        // A name that leads to this very file, whatever becomes of its own name.
        const std::string self = "/proc/self/fd/" + std::to_string(::fileno(file_));
        outside_ = ::access(self.c_str(), F_OK) == 0 ? self : temp_;
    } else if (mode_ >= 0) {
        ::fchmod(::fileno(file_), static_cast<mode_t>(mode_));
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

bool AtomicFile::WriteAt(int64_t offset, const void* data, size_t size)
{
    if (failed_ || !file_)
        return false;
    // What Write buffered goes first, so that the file holds the last bytes written at each place.
    errno = 0;
    if (std::fflush(file_) != 0) {
        Fail("cannot write", errno ? errno : EIO);
        return false;
    }
    const int fd = ::fileno(file_);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            Fail("cannot write", put < 0 && errno ? errno : EIO);
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
        offset += put;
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
    if (!outside_.empty() && mode_ >= 0)
        ::fchmod(fd, static_cast<mode_t>(mode_));
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        Fail("cannot write", errno);
        return false;
    }
    if (kind_ == Kind::Unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            const std::string id = RandomHex();
            const std::string name = SiblingName(folder_, path_, id, ".tmp");
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp_ = name;
                id_ = id;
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
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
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

bool AtomicFile::KeepCurrent(Backup& backup, const std::string& partnerId)
{
    struct stat st {};
    if (kind_ == Kind::Direct || ::lstat(path_.c_str(), &st) != 0) {
        backup.absent = true;
        if (kind_ != Kind::Direct && !partnerId.empty()) {
            // Nothing to keep: a marker stands for the backup, naming the file
            // about to become the first target, so that a recovery can remove
            // that file again if the second is not in place.
            const std::string name = SiblingName(folder_, path_, partnerId, ".none");
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            struct stat temp {};
            if (fd >= 0) {
                if (::stat(temp_.c_str(), &temp) == 0)
                    ::dprintf(fd, "%llu %llu\n", static_cast<unsigned long long>(temp.st_dev),
                              static_cast<unsigned long long>(temp.st_ino));
                ::close(fd);
                backup.name = name;
                backup.slot = Register(name);
                backup.Hold();
            }
        }
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return true;  // a folder: nothing replaces it, the rename fails
    // The backup carries the id of the second file's temporary file: a
    // recovery that finds both knows that the second file was not yet in place.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = SiblingName(folder_, path_, partnerId.empty() ? RandomHex() : partnerId, ".old");
        if (::link(path_.c_str(), name.c_str()) == 0) {
            backup.name = name;
            backup.slot = Register(name);
            backup.Hold();
            return true;
        }
        if (errno == EEXIST && partnerId.empty())
            continue;
        if (errno == EEXIST)
            break;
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
        backup.Hold();
        return true;
    }
    Fail("cannot replace", EEXIST);
    return false;
}

bool AtomicFile::Restore(Backup& backup)
{
    if (kind_ == Kind::Direct)
        return true;
    if (backup.absent) {
        const bool removed = ::unlink(path_.c_str()) == 0 || errno == ENOENT;
        backup.Drop();
        return removed;
    }
    // Should even this fail, the former content stays under the backup's name,
    // which no signal removes any more.
    Unregister(backup.slot);
    if (::rename(backup.name.c_str(), path_.c_str()) != 0)
        return false;
    backup.Release();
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
    // The last bytes for a pipe or a device go out first, while a signal still
    // ends the process: a reader that stops reading holds that write for ever.
    for (AtomicFile* file : {&first, &second}) {
        if (file->kind_ != Kind::Direct || !file->file_ || file->failed_)
            continue;
        errno = 0;
        if (std::fflush(file->file_) != 0)
            file->Fail("cannot write", errno ? errno : EIO);
    }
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
    if (!first.KeepCurrent(backup, second.id_))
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

void AtomicFile::RecoverPair(const std::string& first, const std::string& second)
{
    std::string path1 = first, path2 = second;
    int err = 0;
    if (first.empty() || second.empty() || !FollowLinks(path1, err) || !FollowLinks(path2, err))
        return;  // the writers say why
    const std::string folder1 = FolderOf(path1), folder2 = FolderOf(path2);
    const std::string stem1 = HiddenStem(path1);
    const std::vector<std::string> entries = FolderEntries(folder1);
    const bool backups = std::any_of(entries.begin(), entries.end(), [&](const std::string& e) {
        return !HiddenId(e, stem1, ".old").empty() || !HiddenId(e, stem1, ".none").empty();
    });
    if (backups) {
        // Live pair commits of these folders are settled meanwhile.
        FolderLocks locks({folder1, folder2});
        if (!locks.Held())
            return;
        for (const std::string& entry : FolderEntries(folder1)) {
            if (const std::string id = HiddenId(entry, stem1, ".none"); !id.empty()) {
                // The first target was new: with the second temporary still
                // there, the pair is taken back to having no first file.
                const std::string marker = folder1 + "/" + entry;
                const int held = LockLeftover(marker);
                if (held < 0)
                    continue;
                const std::string partner = SiblingName(folder2, path2, id, ".tmp");
                if (const int partnerHeld = LockLeftover(partner); partnerHeld >= 0) {
                    char text[64] = {};
                    unsigned long long dev = 0, ino = 0;
                    struct stat current {};
                    if (::pread(held, text, sizeof text - 1, 0) > 0 &&
                        std::sscanf(text, "%llu %llu", &dev, &ino) == 2 && ::lstat(path1.c_str(), &current) == 0 &&
                        current.st_dev == dev && current.st_ino == ino)
                        ::unlink(path1.c_str());  // only the file that writer put there
                    ::unlink(partner.c_str());
                    ::close(partnerHeld);
                }
                struct stat st {};
                if (::lstat(partner.c_str(), &st) != 0 && errno == ENOENT)
                    ::unlink(marker.c_str());
                ::close(held);
                continue;
            }
            const std::string id = HiddenId(entry, stem1, ".old");
            if (id.empty())
                continue;
            const std::string backup = folder1 + "/" + entry;
            const int held = LockLeftover(backup);
            if (held < 0)
                continue;
            const std::string partner = SiblingName(folder2, path2, id, ".tmp");
            struct stat st {};
            if (::lstat(partner.c_str(), &st) != 0 && errno == ENOENT) {
                // The second file was in place: the new pair is whole. Unless the
                // first target is missing: then its file moved aside is the only copy.
                if (::lstat(path1.c_str(), &st) != 0 && errno == ENOENT)
                    ::rename(backup.c_str(), path1.c_str());
                else
                    ::unlink(backup.c_str());
            } else if (const int partnerHeld = LockLeftover(partner); partnerHeld >= 0) {
                // Stopped before the second file was in place: the first gets
                // its former content back. A backup that is still a second name
                // of the first target (rename() between them does nothing) just goes.
                struct stat kept {
                }, current{};
                const bool same =
                    ::fstat(held, &kept) == 0 && ::lstat(path1.c_str(), &current) == 0 && SameFile(kept, current);
                if (same ? ::unlink(backup.c_str()) == 0 : ::rename(backup.c_str(), path1.c_str()) == 0)
                    ::unlink(partner.c_str());
                ::close(partnerHeld);
            }
            ::close(held);
        }
    }
    SweepTemporaries(folder1, path1);
    SweepTemporaries(folder2, path2);
}

#pragma once
// Writes a file through a temporary file beside it that replaces the target
// only once every byte has reached it, so a failed save never destroys an
// existing file and never leaves a partial one behind.
//
// - The temporary file has no name while it is written where the file system
//   allows it (O_TMPFILE), else a random name created exclusively. A named one
//   is removed when the process is ended by SIGINT, SIGTERM or SIGHUP.
// - Hidden names beside the target: ".NAME.<16 hex>.tmp" for a temporary file,
//   ".NAME.<16 hex>.old" for the backup of a pair commit (".none", a marker,
//   when its first target did not exist yet); a NAME longer than
//   32 bytes is cut to them and followed by "~" and a hash of the whole name.
//   Their writer holds a lock (flock) on each while it lives: one that can be
//   locked is what a killed writer left, and the next write of the same target
//   removes it (a pair's leftovers by RecoverPair).
// - A symbolic link is written through: the file it leads to is replaced, the
//   link stays. A device or a named pipe is written to directly.
// - A replaced file keeps its permissions; a new one gets the umask's.

#include <cstdint>
#include <cstdio>
#include <string>

// `path` with its symbolic links followed to the file a write replaces, which
// may not exist yet. False with `err` set on a loop of links.
bool FollowLinks(std::string& path, int& err);

class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    ~AtomicFile();  // discards the temporary file unless Commit() succeeded
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. False, with Error() set, when it cannot be created.
    bool Open();
    // As Open, for a library that writes the file itself by name (GDAL):
    // OutsidePath() names the temporary file, through /proc/self/fd where
    // there is one, so that no link can be swapped in for it. The library
    // must have closed it before Commit(); the target's permissions are only
    // given to it then. A device or a pipe is refused: such writers seek.
    bool OpenForOutsideWriter();
    const std::string& OutsidePath() const { return outside_; }

    // Each returns false once any write has failed; later writes are skipped.
    bool Write(const void* data, size_t size);
    // Writes at `offset` from the start of the file, leaving where Write
    // appends as it was. Fails on a pipe, which has no offsets.
    bool WriteAt(int64_t offset, const void* data, size_t size);
    bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Flushes, syncs and closes the temporary file, then renames it over the
    // target. False, with the temporary file removed, when any step failed.
    bool Commit();

    // Commits two files together: both targets are replaced or, on any failure,
    // neither (each keeps what it held). Pair commits into the same folders
    // never interleave, so concurrent writers leave one writer's pair. False
    // with Error() set on the file that failed.
    static bool CommitPair(AtomicFile& first, AtomicFile& second);

    // Settles what pair commits of these two targets left when their process
    // was killed: a pair stopped before its second file was in place gets its
    // first file's former content back, a finished one loses its backup, and
    // the targets' unlocked temporary files go. Only hidden names of these
    // targets are touched, and none that a live writer holds. To be called
    // before either file of the pair is opened.
    static void RecoverPair(const std::string& first, const std::string& second);

    bool Failed() const { return failed_; }
    // What went wrong, in words fit for a message ("cannot create ...: No space left on device").
    const std::string& Error() const { return error_; }

    // For programs that handle SIGINT, SIGTERM or SIGHUP themselves (where these
    // are left at their default, a handler calling this is installed with the
    // first temporary file). Async-signal-safe: removes this process's
    // temporary files and ends the process by `sig`, at once or, while a pair
    // is being committed, as soon as that pair is settled.
    static void EndBySignal(int sig);
    // Async-signal-safe: removes this process's named temporary files, for a
    // program that ends itself at once (unnamed ones go with the process).
    static void RemoveTemporaries();

    // For tests: false names every temporary file from the start, as on file
    // systems that have no unnamed ones.
    static void UseUnnamedTemporaries(bool use);

private:
    enum class Kind { Unnamed, Named, Direct };
    struct Backup;

    bool OpenAs(bool outside);
    void Fail(const char* what, int err);
    void Discard();
    bool OpenTemporary(int& err);
    // Flushes, syncs and closes; a temporary file then has a name beside the target.
    bool Finish();
    // Renames the finished temporary file over the target.
    bool Replace();
    // Before the first file of a pair replaces its target, and after the second failed to.
    // The backup shares the random part of its name with `partnerId`, the
    // second file's temporary, which tells a recovery how far a killed commit got.
    bool KeepCurrent(Backup& backup, const std::string& partnerId);
    bool Restore(Backup& backup);

    std::string target_;   // as given, for messages
    std::string path_;     // the file replaced: the target with its links followed
    std::string folder_;   // where path_ and the temporary file live
    std::string temp_;     // the temporary file's name, once it has one
    std::string id_;       // the random part of that name
    std::string outside_;  // the name an outside writer opens
    int lock_ = -1;        // holds the lock on the temporary file until it is renamed or removed
    int slot_ = -1;        // its entry among the names removed on a signal
    int mode_ = -1;        // the permissions to keep, when the target exists
    Kind kind_ = Kind::Named;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool committed_ = false;
    std::string error_;
};

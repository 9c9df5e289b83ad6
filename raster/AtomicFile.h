#pragma once
// Writes a file through a temporary file in the same folder that replaces the
// target only once every byte has reached it, so a failed save never destroys
// an existing file and never leaves a partial one behind.

#include <cstdio>
#include <string>

class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    ~AtomicFile();  // discards the temporary file unless Commit() succeeded
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file (permissions as for a newly created file,
    // the umask applies). False, with Error() set, when it cannot be created.
    bool Open();

    // Each returns false once any write has failed; later writes are skipped.
    bool Write(const void* data, size_t size);
    bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Flushes, syncs and closes the temporary file, then renames it over the
    // target. False, with the temporary file removed, when any step failed.
    bool Commit();

    bool Failed() const { return failed_; }
    // What went wrong, in words fit for a message ("cannot create ...: No space left on device").
    const std::string& Error() const { return error_; }
    const std::string& Target() const { return target_; }

private:
    void Fail(const char* what, int err);
    void Discard();

    std::string target_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool committed_ = false;
    std::string error_;
};

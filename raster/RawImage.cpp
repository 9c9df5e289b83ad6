// The raw image file and its descriptor text file.

#include "raster/RawImage.h"
#include "raster/Refuse.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "raster/AtomicFile.h"
#include "raster/FileNames.h"
#include "raster/Parallel.h"
#include "raster/RegularFile.h"

namespace {

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

enum class NumberResult { Ok, NotANumber, TooLarge };

// One "%d" conversion: white space, an optional sign, then at least one digit.
// `next` yields the next character or EOF; the character that ends the digits
// is given back with Unget(), as scanf does, so "12-34" reads 12 and then -34.
template <typename Next>
NumberResult ScanInt(Next& next, int32_t& value, std::string& text)
{
    int c = next();
    while (c != EOF && IsSpace(c))
        c = next();
    bool negative = false;
    text.clear();
    if (c == '+' || c == '-') {
        negative = c == '-';
        text.push_back(static_cast<char>(c));
        c = next();
    }
    if (c == EOF || c < '0' || c > '9')
        return NumberResult::NotANumber;
    int64_t magnitude = 0;
    bool tooLarge = false;
    for (; c != EOF && c >= '0' && c <= '9'; c = next()) {
        if (text.size() < 24)
            text.push_back(static_cast<char>(c));
        if (!tooLarge) {
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1)
                tooLarge = true;
        }
    }
    next.Unget(c);
    if (tooLarge || (!negative && magnitude > std::numeric_limits<int32_t>::max())) {
        if (text.size() >= 24)
            text += "...";
        return NumberResult::TooLarge;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return NumberResult::Ok;
}

template <typename Next>
DescriptorStatus ParseDescriptor(Next& next, const std::string& name, int32_t& lines, int32_t& columns,
                                 std::string* why, int64_t maxSamples = kMaxImageSamples)
{
    auto invalid = [&](const std::string& reason) {
        if (why)
            *why = "the descriptor file " + name + " " + reason;
        return DescriptorStatus::Invalid;
    };
    int32_t l = 0, c = 0;
    std::string text;
    for (int32_t* target : {&l, &c}) {
        switch (ScanInt(next, *target, text)) {
        case NumberResult::Ok:
            break;
        case NumberResult::NotANumber:
            if (next.Error())
                return invalid(std::string("cannot be read (") + std::strerror(next.Error()) + ")");
            return invalid("does not begin with two whole numbers (lines, then columns)");
        case NumberResult::TooLarge:
            return invalid("holds a number too large for a size (" + text + ")");
        }
    }
    if (l < 0 || c < 0)
        return invalid("gives a negative size (" + std::to_string(l) + " lines, " + std::to_string(c) + " columns)");
    if (int64_t{l} * c > maxSamples)
        return invalid("gives " + std::to_string(l) + " lines of " + std::to_string(c) + " columns, more than the " +
                       std::to_string(maxSamples) + " samples an image may have");
    lines = l;
    columns = c;
    return DescriptorStatus::Ok;
}

struct MemoryChars {
    const char* p;
    const char* end;
    int pending = EOF;
    int operator()()
    {
        if (pending != EOF)
            return std::exchange(pending, EOF);
        return p < end ? static_cast<unsigned char>(*p++) : EOF;
    }
    void Unget(int c) { pending = c; }
    int Error() const { return 0; }
};

struct FileChars {
    std::FILE* f;
    int err = 0;
    int pending = EOF;
    void Unget(int c) { pending = c; }
    int operator()()
    {
        if (pending != EOF)
            return std::exchange(pending, EOF);
        errno = 0;
        const int c = std::getc(f);
        if (c == EOF && std::ferror(f) && !err)
            err = errno ? errno : EIO;
        return c;
    }
    int Error() const { return err; }
};

// Opens the file `what` names ("the raw file scan.raw") for reading, or says
// why not; `notRegular` tells a folder or a pipe from a file that is not there.
int OpenForReading(const std::string& path, const std::string& what, std::string* why, bool* notRegular = nullptr)
{
    int err = 0;
    const char* kind = nullptr;
    int64_t size = 0;
    const int fd = OpenRegularFile(path, err, kind, size);
    if (fd < 0 && why)
        *why = kind ? what + " is not a regular file (it is " + kind + ")"
                    : what + " cannot be opened (" + std::strerror(err) + ")";
    if (notRegular)
        *notRegular = kind != nullptr;
    return fd;
}

void PrintLines(AtomicFile& out, std::initializer_list<int32_t> values)
{
    for (int32_t v : values)
        out.Print("%d\n", v);
}

// The save command's five lines: lines, columns, 1, 0, 255.
void PrintSaveDescriptor(AtomicFile& out, int32_t lines, int32_t columns)
{
    PrintLines(out, {lines, columns, 1, 0, 255});
}

// The `lines` lines of `columns` samples, top line first.
void WriteSamples(AtomicFile& out, const Raster& raster, int32_t lines, int32_t columns)
{
    if (columns == raster.Columns()) {  // whole lines: one contiguous block
        out.Write(raster.Data(), static_cast<size_t>(int64_t{lines} * columns));
        return;
    }
    for (int32_t i = 0; i < lines && columns > 0; ++i)
        if (!out.Write(raster[i], static_cast<size_t>(columns)))
            return;
}

bool RasterHolds(const Raster& raster, int32_t lines, int32_t columns)
{
    if (lines < 0 || columns < 0)
        return false;
    return int64_t{lines} * columns == 0 || (raster && raster.Lines() >= lines && raster.Columns() >= columns);
}

}  // namespace

DescriptorStatus ReadDescriptorFromMemory(const char* data, size_t size, const std::string& name, int32_t& lines,
                                          int32_t& columns, std::string* why)
{
    MemoryChars next{data, data ? data + size : data};
    return ParseDescriptor(next, name, lines, columns, why);
}

DescriptorStatus ReadDescriptor(const std::string& path, int32_t& lines, int32_t& columns, std::string* why,
                                int64_t maxSamples)
{
    const std::string what = "the descriptor file " + ExtractFileName(path);
    bool notRegular = false;
    const int fd = OpenForReading(path, what, why, &notRegular);
    if (fd < 0)  // a folder or a pipe is there: not a missing descriptor
        return notRegular ? DescriptorStatus::Invalid : DescriptorStatus::Missing;
    std::FILE* f = ::fdopen(fd, "r");
    if (!f) {
        const int err = errno;
        ::close(fd);
        if (why)
            *why = what + " cannot be opened (" + std::strerror(err) + ")";
        return DescriptorStatus::Missing;
    }
    FileChars next{f};
    const DescriptorStatus status = ParseDescriptor(next, ExtractFileName(path), lines, columns, why, maxSamples);
    std::fclose(f);
    return status;
}

namespace {

// Whether `fill` has written the whole file `path` (an existing file is
// replaced only then); the writer's reason in `why` if not.
template <class Fill>
bool WriteThrough(const std::string& path, const Fill& fill, std::string* why)
{
    AtomicFile out(path);
    if (!out.Open())
        return Refuse(why, out.Error());
    fill(out);
    return out.Commit() || Refuse(why, out.Error());
}

}  // namespace

bool WriteDescriptor(const std::string& path, int32_t lines, int32_t columns, std::string* why)
{
    return WriteThrough(
        path,
        [&](AtomicFile& out) {
            PrintLines(out, {lines, columns});
        },
        why);
}

bool WriteSaveDescriptor(const std::string& path, int32_t lines, int32_t columns, std::string* why)
{
    return WriteThrough(
        path, [&](AtomicFile& out) { PrintSaveDescriptor(out, lines, columns); }, why);
}

namespace {

// Reads [offset, offset + size) of the file into data, stopping at its end.
// Returns 0 or the error number.
int ReadPart(int fd, uint8_t* data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno ? errno : EIO;
        if (got == 0)
            return 0;  // the end of a short file
        data += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return 0;
}

}  // namespace

int OpenRawFile(const std::string& path, std::string* why)
{
    return OpenForReading(path, "the raw file " + ExtractFileName(path), why);
}

bool ReadRaw(const std::string& path, Raster& raster, std::string* why)
{
    const int fd = OpenRawFile(path, why);
    if (fd < 0)
        return false;
    if (!raster) {
        ::close(fd);
        if (why)
            *why = "there is no raster to read the raw file " + ExtractFileName(path) + " into";
        return false;
    }
    // A short file leaves the rest of the raster as it was; longer files are read
    // no further than the raster holds. The lines are contiguous. Large images
    // are read in parts on several threads: the time goes into the system's
    // providing fresh pages of memory, which one thread does at a fraction of
    // the speed of copying.
    const int64_t size = raster.Size();
    std::atomic<int> error{0};
    RunInParts(size, FreshMemoryParts(size), [&](int64_t, int64_t from, int64_t to) {
        if (const int e = ReadPart(fd, raster.Data() + from, static_cast<size_t>(to - from), static_cast<off_t>(from)))
            error = e;
    });
    ::close(fd);
    if (error) {
        if (why)
            *why = "the raw file " + ExtractFileName(path) + " cannot be read (" + std::strerror(error) + ")";
        return false;
    }
    return true;
}

bool WriteRaw(const std::string& path, const Raster& raster, int32_t lines, int32_t columns, std::string* why)
{
    if (!RasterHolds(raster, lines, columns))
        return Refuse(why, "the image to write is not " + SizeText(lines, columns));
    return WriteThrough(
        path, [&](AtomicFile& out) { WriteSamples(out, raster, lines, columns); }, why);
}

namespace {

// The same folder (by identity, however it is spelt) and the same file name.
bool SamePlace(const std::string& a, const std::string& b)
{
    if (ExtractFileName(a) != ExtractFileName(b))
        return false;
    const std::string folderA = ExtractFileDir(a), folderB = ExtractFileDir(b);
    struct stat sa {
    }, sb{};
    return ::stat(folderA.empty() ? "." : folderA.c_str(), &sa) == 0 &&
           ::stat(folderB.empty() ? "." : folderB.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

bool DescriptorLinkAllowed(const std::string& rawPath, const std::string& descriptorPath, std::string* why)
{
    struct stat st {};
    if (::lstat(descriptorPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    const std::string what = "the descriptor file " + descriptorPath + " is a symbolic link";
    const std::string todo = "; nothing was written: remove the link or save under another name";
    std::string leadsTo = descriptorPath, rawFile = rawPath;
    int err = 0;
    if (!FollowLinks(leadsTo, err))
        return Refuse(why, what + " that cannot be followed (" + std::strerror(err) + ")" + todo);
    if (!FollowLinks(rawFile, err))
        return Refuse(why, what + ", and the raw file " + rawPath + " one that cannot be followed (" +
                               std::strerror(err) + ")" + todo);
    // The descriptor's name beside the raw file's own file.
    const std::string name = ExtractFileName(descriptorPath);
    const size_t dot = name.rfind('.');
    const std::string expected = ChangeFileExt(rawFile, dot == std::string::npos ? std::string() : name.substr(dot));
    if (SamePlace(leadsTo, expected))
        return true;
    if (rawFile == rawPath)
        return Refuse(why, what + " to " + leadsTo + ", not a file of its own beside " + rawPath + todo);
    return Refuse(
        why, what + " to " + leadsTo + ", not to " + expected + " beside the file " + rawPath + " leads to" + todo);
}

bool WriteRawPair(const std::string& rawPath, const std::string& descriptorPath, const Raster& raster, int32_t lines,
                  int32_t columns, std::string* why)
{
    if (!RasterHolds(raster, lines, columns))
        return Refuse(why, "the image to write is not " + SizeText(lines, columns));
    if (!DescriptorLinkAllowed(rawPath, descriptorPath, why))
        return false;
    AtomicFile::RecoverPair(rawPath, descriptorPath);
    AtomicFile raw(rawPath);
    AtomicFile descriptor(descriptorPath);
    if (!raw.Open())
        return Refuse(why, raw.Error());
    if (!descriptor.Open())
        return Refuse(why, descriptor.Error());
    WriteSamples(raw, raster, lines, columns);
    PrintSaveDescriptor(descriptor, lines, columns);
    if (!AtomicFile::CommitPair(raw, descriptor))
        return Refuse(why, raw.Failed()          ? raw.Error()
                           : descriptor.Failed() ? descriptor.Error()
                                                 : "the save was interrupted");
    return true;
}

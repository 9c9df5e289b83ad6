/*
 * Exercises writing through a temporary that takes the target's place on commit, for single files
 * and for a raw file with its descriptor. The tests compare contents, modes and folder listings
 * after a success, after a write stopped by a size limit and after a writer was killed. Other
 * writers are played by threads, by forked children, or by hidden files planted under the names a
 * writer would use. Whether temporaries are named or unnamed is a static switch, so the tests that
 * turn it off in the parent process turn it on again at their end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "raster/AtomicFile.h"
#include "raster/BmpFiles.h"
#include "raster/RawImage.h"
#include "tests/raster/FileTestUtil.h"

namespace {

// Runs `write` while no file may grow beyond `limit` bytes: the kernel then
// fails the write (EFBIG) the way a full disk would, and does so for root too.
int WithFileSizeLimit(rlim_t limit, const std::function<int()>& write)
{
    // The limit applies to the whole process. The destructor lifts it after write() has returned
    // its result, so the caller's own checks and file helpers run without it.
    const FileSizeLimit capped(limit);
    return write();
}

}  // namespace

// Two writers take turns on one target. The first commits, and its six bytes replace the old
// three; the second leaves its scope uncommitted. The listing at the end shows that neither left a
// temporary behind.
TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit)
{
    TempDir dir;
    const std::string target = dir.File("out.txt");
    WriteFile(target, std::string("old"));
    {
        AtomicFile f(target);
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Print("%d-%s", 42, "new"));
        EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));  // untouched until the commit
        ASSERT_TRUE(f.Commit()) << f.Error();
    }
    EXPECT_EQ(ReadFile(target), (Bytes{'4', '2', '-', 'n', 'e', 'w'}));
    {
        AtomicFile f(target);
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Write("abandoned", 9));
    }  // no commit: the temporary file goes, the target stays
    EXPECT_EQ(ReadFile(target), (Bytes{'4', '2', '-', 'n', 'e', 'w'}));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
}

TEST(AtomicFile, TheLongestFileNamesCanBeWritten)
{
    TempDir dir;
    // 255 bytes is the longest name the usual Linux file systems accept. A temporary named by
    // adding something to the target's full name would not fit, so this case needs a shorter one.
    const std::string target = dir.File(std::string(255, 'n'));
    AtomicFile f(target);
    ASSERT_TRUE(f.Open()) << f.Error();
    ASSERT_TRUE(f.Write("x", 1));
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(ReadFile(target), Bytes{'x'});
}

TEST(AtomicFile, NewFilesGetTheUmaskPermissions)
{
    TempDir dir;
    // A file requested with 0666 comes out as 0640 under this mask: 027 takes write from the group
    // and everything from others. The mask belongs to the process, so the steps below collect
    // their outcome in `ok` and the old mask is back before the first assertion can leave the
    // test.
    const mode_t old = umask(027);
    AtomicFile f(dir.File("perm.bin"));
    const bool ok = f.Open() && f.Write("x", 1) && f.Commit();
    umask(old);
    ASSERT_TRUE(ok) << f.Error();
    struct stat st {};
    ASSERT_EQ(stat(dir.File("perm.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AtomicFile, ReportsWhyItCannotCreateOrReplace)
{
    TempDir dir;
    WriteFile(dir.File("plain"), std::string("x"));
    // The path runs through a regular file, so the system refuses with ENOTDIR and the message
    // carries the system's text for it. A Commit after the failed Open has to report failure too.
    AtomicFile inFile(dir.File("plain/out.bin"));
    EXPECT_FALSE(inFile.Open());
    EXPECT_EQ(inFile.Error(), "cannot create " + dir.File("plain/out.bin") + " (Not a directory)");
    EXPECT_FALSE(inFile.Commit());

    // A folder in the way of the target: everything is written, the rename fails.
    std::filesystem::create_directory(dir.File("sub"));
    WriteFile(dir.File("sub/keep"), std::string("k"));
    AtomicFile overFolder(dir.File("sub"));
    // The temporary is a file of its own, so opening and writing succeed. Only the rename in
    // Commit meets the folder, because a plain file cannot be renamed over a directory.
    ASSERT_TRUE(overFolder.Open());
    ASSERT_TRUE(overFolder.Write("data", 4));
    EXPECT_FALSE(overFolder.Commit());
    EXPECT_NE(overFolder.Error().find("cannot replace"), std::string::npos) << overFolder.Error();
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("sub")));
    // Folder listings come in no fixed order, hence the sort. A temporary left over from either
    // failure would appear as a third name.
    std::vector<std::string> names = dir.Entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "sub"}));
}

TEST(AtomicFile, FailedWritesKeepTheExistingFileAndLeaveNothingBehind)
{
    // Each writer runs into the file size limit part-way through; the file
    // already at the target must come through unchanged.
    Raster raster = AllocateRaster(300, 300);
    raster.Fill(5);
    const Palette table = GrayPalette();
    struct Case {
        const char* name;
        std::function<int(const std::string&)> write;
        rlim_t limit;
    };
    // The limits fall inside the output. The 300 x 300 samples take 90000 bytes, so 50000 cuts the
    // raw file short, and 20000 cuts the bitmap well past the 1078 bytes of an 8-bit header and
    // palette, while 10 stops within the 54-byte header. The plain descriptor is two lines of four
    // bytes, 8 in all, and is cut at 4.
    const Case cases[] = {
        {"bitmap, in the pixels", [&](const std::string& p) { return WriteBmp(p, raster, 300, 300, 0, table); }, 20000},
        {"bitmap, in the header", [&](const std::string& p) { return WriteBmp(p, raster, 300, 300, 0, table); }, 10},
        {"24-bit bitmap", [&](const std::string& p) { return WriteBmp(p, raster, 100, 300, 2, table); }, 5000},
        // The raw writers answer true or false, the bitmap writer 0 or -1.
        {"raw", [&](const std::string& p) { return WriteRaw(p, raster, 300, 300) ? 0 : -1; }, 50000},
        {"descriptor", [&](const std::string& p) { return WriteDescriptor(p, 300, 300) ? 0 : -1; }, 4},
        {"save descriptor", [&](const std::string& p) { return WriteSaveDescriptor(p, 300, 300) ? 0 : -1; }, 9},
    };
    // Both kinds of temporary are tried because they vanish in different ways: an unnamed file has
    // no folder entry to remove, a named one must be deleted after the failure.
    for (bool unnamed : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unnamed ? ", unnamed" : ", named"));
            AtomicFile::UseUnnamedTemporaries(unnamed);
            TempDir dir;
            const std::string target = dir.File("existing");
            const Bytes before = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
            WriteFile(target, before);
            // Success would be 0, so -1 shows that the limit was hit and that the error reached
            // the caller. The content and the listing are checked only after the limit has been
            // lifted.
            EXPECT_EQ(WithFileSizeLimit(c.limit, [&] { return c.write(target); }), -1);
            EXPECT_EQ(ReadFile(target), before);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"existing"});
            // Without the limit the same write succeeds.
            EXPECT_EQ(c.write(target), 0);
        }
    // The switch is static and outlives this test; left off, it would give the tests that follow
    // named temporaries.
    AtomicFile::UseUnnamedTemporaries(true);
}

TEST(AtomicFile, WritesGoThroughLinksToTheirTarget)
{
    // Each case makes `link` in the folder, leading to data/real.
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> makeLink;
        bool targetExists;
        std::vector<std::string> entries;  // what the folder holds afterwards
    };
    // The listing expected when the write adds nothing: the folder, the real file and the link. It
    // also holds for the dangling link, whose target the write creates.
    const std::vector<std::string> plain = {"data", "data/real", "link"};
    const Case cases[] = {
        {"absolute link",
         [](const TempDir& d) { std::filesystem::create_symlink(d.File("data/real"), d.File("link")); }, true, plain},
        {"relative link", [](const TempDir& d) { std::filesystem::create_symlink("data/real", d.File("link")); }, true,
         plain},
        {"chain of links",
         [](const TempDir& d) {
             // A relative link is resolved from the folder that holds it. The hop lies in data, so
             // it names just "real", while the outer link lies one level up and needs "data/hop".
             // Following the chain from the wrong folder would end at a file that does not exist.
             std::filesystem::create_symlink("real", d.File("data/hop"));
             std::filesystem::create_symlink("data/hop", d.File("link"));
         },
         true,
         {"data", "data/hop", "data/real", "link"}},
        {"link to a file not yet there",
         [](const TempDir& d) { std::filesystem::create_symlink("data/real", d.File("link")); }, false, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir.File("data"));
        if (c.targetExists)
            WriteFile(dir.File("data/real"), std::string("old"));
        c.makeLink(dir);
        AtomicFile f(dir.File("link"));
        ASSERT_TRUE(f.Open()) << f.Error();
        ASSERT_TRUE(f.Write("new", 3));
        ASSERT_TRUE(f.Commit()) << f.Error();
        // is_symlink looks at the name itself without following it. A rename onto the link's own
        // name would have put a regular file there, and data/real would still hold its old
        // content.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
        EXPECT_EQ(ReadFile(dir.File("data/real")), (Bytes{'n', 'e', 'w'}));
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
            names.push_back(e.path().lexically_relative(dir.Path()).string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.entries);
    }
}

TEST(AtomicFile, ALinkToADeviceWritesToTheDevice)
{
    // The bytes go to the device itself: a full one reports the failure, and
    // neither the link nor the device is replaced by a file.
    struct Case {
        const char* device;
        bool written;
        const char* error;
    };
    const Case cases[] = {
        {"/dev/full", false, "No space left on device"},
        {"/dev/null", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        if (!std::filesystem::is_character_file(c.device))
            GTEST_SKIP() << "no " << c.device;
        TempDir dir;
        std::filesystem::create_symlink(c.device, dir.File("out.raw"));
        Raster raster = AllocateRaster(300, 300);
        EXPECT_EQ(WriteRaw(dir.File("out.raw"), raster, 300, 300), c.written);
        AtomicFile f(dir.File("out.raw"));
        ASSERT_TRUE(f.Open()) << f.Error();
        // Whether the full device refuses the bytes here or only at the commit is left open, so
        // the result is not checked. What counts is the answer of Commit and the error it leaves.
        f.Write("data", 4);
        EXPECT_EQ(f.Commit(), c.written);
        EXPECT_NE(f.Error().find(c.error), std::string::npos) << f.Error();
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File("out.raw")));
        EXPECT_TRUE(std::filesystem::is_character_file(c.device));
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.raw"});
    }
}

TEST(AtomicFile, AReplacedFileKeepsItsMode)
{
    // Under this mask a new file would get 0644, which is none of the modes below. A replacement
    // that merely took the default permissions would therefore fail in each round.
    const mode_t old = umask(022);
    // 0444 forbids an ordinary user to open the file for writing, yet it can be replaced, since a
    // rename asks for rights on the folder only. 0755 has execute bits that a file created with
    // 0666 does not get by itself.
    for (mode_t mode : {0600, 0640, 0444, 0755}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string target = dir.File("kept.txt");
        WriteFile(target, std::string("old"));
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        EXPECT_TRUE(WriteDescriptor(target, 2, 3));
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(ReadFile(target), (Bytes{'2', '\n', '3', '\n'}));
    }
    umask(old);
}

TEST(AtomicFile, AnInterruptedWriteLeavesNoTemporaryFile)
{
    // Unnamed temporary files vanish with the process; named ones (file
    // systems without unnamed files) are removed by the signal's handler.
    for (auto [unnamed, sig] : {std::pair{true, SIGINT}, {true, SIGTERM}, {false, SIGINT}, {false, SIGTERM}}) {
        SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + strsignal(sig));
        TempDir dir;
        const std::string target = dir.File("existing");
        WriteFile(target, std::string("precious"));
        // The pipe lets the child report how far it has come, so the parent needs no waiting time
        // to guess when to send the signal.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Many megabytes written, more to come: the signal lands mid-write.
            AtomicFile::UseUnnamedTemporaries(unnamed);
            AtomicFile f(target);
            if (!f.Open())
                _exit(3);
            // Sixteen blocks of 1 MiB are written before the child reports, so a temporary with
            // real content exists when the signal comes.
            const std::vector<char> block(1 << 20, 'x');
            for (int k = 0; k < 16; ++k)
                f.Write(block.data(), block.size());
            if (write(ready[1], "r", 1) != 1)
                _exit(4);
            // The child never commits and never returns into the test framework. pause() comes
            // back whenever a handler returns, hence the loop: only the signal itself may end the
            // process.
            for (;;)
                pause();
        }
        // With the parent's copy of the write end closed, the read below gets end of file if the
        // child exits early. Otherwise it would block for ever.
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Tidying up must not swallow the signal. The child has to die of it, as a shell or a
        // parent process expects, and not exit normally after the removal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"existing"});
        EXPECT_EQ(ReadFile(target), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    }
}

namespace {

// A raster of `lines` x `columns` samples counting up from `first`.
Raster Counting(int32_t lines, int32_t columns, int first)
{
    // The two sizes change places here: Counting takes the lines first, the allocation is given
    // the columns first.
    Raster r = AllocateRaster(columns, lines);
    // Values wrap at 256, so a raster starting at 9 holds 0 at sample 247. Different starting
    // values keep the old and the new image of a test apart.
    for (int64_t k = 0; k < r.Size(); ++k)
        r.Data()[k] = static_cast<uint8_t>(first + k);
    return r;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The size and a checksum of some bytes, to compare files without printing them.
std::string Digest(const Bytes& b)
{
    // Each byte is mixed in before the multiplication, so the order of the bytes counts as well as
    // their values. Overflow of the unsigned product wraps by definition.
    uint64_t h = 1469598103934665603u;
    for (uint8_t v : b)
        h = (h ^ v) * 1099511628211u;
    return std::to_string(b.size()) + " bytes, " + std::to_string(h);
}

}  // namespace

TEST(WriteRawPair, WritesBothFilesOrKeepsBothAsTheyWere)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> spoil;  // makes the save fail
        rlim_t limit;                               // file size limit during the save
        int32_t lines, columns;                     // of the image saved
        const char* why;                            // the reason, and the file it names
        const char* file;
    };
    // Swaps the file for a folder with something in it. The new data can still be written to a
    // temporary beside it, and the failure comes only when that temporary should take the name.
    auto folderAt = [](const char* name) {
        return [name](const TempDir& d) {
            std::filesystem::remove(d.File(name));
            std::filesystem::create_directory(d.File(name));
            WriteFile(d.File(std::string(name) + "/keep"), std::string("k"));
        };
    };
    // The commit replaces the raw file before the descriptor, so a descriptor that cannot be
    // replaced is the case where the old raw file has to be put back. With 300 x 200 samples the
    // raw file needs 60000 bytes and stops at 30000. A null `spoil` leaves the old pair as it is.
    const Case cases[] = {
        {"descriptor cannot be replaced", folderAt("r.txt"), RLIM_INFINITY, 300, 200, "cannot replace", "r.txt"},
        {"raw file cannot be replaced", folderAt("r.raw"), RLIM_INFINITY, 300, 200, "cannot replace", "r.raw"},
        {"no room for the raw file", nullptr, 30000, 300, 200, "cannot write", "r.raw"},
        // 2 bytes of samples, 12 of descriptor
        {"no room for the descriptor", nullptr, 6, 1, 2, "cannot write", "r.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string raw = dir.File("r.raw"), descriptor = dir.File("r.txt");
        const Raster old = Counting(2, 3, 100);
        ASSERT_TRUE(WriteRawPair(raw, descriptor, old, 2, 3));
        if (c.spoil)
            c.spoil(dir);
        // Describes the whole tree in comparable lines: a regular file by name, size and checksum,
        // anything else by its name and a slash. Hidden files are listed too, so a forgotten
        // temporary or backup shows as an extra line.
        auto snapshot = [&] {
            std::vector<std::string> s;
            for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
                s.push_back(e.path().filename().string() +
                            (e.is_regular_file() ? " " + Digest(ReadFile(e.path())) : "/"));
            std::sort(s.begin(), s.end());
            return s;
        };
        // Taken after the spoiling, so the folder put in the way belongs to the state that must
        // survive the failed save.
        const std::vector<std::string> before = snapshot();
        std::string why;
        const Raster image = Counting(c.lines, c.columns, 3);
        EXPECT_FALSE(
            WithFileSizeLimit(c.limit, [&] { return WriteRawPair(raw, descriptor, image, c.lines, c.columns, &why); }));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_NE(why.find(c.file), std::string::npos) << why;
        EXPECT_EQ(snapshot(), before);
    }
}

TEST(WriteRawPair, ReplacesAPairKeepingItsModesAndLinks)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("data"));
    std::filesystem::create_symlink("data/real.raw", dir.File("r.raw"));
    WriteFile(dir.File("data/real.raw"), std::string("old raw"));
    WriteFile(dir.File("r.txt"), std::string("old descriptor"));
    // The two modes differ from each other and from the usual 0644, so exchanged modes and default
    // modes would both be noticed.
    ASSERT_EQ(chmod(dir.File("data/real.raw").c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.File("r.txt").c_str(), 0640), 0);
    const Raster image = Counting(2, 3, 1);
    std::string why;
    ASSERT_TRUE(WriteRawPair(dir.File("r.raw"), dir.File("r.txt"), image, 2, 3, &why)) << why;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("r.raw")));
    EXPECT_EQ(ReadFile(dir.File("data/real.raw")), (Bytes{1, 2, 3, 4, 5, 6}));
    // The descriptor begins with the lines and the columns, here 2 and 3; the three numbers after
    // them are the same for the other sizes saved in these tests.
    EXPECT_EQ(Text(ReadFile(dir.File("r.txt"))), "2\n3\n1\n0\n255\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.File("data/real.raw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.File("r.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::vector<std::string> names = dir.Entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"data", "r.raw", "r.txt"}));
}

TEST(WriteRawPair, NamesUpToTheLongestAFolderTakes)
{
    TempDir dir;
    const Raster image = Counting(2, 3, 1);
    // A hidden name wraps the target's in a dot, an id of sixteen digits and a suffix: 1 + 1 + 16
    // + 4 = 22 characters more for a temporary. Even 247 would thus grow to 269, beyond the 255
    // allowed, so each of these lengths needs a shortened hidden name.
    for (size_t length : {247, 250, 255}) {
        SCOPED_TRACE(length);
        // The extension counts towards the length, which leaves stems of 243, 246 and 251
        // characters.
        const std::string stem(length - 4, 's');
        std::string why;
        ASSERT_TRUE(WriteRawPair(dir.File(stem + ".raw"), dir.File(stem + ".txt"), image, 2, 3, &why)) << why;
        EXPECT_EQ(ReadFile(dir.File(stem + ".raw")), (Bytes{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(Text(ReadFile(dir.File(stem + ".txt"))), "2\n3\n1\n0\n255\n");
        std::filesystem::remove(dir.File(stem + ".raw"));
        std::filesystem::remove(dir.File(stem + ".txt"));
        EXPECT_TRUE(dir.Entries().empty());
    }
}

TEST(WriteRawPair, ConcurrentWritersLeaveOneWritersPair)
{
    // Threads of one process take the folder's lock as separate processes do.
    TempDir dir;
    const Raster small = Counting(2, 3, 1), large = Counting(40, 50, 9);
    const std::string raw = dir.File("r.raw"), descriptor = dir.File("r.txt");
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> writers;
        std::atomic<int> failures{0};
        for (int k = 0; k < 8; ++k)
            writers.emplace_back([&, k] {
                // Odd writers save the large image and even ones the small, four of each per
                // round. `k` is captured by value because the loop goes on changing it while the
                // threads run.
                const Raster& r = k % 2 ? large : small;
                if (!WriteRawPair(raw, descriptor, r, r.Lines(), r.Columns()))
                    ++failures;
            });
        // All threads are joined before the first assertion: leaving the test with a joinable
        // std::thread would terminate the program.
        for (std::thread& t : writers)
            t.join();
        ASSERT_EQ(failures.load(), 0);
        const std::string text = Text(ReadFile(descriptor));
        const size_t size = ReadFile(raw).size();
        // Only two outcomes are whole pairs: 2 x 3 with 6 bytes, or 40 x 50 with 2000. A raw file
        // of one writer beside the descriptor of another would match neither.
        ASSERT_TRUE((text == "2\n3\n1\n0\n255\n" && size == 6) || (text == "40\n50\n1\n0\n255\n" && size == 2000))
            << size << " bytes beside " << text;
    }
    std::vector<std::string> names = dir.Entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"r.raw", "r.txt"}));
}

namespace {

// Holds an exclusive lock on each of `paths` from a child process, as a live
// writer holds its hidden files, until the returned process is killed.
pid_t HoldLocked(const std::vector<std::string>& paths)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        // The descriptors are deliberately kept open. A flock lock lasts as long as its open file
        // does, so the locks end with the child and not before.
        for (const std::string& p : paths) {
            const int fd = open(p.c_str(), O_RDONLY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(3);
        }
        // The byte is sent after the last lock is taken, so a parent that has read it can rely on
        // every path being locked.
        if (write(ready[1], "r", 1) != 1)
            _exit(4);
        for (;;)
            pause();
    }
    close(ready[1]);
    char c = 0;
    // Covers a failed fork as well as a child that gave up: in the second case the pipe closes
    // without a byte and read returns 0. The child is then reaped and the caller gets -1.
    const bool held = child > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!held && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// SIGKILL cannot be caught, so the child gets no chance to remove its files. Waiting for it also
// ensures that its descriptors are closed, and with them its locks released, before the caller
// goes on.
void EndChild(pid_t child)
{
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// A pair as WriteRawPair leaves it: the samples, then the descriptor's text.
struct Pair {
    // The defaulted comparison covers both members, so a new raw file beside an old descriptor
    // equals neither the old nor the new pair.
    Bytes raw;
    std::string descriptor;
    bool operator==(const Pair&) const = default;
};

// Builds the expected pair from a raster alone: 2 lines of 3 columns give six samples and the text
// "2\n3\n1\n0\n255\n".
Pair PairOf(const Raster& r)
{
    return {RasterBytes(r), std::to_string(r.Lines()) + "\n" + std::to_string(r.Columns()) + "\n1\n0\n255\n"};
}

}  // namespace

TEST(WriteRawPair, SettlesEveryStateAKilledCommitLeaves)
{
    // The commit links r.raw to a backup carrying the id of the descriptor's
    // temporary file, renames the raw temporary, then the descriptor's, and
    // drops the backup. Each case is what SIGKILL leaves at one of these steps.
    const Raster oldImage = Counting(2, 3, 100), newImage = Counting(4, 5, 7), nextImage = Counting(3, 3, 50);
    const Pair before = PairOf(oldImage), after = PairOf(newImage);
    const std::string rawTemp = ".r.raw.00000000000000a1.tmp", descriptorTemp = ".r.txt.00000000000000b2.tmp";
    // The backup shares its id, ending in b2, with the descriptor's temporary and not with the raw
    // file's. That links the two: while a temporary with this id exists, the descriptor has not
    // been replaced.
    const std::string backup = ".r.raw.00000000000000b2.old";
    struct Case {
        const char* name;
        // The planting functions return void, as ASSERT_EQ requires. A failed assertion inside
        // leaves only the lambda, and the test goes on from there.
        std::function<void(const TempDir&)> plant;  // over the old pair, as the killed writer left it
        Pair settled;
    };
    auto put = [](const TempDir& d, const std::string& name, const Bytes& b) { WriteFile(d.File(name), b); };
    auto putText = [](const TempDir& d, const std::string& name, const std::string& t) { WriteFile(d.File(name), t); };
    // The expected results follow one rule. If the descriptor's temporary is still there, or r.raw
    // is missing beside a backup, the old pair comes back. If the temporary is gone and r.raw is
    // in place, both renames were done, so the new pair stays and only the backup goes.
    const Case cases[] = {
        {"the raw file's temporary alone", [&](const TempDir& d) { put(d, rawTemp, after.raw); }, before},
        {"the descriptor's temporary alone", [&](const TempDir& d) { putText(d, descriptorTemp, after.descriptor); },
         before},
        {"both temporaries",
         [&](const TempDir& d) {
             put(d, rawTemp, after.raw);
             putText(d, descriptorTemp, after.descriptor);
         },
         before},
        {"backup linked, nothing renamed yet",
         [&](const TempDir& d) {
             put(d, rawTemp, after.raw);
             putText(d, descriptorTemp, after.descriptor);
             // After the link both names lead to the same file, so r.raw still holds the old
             // samples and the recovery has only names to clear away.
             ASSERT_EQ(link(d.File("r.raw").c_str(), d.File(backup).c_str()), 0);
         },
         before},
        {"raw file moved aside (no hard links), nothing renamed yet",
         [&](const TempDir& d) {
             put(d, rawTemp, after.raw);
             putText(d, descriptorTemp, after.descriptor);
             ASSERT_EQ(rename(d.File("r.raw").c_str(), d.File(backup).c_str()), 0);
         },
         before},
        {"raw file replaced, descriptor not yet",
         [&](const TempDir& d) {
             putText(d, descriptorTemp, after.descriptor);
             // The old file is moved away first so that the next step creates a new one. Writing
             // into r.raw while the backup named the same file would change the backup as well.
             ASSERT_EQ(rename(d.File("r.raw").c_str(), d.File(backup).c_str()), 0);
             put(d, "r.raw", after.raw);
         },
         before},
        {"both replaced, backup not yet dropped",
         [&](const TempDir& d) {
             ASSERT_EQ(rename(d.File("r.raw").c_str(), d.File(backup).c_str()), 0);
             put(d, "r.raw", after.raw);
             putText(d, "r.txt", after.descriptor);
         },
         after},
        {"raw file moved aside for a descriptor without a temporary",
         [&](const TempDir& d) { ASSERT_EQ(rename(d.File("r.raw").c_str(), d.File(backup).c_str()), 0); }, before},
    };
    auto read = [](const TempDir& d) {
        const Bytes t = ReadFile(d.File("r.txt"));
        return Pair{ReadFile(d.File("r.raw")), std::string(t.begin(), t.end())};
    };
    const std::vector<std::string> pairOnly = {"r.raw", "r.txt"};
    // Each state is settled in two ways: by calling the recovery directly, and by a save that has
    // to recover before it writes. Both must arrive at the same pair.
    for (bool recoverAlone : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (recoverAlone ? ", recovered" : ", then a failed save"));
            TempDir dir;
            const std::string raw = dir.File("r.raw"), descriptor = dir.File("r.txt");
            ASSERT_TRUE(WriteRawPair(raw, descriptor, oldImage, 2, 3));
            c.plant(dir);
            if (recoverAlone) {
                AtomicFile::RecoverPair(raw, descriptor);
            } else {
                // A save that fails after the recovery shows what the recovery left.
                std::string why;
                // The next image has 3 x 3 = 9 samples, more than the 4 bytes allowed, so this
                // save cannot put anything of its own in place. What is read afterwards is the
                // recovered pair.
                EXPECT_FALSE(
                    WithFileSizeLimit(4, [&] { return WriteRawPair(raw, descriptor, nextImage, 3, 3, &why); }));
                EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
            }
            EXPECT_EQ(read(dir), c.settled);
            EXPECT_EQ(Sorted(dir.Entries()), pairOnly);
            // And the next save writes its pair and nothing else.
            c.plant(dir);
            // The state was planted a second time, now over the settled pair, which in one row is
            // already the new one. A save that succeeds must end with its own pair whichever came
            // before.
            std::string why;
            ASSERT_TRUE(WriteRawPair(raw, descriptor, nextImage, 3, 3, &why)) << why;
            EXPECT_EQ(read(dir), PairOf(nextImage));
            EXPECT_EQ(Sorted(dir.Entries()), pairOnly);
        }
}

TEST(WriteRawPair, LeavesTheHiddenFilesOfALiveWriterAlone)
{
    // A backup and a temporary that another process holds locked are a
    // commit still going on, not leftovers: both stay until it is gone.
    TempDir dir;
    const std::string raw = dir.File("r.raw"), descriptor = dir.File("r.txt");
    ASSERT_TRUE(WriteRawPair(raw, descriptor, Counting(2, 3, 1), 2, 3));
    // The backup and the descriptor's temporary share the id c3 and so look like a commit between
    // its steps. The raw temporary with d4 stands for a write still being filled.
    const std::string backup = dir.File(".r.raw.00000000000000c3.old");
    const std::string partner = dir.File(".r.txt.00000000000000c3.tmp");
    const std::string temporary = dir.File(".r.raw.00000000000000d4.tmp");
    ASSERT_EQ(link(raw.c_str(), backup.c_str()), 0);
    WriteFile(partner, std::string("4\n5\n1\n0\n255\n"));
    WriteFile(temporary, Bytes(20, 9));
    // The child opens the files by name, so they have to be planted first. They must also be
    // locked before the save below starts, or it could take them for leftovers.
    const pid_t holder = HoldLocked({backup, partner, temporary});
    ASSERT_GT(holder, 0);
    const Raster image = Counting(3, 3, 5);
    std::string why;
    EXPECT_TRUE(WriteRawPair(raw, descriptor, image, 3, 3, &why)) << why;
    EXPECT_EQ(ReadFile(raw), RasterBytes(image));
    // The save went through beside the foreign commit: its own pair is in place, and the three
    // locked files are still there under their names.
    EXPECT_EQ(Sorted(dir.Entries()), Sorted({"r.raw", "r.txt", ".r.raw.00000000000000c3.old",
                                             ".r.txt.00000000000000c3.tmp", ".r.raw.00000000000000d4.tmp"}));
    EndChild(holder);
    // The same image is saved once more, so only the folder can tell the difference: with the
    // holder gone, the three files count as leftovers and are removed.
    ASSERT_TRUE(WriteRawPair(raw, descriptor, image, 3, 3, &why)) << why;
    EXPECT_EQ(ReadFile(raw), RasterBytes(image));
    EXPECT_EQ(Sorted(dir.Entries()), Sorted({"r.raw", "r.txt"}));
}

TEST(AtomicFile, AnotherWritersTemporaryStaysUntilItsWriterIsGone)
{
    // Named temporaries are needed here because an unnamed one would not appear in the listings
    // that the test counts. The child forked below inherits the setting.
    AtomicFile::UseUnnamedTemporaries(false);
    TempDir dir;
    const std::string target = dir.File("out.raw");
    WriteFile(target, std::string("old"));
    {
        // A writer of this process, still writing: its temporary survives
        // another write of the same file, and is then committed.
        AtomicFile slow(target);
        ASSERT_TRUE(slow.Open()) << slow.Error();
        ASSERT_TRUE(slow.Write("slow", 4));
        // A second writer finishes while the first is still open, so the target holds 1, 2 for a
        // moment. The two entries are the target and the slow writer's temporary; its later commit
        // wins with "slow".
        EXPECT_TRUE(WriteRaw(target, Counting(1, 2, 1), 1, 2));
        EXPECT_EQ(dir.Entries().size(), 2u);
        ASSERT_TRUE(slow.Commit()) << slow.Error();
        EXPECT_EQ(ReadFile(target), (Bytes{'s', 'l', 'o', 'w'}));
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.raw"});
    }
    // A writer in another process, alive and then killed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile f(target);
        if (!f.Open() || !f.Write("abandoned", 9) || write(ready[1], "r", 1) != 1)
            _exit(3);
        for (;;)
            pause();
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // While the child lives, this write has to leave the child's temporary alone, so two entries
    // remain.
    EXPECT_TRUE(WriteRaw(target, Counting(1, 2, 1), 1, 2));
    EXPECT_EQ(dir.Entries().size(), 2u);
    EndChild(child);
    EXPECT_EQ(dir.Entries().size(), 2u);  // what the killed writer left
    // The next write after the child's death clears its temporary. The samples 3, 4 differ from
    // the 1, 2 written before, so the content shows that this write took effect.
    EXPECT_TRUE(WriteRaw(target, Counting(1, 2, 3), 1, 2));
    EXPECT_EQ(ReadFile(target), (Bytes{3, 4}));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.raw"});
    AtomicFile::UseUnnamedTemporaries(true);
}

TEST(AtomicFile, RemovesOnlyItsOwnLeftovers)
{
    // Two long names that begin alike: a killed writer of one leaves a
    // temporary file the other's writes must not take for theirs.
    TempDir dir;
    // The shared beginning is longer than the 32 characters kept in the shortened lookalike below,
    // so a cut at that length would no longer tell the two names apart.
    const std::string common(40, 'p');
    const std::string mine = dir.File(common + "-mine.raw"), theirs = dir.File(common + "-theirs.raw");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child only: the parent has its own copy of the switch and is not affected.
        AtomicFile::UseUnnamedTemporaries(false);
        AtomicFile f(theirs);
        _exit(f.Open() && f.Write("left", 4) ? 0 : 3);  // no destructor: the temporary stays
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> leftover = dir.Entries();
    ASSERT_EQ(leftover.size(), 1u);

    // Names that look like a leftover of r.raw but are none of its writers' making.
    const std::vector<std::string> lookalikes = {
        ".r.raw.0123456789abcde.tmp",                          // an id one digit short
        ".r.raw.0123456789ABCDEF.tmp",                         // not how ids are written
        ".r.raw.0123456789abcdef.tmp.keep",                    // something after the suffix
        "r.raw.0123456789abcdef.tmp",                          // not hidden
        ".xr.raw.0123456789abcdef.tmp",                        // another file's
        "." + common.substr(0, 32) + ".0123456789abcdef.tmp",  // a long name cut without its hash
    };
    for (const std::string& name : lookalikes)
        WriteFile(dir.File(name), std::string("keep"));
    WriteFile(dir.File("victim"), std::string("victim"));
    // This name has the exact form of a leftover, but it is a link, and the next one is a folder.
    // Both must stay, and nothing may reach the victim through the link.
    std::filesystem::create_symlink("victim", dir.File(".r.raw.1123456789abcdef.tmp"));
    std::filesystem::create_directory(dir.File(".r.raw.2123456789abcdef.tmp"));
    // Taken after the planting, so it includes the killed writer's temporary as well as the
    // lookalikes. The writes below may add their own three files to it and remove nothing.
    const std::vector<std::string> planted = dir.Entries();

    // The write of the similar long name comes first, followed by a single file and a pair for
    // r.raw, so both ways of saving are tried against the lookalikes.
    EXPECT_TRUE(WriteRaw(mine, Counting(1, 2, 1), 1, 2));
    EXPECT_TRUE(WriteRaw(dir.File("r.raw"), Counting(1, 2, 1), 1, 2));
    EXPECT_TRUE(WriteRawPair(dir.File("r.raw"), dir.File("r.txt"), Counting(1, 2, 1), 1, 2));
    std::vector<std::string> expected = planted;
    expected.insert(expected.end(), {common + "-mine.raw", "r.raw", "r.txt"});
    EXPECT_EQ(Sorted(dir.Entries()), Sorted(expected));
    EXPECT_EQ(ReadFile(dir.File("victim")), (Bytes{'v', 'i', 'c', 't', 'i', 'm'}));
    for (const std::string& name : lookalikes)
        EXPECT_EQ(ReadFile(dir.File(name)), (Bytes{'k', 'e', 'e', 'p'})) << name;

    // The other file's next write removes its own leftover.
    EXPECT_TRUE(WriteRaw(theirs, Counting(1, 2, 1), 1, 2));
    expected.push_back(common + "-theirs.raw");
    // The killed writer's file is the only name to disappear. The target itself is new, because
    // that writer never committed.
    expected.erase(std::find(expected.begin(), expected.end(), leftover[0]));
    EXPECT_EQ(Sorted(dir.Entries()), Sorted(expected));
}

TEST(WriteRawPair, SettlesAKilledCommitOfANewRawFile)
{
    // With no raw file to keep, the commit leaves a marker naming the file it
    // is about to put in its place: a recovery finding the descriptor's
    // temporary still there removes that file again, and only that file.
    const std::string marker = ".r.raw.00000000000000e5.none", descriptorTemp = ".r.txt.00000000000000e5.tmp";
    const Bytes newRaw = {1, 2, 3, 4, 5, 6}, otherRaw = {9, 9};
    const std::string oldText = "old descriptor", newText = "2\n3\n1\n0\n255\n";
    // Writes the device and inode numbers of r.raw as the marker's text. They identify the file
    // itself and not its name, so a different file later put under the same name does not match.
    // r.raw must exist before this is called.
    auto mark = [&](const TempDir& d) {
        struct stat st {};
        ASSERT_EQ(stat(d.File("r.raw").c_str(), &st), 0);
        WriteFile(d.File(marker), std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n");
    };
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> plant;  // over a folder holding r.txt alone
        std::vector<std::string> entries;
        Bytes raw;
        std::string descriptor;
    };
    const Case cases[] = {
        {"nothing renamed yet",
         [&](const TempDir& d) {
             WriteFile(d.File(".r.raw.00000000000000f6.tmp"), newRaw);
             // r.raw does not exist in this state, so the numbers match no file in its place and
             // there is nothing to take back: only the three hidden files go.
             WriteFile(d.File(marker), std::string("1 1\n"));
             WriteFile(d.File(descriptorTemp), newText);
         },
         {"r.txt"},
         {},
         oldText},
        {"raw file in place, descriptor not yet",
         [&](const TempDir& d) {
             WriteFile(d.File("r.raw"), newRaw);
             mark(d);
             WriteFile(d.File(descriptorTemp), newText);
         },
         {"r.txt"},
         {},
         oldText},
        {"both in place, marker not yet dropped",
         [&](const TempDir& d) {
             WriteFile(d.File("r.raw"), newRaw);
             mark(d);
             WriteFile(d.File("r.txt"), newText);
         },
         {"r.raw", "r.txt"},
         newRaw,
         newText},
        {"a raw file written since by someone else",
         [&](const TempDir& d) {
             WriteFile(d.File("r.raw"), newRaw);
             mark(d);
             WriteFile(d.File(descriptorTemp), newText);
             WriteFile(d.File("other"), otherRaw);  // made while r.raw lives: another number
             // Both files exist at once before this rename, so they cannot share an inode number.
             // Had r.raw been deleted first, the new file might have been given the same number
             // and passed for the marked one.
             std::filesystem::rename(d.File("other"), d.File("r.raw"));
         },
         {"r.raw", "r.txt"},
         otherRaw,
         oldText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.File("r.txt"), oldText);
        c.plant(dir);
        // Only the recovery runs here, without a save, so the listing and the contents below are
        // its work alone.
        AtomicFile::RecoverPair(dir.File("r.raw"), dir.File("r.txt"));
        EXPECT_EQ(Sorted(dir.Entries()), c.entries);
        // Two of the rows expect no raw file at all; for them the read has to come back without
        // bytes, in agreement with the listing.
        EXPECT_EQ(ReadFile(dir.File("r.raw")), c.raw);
        EXPECT_EQ(Text(ReadFile(dir.File("r.txt"))), c.descriptor);
    }
}

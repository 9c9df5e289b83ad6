#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "raster/AtomicFile.h"
#include "raster/Image_Tools.h"
#include "raster/RawImage.h"
#include "tests/raster/FileTestUtil.h"

namespace {

// Runs `write` while no file may grow beyond `limit` bytes: the kernel then
// fails the write (EFBIG) the way a full disk would, and does so for root too.
int WithFileSizeLimit(rlim_t limit, const std::function<int()>& write)
{
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit capped = old;
    capped.rlim_cur = limit;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &capped);
    const int result = write();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

}  // namespace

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
    AtomicFile inFile(dir.File("plain/out.bin"));
    EXPECT_FALSE(inFile.Open());
    EXPECT_EQ(inFile.Error(), "cannot create " + dir.File("plain/out.bin") + " (Not a directory)");
    EXPECT_FALSE(inFile.Commit());

    // A folder in the way of the target: everything is written, the rename fails.
    std::filesystem::create_directory(dir.File("sub"));
    WriteFile(dir.File("sub/keep"), std::string("k"));
    AtomicFile overFolder(dir.File("sub"));
    ASSERT_TRUE(overFolder.Open());
    ASSERT_TRUE(overFolder.Write("data", 4));
    EXPECT_FALSE(overFolder.Commit());
    EXPECT_NE(overFolder.Error().find("cannot replace"), std::string::npos) << overFolder.Error();
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("sub")));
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
    const ColorTable table = GrayRampColorTable();
    struct Case {
        const char* name;
        std::function<int(const std::string&)> write;
        rlim_t limit;
    };
    const Case cases[] = {
        {"bitmap, in the pixels", [&](const std::string& p) { return WriteBmp(p, raster, 300, 300, 0, table); },
         20000},
        {"bitmap, in the header", [&](const std::string& p) { return WriteBmp(p, raster, 300, 300, 0, table); },
         10},
        {"24-bit bitmap", [&](const std::string& p) { return WriteBmp(p, raster, 100, 300, 2, table); }, 5000},
        {"raw", [&](const std::string& p) { return WriteRaw(p, raster, 300, 300); }, 50000},
        {"descriptor", [&](const std::string& p) { return WriteDescriptor(p, 300, 300); }, 4},
        {"save descriptor", [&](const std::string& p) { return WriteSaveDescriptor(p, 300, 300); }, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.File("existing");
        const Bytes before = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
        WriteFile(target, before);
        EXPECT_EQ(WithFileSizeLimit(c.limit, [&] { return c.write(target); }), -1);
        EXPECT_EQ(ReadFile(target), before);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"existing"});
        // Without the limit the same write succeeds.
        EXPECT_EQ(c.write(target), 0);
    }
}

// densimap-cli histogram and graytones, run as a user runs them.

#include "raster/BmpFiles.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/Sanitizers.h"

#include "raster/Palette.h"
#include "tests/raster/FileTestUtil.h"

namespace {

// 256 lines: `count` for the values given, 0 for the others.
std::string Lines(const std::vector<std::pair<int, int>>& counts)
{
    // The index is the sample value, so values must lie in 0..255: {9, 3} puts "3" on the tenth
    // line. If a value is given twice, the later count wins.
    std::vector<int> all(256, 0);
    for (const auto& [value, count] : counts)
        all[static_cast<size_t>(value)] = count;
    std::string text;
    for (int c : all)
        text += std::to_string(c) + "\n";
    return text;
}

class StatsCli : public ::testing::Test {
protected:
    // A 2 x 3 raw image with its descriptor, and the same pixels as an 8-bit bitmap.
    StatsCli()
    {
        // Value 0 occurs twice, 9 three times and 200 once, hence the three gray tones expected
        // below.
        WriteFile(dir.File("in.raw"), Bytes{0, 0, 9, 9, 9, 200});
        // The descriptor gives lines before columns, the reverse of AllocateRaster and of the PGM
        // header below, which both take 3 first.
        WriteFile(dir.File("in.txt"), std::string("2\n3\n"));
        // Has no descriptor, so it can be read only with --size.
        WriteFile(dir.File("bare.raw"), Bytes{0, 0, 9, 9, 9, 200});
        Raster r = AllocateRaster(3, 2);
        const Bytes bytes = ReadFile(dir.File("in.raw"));
        std::copy(bytes.begin(), bytes.end(), r.Data());
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(WriteBmp(dir.File("in.bmp"), r, 3, 2, 0, GrayPalette()), 0);
        // The same pixels once more as a PGM, read through GDAL.
        Bytes pgm{'P', '5', '\n', '3', ' ', '2', '\n', '2', '5', '5', '\n'};
        pgm.insert(pgm.end(), bytes.begin(), bytes.end());
        WriteFile(dir.File("in.pgm"), pgm);
    }
    TempDir dir;
};

}  // namespace

TEST_F(StatsCli, CountsOnePerLine)
{
    // With --density-rules the two zeros are left out of the counts. Size 1x2 takes just the first
    // two samples of the six, both 0, and so finds a single tone.
    const struct {
        const char* args;
        std::string out;
    } rows[] = {
        {"histogram in.raw", Lines({{0, 2}, {9, 3}, {200, 1}})},
        {"histogram in.bmp", Lines({{0, 2}, {9, 3}, {200, 1}})},
        {"histogram bare.raw --size 2x3", Lines({{0, 2}, {9, 3}, {200, 1}})},
        {"histogram in.pgm", Lines({{0, 2}, {9, 3}, {200, 1}})},
        {"histogram in.pgm --band 1", Lines({{0, 2}, {9, 3}, {200, 1}})},
        {"histogram in.raw --density-rules", Lines({{9, 3}, {200, 1}})},
        {"graytones in.raw", "3\n"},
        {"graytones in.bmp", "3\n"},
        {"graytones in.pgm", "3\n"},
        {"graytones bare.raw --size 1x2", "1\n"},
    };
    for (const auto& row : rows) {
        const Outcome r = RunCli(dir.Path(), row.args);
        EXPECT_EQ(r.status, 0) << row.args << ": " << r.err;
        EXPECT_EQ(r.out, row.out) << row.args;
        EXPECT_TRUE(r.err.empty()) << row.args << ": " << r.err;
    }
}

TEST_F(StatsCli, ErrorsGoToStandardErrorWithTheirExitCode)
{
    // Status 2 is for a command line that is wrong in itself, such as an option that does not suit
    // the kind of input; status 1 is for an input that cannot be opened or lacks what was asked,
    // like band 2 of a one-band PGM.
    const struct {
        const char* args;
        int status;
        const char* message;
    } rows[] = {
        {"histogram", 2, "INPUT"},
        {"histogram in.bmp --size 2x3", 2, "--size applies to a .raw input"},
        {"histogram in.pgm --size 2x3", 2, "--size applies to a .raw input"},
        {"graytones in.raw --band 1", 2, "--band applies to images of several bands"},
        {"graytones in.pgm --band 2", 1, "band 2"},
        {"histogram missing.png", 1, "missing.png"},
        {"graytones in.raw --density-rules", 2, "--density-rules"},
        {"graytones in.raw --size 2", 2, "--size must be LINESxCOLUMNS"},
        {"histogram missing.raw --size 2x3", 1, "missing.raw"},
        {"graytones bare.raw", 1, "bare.txt"},
    };
    for (const auto& row : rows) {
        const Outcome r = RunCli(dir.Path(), row.args);
        EXPECT_EQ(r.status, row.status) << row.args;
        EXPECT_TRUE(r.out.empty()) << row.args;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << row.args << ": " << r.err;
    }
    // Help that was asked for goes to standard output with status 0, whereas a missing INPUT above
    // is an error with status 2.
    for (const char* help : {"histogram --help", "graytones --help"}) {
        const Outcome r = RunCli(dir.Path(), help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_NE(r.out.find("INPUT"), std::string::npos) << help;
    }
}

// Counted strip by strip: an image of more than 2^31 samples, ten times what
// the process may hold, is counted whole.
TEST_F(StatsCli, AnImageOfAnySizeIsCountedWithinLittleMemory)
{
    if (DENSIMAP_ADDRESS_SANITIZER || DENSIMAP_THREAD_SANITIZER)
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
    // The product exceeds the 2147483647 that a 32-bit int can hold, so the type must be 64 bits
    // wide for kSide * kSide to be right.
    constexpr int64_t kSide = 50000;  // 2.5 x 10^9 samples
    const std::string sparse = dir.File("large.raw");
    {
        std::ofstream out(sparse, std::ios::binary);
        // Writing one byte at the last offset gives the file its full length. The block then
        // closes the stream, so the byte is in the file before the program reads it.
        out.seekp(kSide * kSide - 1);
        out.put(static_cast<char>(7));  // the last sample; the others read as 0 from the holes
    }
    // The limit is in bytes of address space, 1073741824 here, so mapping the whole file at once
    // would fail just as loading it would.
    const std::string limit = "prlimit --as=" + std::to_string(int64_t{1} << 30);
    const Outcome histogram = RunCli(dir.Path(), "histogram large.raw --size 50000x50000", "", limit);
    ASSERT_EQ(histogram.status, 0) << histogram.err;
    // Lines holds its counts as int, too small for 2499999999. The zero count therefore serves as
    // a placeholder: its two characters "0\n" are replaced by the real first line.
    EXPECT_EQ(histogram.out, Lines({{0, 0}, {7, 1}}).replace(0, 2, std::to_string(kSide * kSide - 1) + "\n"));
    const Outcome tones = RunCli(dir.Path(), "graytones large.raw --size 50000x50000", "", limit);
    EXPECT_EQ(tones.status, 0) << tones.err;
    // The two tones are the 0 of the holes and the single 7.
    EXPECT_EQ(tones.out, "2\n");
}

// The public bitmap test corpus: every file gets a clean verdict by our rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "raster/BmpFiles.h"
#include "tests/raster/FileTestUtil.h"

namespace {

// The macro must expand to a string literal, because the folder is joined to it as an adjacent
// literal at compile time.
const std::string kSuite = DENSIMAP_TESTDATA_DIR "/bmpsuite";

// Names come back relative to kSuite, such as "g/rgb24.bmp". The accepted set below is matched
// against this form, so a change here would turn the accepted files into expected refusals.
std::vector<std::string> SuiteFiles()
{
    std::vector<std::string> files;
    for (const char* sub : {"g", "q", "b"}) {
        // Given an error code, opening a missing folder yields an empty range instead of throwing.
        // A missing corpus therefore shows up as too few files, which the size check in the first
        // test reports.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(kSuite + "/" + sub, ec))
            if (e.path().extension() == ".bmp")
                files.push_back(std::string(sub) + "/" + e.path().filename().string());
    }
    // Directory order is unspecified; sorting gives the same order of files on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(BmpSuite, EveryFileIsAcceptedWithItsPixelsOrRefusedWithAReason)
{
    // The only two files with a layout we read: 8 bits with a full palette at
    // 1078, and 24 bits at 54. Both are 127 x 64, stored bottom line first.
    const std::set<std::string> accepted = {"g/pal8-0.bmp", "g/rgb24.bmp"};
    const std::vector<std::string> files = SuiteFiles();
    ASSERT_GT(files.size(), 50u) << "corpus not found at " << kSuite;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string path = kSuite + "/" + name;
        const Bytes file = ReadFile(path);
        int32_t width = -7, height = -7;
        std::string why;
        Raster r = ReadBmp(path, width, height, &why);
        // A refusal must carry a reason. The size is not checked here, as a refused file may or
        // may not report one.
        if (!accepted.count(name)) {
            EXPECT_FALSE(r);
            EXPECT_FALSE(why.empty());
            continue;
        }
        ASSERT_TRUE(r) << why;
        const int bpp = name == "g/rgb24.bmp" ? 3 : 1;
        // The full palette accounts for the difference: 54 + 256 entries x 4 bytes = 1078.
        const size_t offset = bpp == 3 ? 54 : 1078;
        ASSERT_EQ(width, 127);
        ASSERT_EQ(height, 64);
        ASSERT_EQ(r.Columns(), 127 * bpp);
        EXPECT_LE(r.Size(), static_cast<int64_t>(file.size()));
        // Stored lines are padded to a multiple of 4 bytes: 127 bytes become 130 / 4 * 4 = 128,
        // and 381 become 384 / 4 * 4 = 384.
        const size_t stored = (127u * static_cast<size_t>(bpp) + 3) / 4 * 4;
        size_t mismatches = 0;
        for (int32_t i = 0; i < 64; ++i)
            for (int32_t j = 0; j < r.Columns(); ++j)
                mismatches += r[i][j] != file[offset + static_cast<size_t>(63 - i) * stored + static_cast<size_t>(j)];
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(BmpSuite, OutcomesAgreeBetweenFileAndMemoryReads)
{
    for (const std::string& name : SuiteFiles()) {
        SCOPED_TRACE(name);
        const std::string path = kSuite + "/" + name;
        const Bytes file = ReadFile(path);
        // No image has the size -7, so if one reader sets a size and the other leaves it alone,
        // the comparisons below tell them apart.
        int32_t fw = -7, fh = -7, mw = -7, mh = -7;
        std::string fwhy, mwhy;
        const Raster fromFile = ReadBmp(path, fw, fh, &fwhy);
        const Raster fromMemory = ReadBmpFromMemory(file.data(), file.size(), mw, mh, &mwhy);
        EXPECT_EQ(static_cast<bool>(fromFile), static_cast<bool>(fromMemory));
        EXPECT_EQ(fwhy, mwhy);
        EXPECT_EQ(fw, mw);
        EXPECT_EQ(fh, mh);
        // The header alone gives the same verdict, reason and size: no file
        // of the corpus fails while its pixels are read.
        int32_t hw = -7, hh = -7;
        int bits = 0;
        std::string hwhy;
        EXPECT_EQ(ReadBmpHeader(path, hw, hh, bits, &hwhy), static_cast<bool>(fromFile));
        EXPECT_EQ(hwhy, fwhy);
        EXPECT_EQ(hw, fw);
        EXPECT_EQ(hh, fh);
        if (fromFile) {
            // Columns count samples, not pixels: a width of 127 gives 127 columns at 8 bits and
            // 381 at 24 bits.
            EXPECT_EQ(bits == 8 ? fw : 3 * fw, fromFile.Columns());
        }
    }
}

TEST(BmpSuite, RefusalsOfThePlainlyBadFiles)
{
    struct Case {
        const char* name;
        const char* why;
        int32_t width, height;  // -7: the size is not reported
    };
    // The offset 1066 falls 12 bytes short of 1078, the room of three palette entries, and 1062
    // falls 16 short, the room of four.
    const Case cases[] = {
        {"b/reallybig.bmp",
         "the image is too large: 3000000 x 2000000 pixels of 3 bytes exceed the maximum of 2147483648 samples", -7,
         -7},
        {"b/badrle.bmp",
         "only 8-bit files with a full 256-colour palette are read (in this one the pixels start at "
         "byte 1066, not 1078: its palette is shorter or its header larger)",
         -7, -7},
        {"b/badbitcount.bmp",
         "only 8-bit files with a full 256-colour palette and 24-bit files are read (this one has 30000 bits per "
         "pixel)",
         -7, -7},
        {"g/pal8rle.bmp",
         "only 8-bit files with a full 256-colour palette are read (in this one the pixels start at "
         "byte 1062, not 1078: its palette is shorter or its header larger)",
         -7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t width = -7, height = -7;
        std::string why;
        EXPECT_FALSE(ReadBmp(kSuite + "/" + c.name, width, height, &why));
        // The whole text is compared, so any rewording of a reason in the reader has to be
        // repeated in the table.
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

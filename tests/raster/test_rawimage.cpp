/*
 * Checks the raw image format: bare samples in one file, and their size as text in a descriptor
 * beside it. The tests write small files into a fresh folder, run the readers on them and compare
 * sizes, samples and the exact error texts; the writers are checked by reading the bytes back.
 * Failures must leave the caller's sizes as they were and create no files. The last test covers
 * saving both files as a pair, where symbolic links decide whether anything may be written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "raster/RawImage.h"
#include "tests/Watchdog.h"
#include "tests/raster/FileTestUtil.h"

TEST(ReadDescriptor, ReadsLinesThenColumnsLikeScanf)
{
    struct Case {
        const char* text;
        int32_t lines, columns;
    };
    // Numbers are decimal, so 08 is 8 and not a faulty octal. A plus sign, tabs and carriage
    // returns are accepted, and whatever follows the second number is ignored. 32768 * 65536 is
    // 2147483648, the largest number of samples allowed.
    const Case cases[] = {
        {"2\n3\n", 2, 3},
        {"5\n7\n1\n0\n255\n", 5, 7},  // the five-line form of the save command
        {"400 600", 400, 600},        // one line
        {"  \t\n +12\r\n\r\n34 trailing words", 12, 34},
        {"12\t34x", 12, 34},
        {"0 0", 0, 0},
        {"007 08", 7, 8},
        {"32768 65536", 32768, 65536},  // exactly the maximum number of samples
        {"-0 5", 0, 5},
    };
    TempDir dir;
    const std::string path = dir.File("scan.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(path, std::string(c.text));
        // Starting from -1 makes the rows that expect 0 prove that the sizes were really written.
        int32_t lines = -1, columns = -1;
        std::string why;
        ASSERT_EQ(ReadDescriptor(path, lines, columns, &why), DescriptorStatus::Ok) << why;
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(columns, c.columns);
    }
}

TEST(ReadDescriptor, InvalidFilesSayWhatIsWrongAndLeaveTheSizesAlone)
{
    // The messages give the bare file name without its folder, so the expected text does not
    // depend on the temporary path.
    const std::string notTwo =
        "the descriptor file scan.txt does not begin with two whole numbers (lines, then columns)";
    struct Case {
        std::string text;
        std::string why;
    };
    // In "12-34" the minus sign ends the first number and begins the second, giving 12 and -34,
    // whereas the comma in "12,34" begins no number. 2147483648 and -2147483649 lie one step
    // outside an int32_t. 46341 * 46341 is 2147488281, just above the limit. The byte-order mark
    // is a literal of its own because a hexadecimal escape would swallow the digit 2 after it.
    const Case cases[] = {
        {"", notTwo},
        {"   \n\n", notTwo},
        {"lines 2 columns 3", notTwo},
        {"12", notTwo},
        {"12\n", notTwo},
        {"12,34", notTwo},
        {"12 +", notTwo},
        {"\xEF\xBB\xBF"
         "2 3",
         notTwo},  // a byte-order mark is not white space
        {"12-34", "the descriptor file scan.txt gives a negative size (12 lines, -34 columns)"},
        {"-1 5", "the descriptor file scan.txt gives a negative size (-1 lines, 5 columns)"},
        {"2147483648 1", "the descriptor file scan.txt holds a number too large for a size (2147483648)"},
        {"1 -2147483649", "the descriptor file scan.txt holds a number too large for a size (-2147483649)"},
        {"1 99999999999999999999999999999",
         "the descriptor file scan.txt holds a number too large for a size (999999999999999999999999...)"},
        {"46341 46341",
         "the descriptor file scan.txt gives 46341 lines of 46341 columns, more than the 2147483648 samples an "
         "image may have"},
    };
    TempDir dir;
    const std::string path = dir.File("scan.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(path, c.text);
        // No row describes a size of -7, so finding it afterwards shows that a failed read did not
        // touch the outputs.
        int32_t lines = -7, columns = -7;
        std::string why;
        EXPECT_EQ(ReadDescriptor(path, lines, columns, &why), DescriptorStatus::Invalid);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(lines, -7);
        EXPECT_EQ(columns, -7);
        // The memory entry point used by the fuzzer gives the same verdict.
        EXPECT_EQ(ReadDescriptorFromMemory(c.text.data(), c.text.size(), "scan.txt", lines, columns),
                  DescriptorStatus::Invalid);
    }
}

TEST(ReadDescriptor, MissingOrUnreadableFiles)
{
    TempDir dir;
    int32_t lines = -7, columns = -7;
    std::string why;
    // Missing is kept for a path where nothing exists; something that exists but cannot serve as a
    // descriptor is Invalid.
    EXPECT_EQ(ReadDescriptor(dir.File("scan.txt"), lines, columns, &why), DescriptorStatus::Missing);
    EXPECT_EQ(why, "the descriptor file scan.txt cannot be opened (No such file or directory)");
    // A folder is there, but it is no descriptor.
    EXPECT_EQ(ReadDescriptor(dir.Path().string(), lines, columns, &why), DescriptorStatus::Invalid);
    EXPECT_NE(why.find("is not a regular file (it is a folder)"), std::string::npos) << why;
    EXPECT_EQ(lines, -7);
}

TEST(WriteDescriptor, TwoAndFiveLineFormsReadBack)
{
    TempDir dir;
    const std::string two = dir.File("open.txt");
    const std::string five = dir.File("save.txt");
    ASSERT_TRUE(WriteDescriptor(two, 100, 200));
    ASSERT_TRUE(WriteSaveDescriptor(five, 2, 3));
    const Bytes twoBytes = ReadFile(two);
    const Bytes fiveBytes = ReadFile(five);
    EXPECT_EQ(std::string(twoBytes.begin(), twoBytes.end()), "100\n200\n");
    // The longer form begins with the same two numbers, which is why ReadDescriptor takes both
    // forms and ignores the last three lines.
    EXPECT_EQ(std::string(fiveBytes.begin(), fiveBytes.end()), "2\n3\n1\n0\n255\n");
    int32_t lines = 0, columns = 0;
    ASSERT_EQ(ReadDescriptor(two, lines, columns), DescriptorStatus::Ok);
    EXPECT_EQ(lines, 100);
    EXPECT_EQ(columns, 200);
    ASSERT_EQ(ReadDescriptor(five, lines, columns), DescriptorStatus::Ok);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(columns, 3);
    // Rewriting replaces the whole file.
    ASSERT_TRUE(WriteDescriptor(five, 4, 5));
    // The new text has 4 bytes and the old one had 12, so a write that did not truncate would
    // leave a tail behind.
    const Bytes again = ReadFile(five);
    EXPECT_EQ(std::string(again.begin(), again.end()), "4\n5\n");

    // The writers must fail when the folder does not exist, and must not create it.
    EXPECT_FALSE(WriteDescriptor(dir.File("none/x.txt"), 1, 1));
    EXPECT_FALSE(WriteSaveDescriptor(dir.File("none/x.txt"), 1, 1));
    EXPECT_FALSE(std::filesystem::exists(dir.File("none")));
}

TEST(ReadRaw, FillsLineByLineFromTheTop)
{
    struct Case {
        const char* name;
        Bytes file;
        // The value of each sample before the read. 9 tells a sample that was left alone from one
        // that was set to 0.
        uint8_t prefill;
        Bytes expected;  // the 2 x 3 raster, line 0 first
    };
    const Case cases[] = {
        {"exact", {1, 2, 3, 4, 5, 6}, 0, {1, 2, 3, 4, 5, 6}},
        {"one byte short", {1, 2, 3, 4, 5}, 0, {1, 2, 3, 4, 5, 0}},
        {"short leaves samples untouched", {1, 2}, 9, {1, 2, 9, 9, 9, 9}},
        {"extra bytes ignored", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, {1, 2, 3, 4, 5, 6}},
        {"empty", {}, 0, {0, 0, 0, 0, 0, 0}},
    };
    TempDir dir;
    const std::string path = dir.File("scan.raw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.file);
        Raster r = AllocateRaster(3, 2);
        r.Fill(c.prefill);
        std::string why;
        // A short or even empty file still counts as a success: the read fills what it can and
        // leaves the other samples alone, so a caller who wants zeros there must start from a
        // cleared raster.
        ASSERT_TRUE(ReadRaw(path, r, &why)) << why;
        EXPECT_EQ(Bytes(r.Data(), r.Data() + 6), c.expected);
    }
}

// Large images are read in parts on several threads: every part lands in its
// place, and a file that ends inside some part still leaves the rest as it was.
TEST(ReadRaw, LargeImagesInParts)
{
    TempDir dir;
    const std::string path = dir.File("large.raw");
    const int32_t side = 3000;  // 9 MB: three parts
    Bytes file(static_cast<size_t>(side) * side);
    // The values stay within 0 to 250, so the prefill 255 cannot be mistaken for file data. The
    // pattern repeats after 251 bytes, which divides neither a power of two nor the line length of
    // 3000, so a part that lands off by such a step shows.
    for (size_t k = 0; k < file.size(); ++k)
        file[k] = static_cast<uint8_t>(k * 7 % 251);
    for (size_t length : {file.size(), size_t{5000001}}) {
        SCOPED_TRACE(length);
        WriteFile(path, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        Raster r = AllocateRaster(side, side);
        r.Fill(255);
        std::string why;
        ASSERT_TRUE(ReadRaw(path, r, &why)) << why;
        // Fatal, so that a misplaced part stops at its first wrong sample instead of reporting
        // millions.
        for (size_t k = 0; k < file.size(); ++k)
            ASSERT_EQ(r.Data()[k], k < length ? file[k] : 255) << k;
    }
}

TEST(ReadRaw, EmptyRastersAndUnreadableFiles)
{
    TempDir dir;
    WriteFile(dir.File("scan.raw"), Bytes{1, 2, 3});
    // A raster with 4 lines of no columns is valid and needs no bytes, so the read succeeds.
    Raster none = AllocateRaster(0, 4);
    EXPECT_TRUE(ReadRaw(dir.File("scan.raw"), none));

    Raster r = AllocateRaster(3, 2);
    std::string why;
    EXPECT_FALSE(ReadRaw(dir.File("absent.raw"), r, &why));
    EXPECT_EQ(why, "the raw file absent.raw cannot be opened (No such file or directory)");
    EXPECT_FALSE(ReadRaw(dir.Path().string(), r, &why));
    EXPECT_NE(why.find("is not a regular file (it is a folder)"), std::string::npos) << why;
    // A default-constructed raster holds no image at all, unlike the empty one above, and is
    // refused although the file is readable.
    Raster missing;
    EXPECT_FALSE(ReadRaw(dir.File("scan.raw"), missing, &why));
}

TEST(WriteRaw, WritesLinesTimesColumnsTopLineFirst)
{
    TempDir dir;
    const std::string path = dir.File("result.raw");
    Raster r = AllocateRaster(3, 2);
    for (int k = 0; k < 6; ++k)
        r.Data()[k] = static_cast<uint8_t>(k + 1);
    // WriteRaw takes lines before columns, the reverse of AllocateRaster.
    ASSERT_TRUE(WriteRaw(path, r, 2, 3));
    EXPECT_EQ(ReadFile(path), (Bytes{1, 2, 3, 4, 5, 6}));
    // A sub-rectangle of a larger raster: the first columns of the first lines.
    ASSERT_TRUE(WriteRaw(path, r, 1, 2));
    EXPECT_EQ(ReadFile(path), (Bytes{1, 2}));
    // Writing no lines is a success that empties the file left by the previous call.
    ASSERT_TRUE(WriteRaw(path, r, 0, 3));
    EXPECT_TRUE(ReadFile(path).empty());

    EXPECT_FALSE(WriteRaw(dir.File("a.raw"), r, 3, 3));  // more lines than the raster holds
    EXPECT_FALSE(WriteRaw(dir.File("b.raw"), r, 2, 4));  // longer lines
    EXPECT_FALSE(WriteRaw(dir.File("c.raw"), r, -1, 3));
    EXPECT_FALSE(WriteRaw(dir.File("none/d.raw"), r, 2, 3));
    // The refused calls must not leave even an empty file, so the sizes have to be checked before
    // the file is created.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"result.raw"});
}

TEST(ReadRaw, WhatIsNotARegularFileIsRefusedWithoutBlocking)
{
    // A named pipe without a writer would hold a plain open for ever.
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe.raw").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.File("pipe.txt").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* why;
    };
    // /dev/zero would deliver as many bytes as the raster asks for and so pass for a good image;
    // only the check of the file type stops it. The folder row leaves out the file name because
    // the name of the temporary folder varies.
    const Case raws[] = {
        {dir.File("pipe.raw"), "the raw file pipe.raw is not a regular file (it is a named pipe)"},
        {dir.Path().string(), "is not a regular file (it is a folder)"},
        {"/dev/zero", "the raw file zero is not a regular file (it is a device)"},
    };
    // Lives until the end of the test and so covers both loops, where a reader that opened a pipe
    // in the ordinary way would hang the whole run.
    Watchdog watchdog(30, "reading a named pipe");
    for (const Case& c : raws) {
        SCOPED_TRACE(c.path);
        Raster r = AllocateRaster(3, 2);
        std::string why;
        EXPECT_FALSE(ReadRaw(c.path, r, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    const Case descriptors[] = {
        {dir.File("pipe.txt"), "the descriptor file pipe.txt is not a regular file (it is a named pipe)"},
        {dir.Path().string(), "is not a regular file (it is a folder)"},
        {"/dev/null", "the descriptor file null is not a regular file (it is a device)"},
    };
    for (const Case& c : descriptors) {
        SCOPED_TRACE(c.path);
        int32_t lines = -7, columns = -7;
        std::string why;
        // The pipe, the folder and the device all exist, so the answer is Invalid and not Missing.
        EXPECT_EQ(ReadDescriptor(c.path, lines, columns, &why), DescriptorStatus::Invalid);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(lines, -7);
    }
}

TEST(WriteRawPair, ADescriptorLinkIsFollowedOnlyBesideTheRawFilesOwnFile)
{
    // home/.bashrc stands for a file the user never named; data/x.raw for a
    // raw file kept elsewhere on purpose, linked from r.raw.
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Lays the row's links in a folder that already holds home/.bashrc, data/x.raw and
        // data/x.txt.
        std::function<void(const TempDir&)> link;
        const char* descriptorLandsIn;  // empty: the save is refused
        std::string why;                // a part of the refusal
    };
    // The target is stored as it is written, so a relative one is resolved from the folder that
    // holds the link, while the link itself is always named relative to the test folder.
    auto ln = [](const TempDir& d, const std::string& to, const char* from) { fs::create_symlink(to, d.File(from)); };
    // One rule decides the rows: where r.txt finally leads must be the descriptor place beside the
    // file that r.raw finally leads to. With r.raw linked to data/x.raw that place is data/x.txt.
    // While r.raw is no link, even data/x.txt is refused.
    const Case cases[] = {
        {"a link planted beside a raw file", [&](const TempDir& d) { ln(d, d.File("home/.bashrc"), "r.txt"); }, "",
         "is a symbolic link to "},
        {"a dangling planted link", [&](const TempDir& d) { ln(d, "home/none", "r.txt"); }, "", "home/none"},
        {"a link to another descriptor", [&](const TempDir& d) { ln(d, "data/x.txt", "r.txt"); }, "",
         "not a file of its own beside"},
        {"a chain to the victim beside a linked raw file",
         [&](const TempDir& d) {
             // The raw link alone is acceptable and moves the descriptor's place to data/x.txt.
             // r.txt, however, passes through hop.txt to home/.bashrc, so the whole chain must be
             // followed before judging; a look at the first hop would name only hop.txt.
             ln(d, "data/x.raw", "r.raw");
             ln(d, "home/.bashrc", "hop.txt");
             ln(d, "hop.txt", "r.txt");
         },
         "", "home/.bashrc, not to "},
        {"the pair linked elsewhere on purpose",
         [&](const TempDir& d) {
             ln(d, "data/x.raw", "r.raw");
             ln(d, "data/x.txt", "r.txt");
         },
         "data/x.txt", ""},
        {"a dangling link to where the descriptor belongs",
         [&](const TempDir& d) {
             ln(d, "data/x.raw", "r.raw");
             // With its target gone, r.txt dangles but still points to the right place. The
             // decision therefore cannot depend on the descriptor being there, and the save has to
             // create it.
             fs::remove(d.File("data/x.txt"));
             ln(d, "data/x.txt", "r.txt");
         },
         "data/x.txt", ""},
        {"a chain to where the descriptor belongs",
         [&](const TempDir& d) {
             ln(d, d.File("data/x.raw"), "r.raw");
             ln(d, "data/x.txt", "hop.txt");
             ln(d, "hop.txt", "r.txt");
         },
         "data/x.txt", ""},
        {"the same place spelt another way",
         [&](const TempDir& d) {
             // Both links lead to data by a roundabout spelling, so comparing the link texts as
             // they stand would wrongly refuse this pair.
             ln(d, "./data/x.raw", "r.raw");
             ln(d, d.File("home/../data/x.txt"), "r.txt");
         },
         "data/x.txt", ""},
    };
    const Raster image = AllocateRaster(3, 2);
    // Six zeros, one byte fewer than the "old raw" they replace, so a leftover byte would show.
    const Bytes samples(6, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.File("home"));
        fs::create_directories(dir.File("data"));
        WriteFile(dir.File("home/.bashrc"), std::string("victim"));
        WriteFile(dir.File("data/x.raw"), std::string("old raw"));
        WriteFile(dir.File("data/x.txt"), std::string("old descriptor"));
        c.link(dir);
        // Lists the folder as relative paths with contents, for comparison before and after. Links
        // are recorded by their target and not opened, because some dangle and others would only
        // repeat another file. Sorting is needed because directory iteration has no fixed order.
        auto snapshot = [&] {
            std::vector<std::string> s;
            for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
                const Bytes b = e.is_symlink() || e.is_directory() ? Bytes() : ReadFile(e.path().string());
                s.push_back(
                    e.path().lexically_relative(dir.Path()).string() + " " +
                    (e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : std::string(b.begin(), b.end())));
            }
            std::sort(s.begin(), s.end());
            return s;
        };
        const std::vector<std::string> before = snapshot();
        std::string why;
        const bool written = WriteRawPair(dir.File("r.raw"), dir.File("r.txt"), image, 2, 3, &why);
        // Tests the first character: a refused row holds an empty string, not a null pointer.
        if (!*c.descriptorLandsIn) {
            EXPECT_FALSE(written);
            // The raw file counts too, so the descriptor link must be judged before the first byte
            // of either file is written.
            EXPECT_EQ(snapshot(), before);  // the victim, and everything else, as it was
            EXPECT_NE(why.find("the descriptor file " + dir.File("r.txt") + " is a symbolic link"), std::string::npos)
                << why;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            EXPECT_NE(why.find("nothing was written: remove the link or save under another name"), std::string::npos)
                << why;
            continue;
        }
        ASSERT_TRUE(written) << why;
        EXPECT_EQ(ReadFile(dir.File("data/x.raw")), samples);
        const Bytes descriptor = ReadFile(dir.File(c.descriptorLandsIn));
        EXPECT_EQ(std::string(descriptor.begin(), descriptor.end()), "2\n3\n1\n0\n255\n");
        // The links themselves must survive: the save writes through them and does not put
        // ordinary files in their place.
        EXPECT_TRUE(fs::is_symlink(dir.File("r.raw")));
        EXPECT_TRUE(fs::is_symlink(dir.File("r.txt")));
        EXPECT_EQ(ReadFile(dir.File("home/.bashrc")), (Bytes{'v', 'i', 'c', 't', 'i', 'm'}));
    }

    // The exact words, for the planted link of the batch tool's example.
    TempDir dir;
    WriteFile(dir.File("bashrc"), std::string("victim"));
    fs::create_symlink(dir.File("bashrc"), dir.File("result.txt"));
    std::string why;
    // Here result.raw does not exist yet and is no link, so its descriptor belongs directly beside
    // it under that name, and the message gives full paths for all three files.
    EXPECT_FALSE(WriteRawPair(dir.File("result.raw"), dir.File("result.txt"), image, 2, 3, &why));
    EXPECT_EQ(why, "the descriptor file " + dir.File("result.txt") + " is a symbolic link to " + dir.File("bashrc") +
                       ", not a file of its own beside " + dir.File("result.raw") +
                       "; nothing was written: remove the link or save under another name");
}

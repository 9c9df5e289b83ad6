// Runs the built densimap-cli as a user would and checks its exit status,
// its output streams and the files it leaves behind.

#include "raster/BmpFiles.h"
#include "tests/cli/CliTestSupport.h"

#include <cctype>

#include "raster/Palette.h"
#include "tests/Sanitizers.h"

namespace {

// The 5 x 5 result expected when only the inner 3 x 3 pixels are computed and the border stays 0.
// It takes nine values, row by row: the first goes to byte 1 * 5 + 1 = 6, the last to byte 3 * 5 +
// 3 = 18.
std::string Interior(std::vector<int> values)
{
    std::string bytes(25, '\0');
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            bytes[static_cast<size_t>((i + 1) * 5 + j + 1)] = static_cast<char>(values[static_cast<size_t>(i * 3 + j)]);
    return bytes;
}

// `text` with its runs of white space made single spaces and its code quotes dropped.
std::string Words(const std::string& text)
{
    // Both the README and the help text pass through here before they are compared, so different
    // line breaks do not matter. Leading white space vanishes, while a run at the end leaves one
    // space.
    std::string words;
    for (char c : text) {
        if (c == '`')
            continue;
        if (std::isspace(static_cast<unsigned char>(c)))
            c = ' ';
        // A space is added only after a character that is not one, so "a \n b" becomes "a b".
        if (c != ' ' || (!words.empty() && words.back() != ' '))
            words += c;
    }
    return words;
}

// Asking for help or the version is a success: status 0, text on standard output and nothing on
// standard error, for the subcommands too.
TEST_F(Cli, HelpAndVersionGoToStandardOutput)
{
    for (const char* args : {"--help", "density --help", "disk --help", "--version"}) {
        const Outcome r = Exec(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_TRUE(r.err.empty()) << args << ": " << r.err;
        EXPECT_FALSE(r.out.empty()) << args;
    }
    EXPECT_NE(Exec("--help").out.find("Usage: densimap-cli"), std::string::npos);
    // What a signal does, in the README's words: the pair being put in place is never split.
    const std::string readme = Words(ReadAll(fs::path(DENSIMAP_SOURCE_DIR) / "README.md"));
    const size_t from = readme.find("Ctrl-C (SIGINT), SIGTERM or SIGHUP stop the work");
    ASSERT_NE(from, std::string::npos);
    // The search starts at the first phrase, so an earlier "never split." cannot be taken for the
    // end of the passage.
    const size_t to = readme.find("never split.", from);
    ASSERT_NE(to, std::string::npos);
    // The 12 is the length of "never split.", so the passage includes its full stop.
    const std::string signals = readme.substr(from, to + 12 - from);
    EXPECT_NE(Words(Exec("--help").out).find(signals), std::string::npos) << signals;
    EXPECT_NE(Exec("density --help").out.find("--circle"), std::string::npos);
    // rfind with position 0 can match only at the start: the output must begin with the program's
    // name and a space.
    EXPECT_EQ(Exec("--version").out.rfind("densimap-cli ", 0), 0u);
}

// Errors in the command line itself give status 2 and a pointer to the help, unlike the file
// errors of the next test, which give status 1 and no such pointer.
TEST_F(Cli, UsageErrorsExitWithTwoAndAHint)
{
    WriteExample("in");
    // Each row pairs the arguments with a fragment the error text must contain. Several rows name
    // inputs that are not in the folder, such as in.bmp and in.tif: they still expect the usage
    // error, so the options have to be checked before the input is opened.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"", "A subcommand is required"},
        {"frobnicate", ""},
        {"density in.raw out.raw --max 255 --square 1", "--min"},
        {"density in.raw out.raw --min 1 --max 255", "--square RANGE or --circle RADIUS"},
        {"density in.raw out.raw --min 1 --max 255 --ring 5:5", "A ring needs 0 <= R1 < R2"},
        {"density in.raw out.raw --min 1 --max 255 --ring 5", "give a ring as R1:R2"},
        {"density in.raw out.raw --min 1 --max 255 --gaussian 0", "The sigma of the Gaussian must be above 0"},
        {"density in.raw out.raw --min 1 --max 255 --circle 10,2.5", "--circle: '2.5' is not a number"},
        {"density in.raw out.raw --min 1 --max 255 --circle 3 --type float32", "--type float32 needs a .tif output"},
        {"density in.raw out.raw --min 1 --max 255 --circle 3 --type double", "--type"},
        {"density in.raw out.raw --min 1 --max 255 --circle 0", "The radius of the circle must be at least 1."},
        {"density in.raw out.raw --min 1 --max 255 --circle -4", "The radius of the circle must be at least 1."},
        {"density in.raw out.raw --min 1 --max 255 --square -1", "The range of the square must be 0 or more."},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --scale 50", "--scale"},
        {"density in.raw out.raw --min x --max 255 --square 1", "--min"},
        {"density in.raw out.raw --min 1 --max 99999999999 --square 1", "--max"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --threads 0", "--threads"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --threads abc", "--threads: 'abc' is not a number"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --threads 2000",
         "--threads: 2000 is out of range: give a number from 1 to 1024"},
        {"density in.raw out.raw --min 1e3 --max 255 --square 1", "--min: '1e3' is not a number"},
        {"density in.raw out.raw --min 1 --max 99999999999 --square 1", "--max: 99999999999 is out of range"},
        {"density in.raw out.raw --min 1 --max 255 --circle 2.5", "--circle: '2.5' is not a number"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --scale abc", "--scale: give 100 or 255, not 'abc'"},
        {"disk abc", "RADIUS: 'abc' is not a number"},
        {"density in.raw out.jpg --min 1 --max 255 --square 1", "the output must be a .raw, .bmp, .tif or .png file"},
        {"density in.raw out --min 1 --max 255 --square 1", "the output must be a .raw, .bmp, .tif or .png file"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --size 12", "--size must be LINESxCOLUMNS"},
        {"density in.bmp out.raw --min 1 --max 255 --square 1 --size 5x5", "--size applies to a .raw input"},
        {"density in.tif out.raw --min 1 --max 255 --square 1 --size 5x5", "--size applies to a .raw input"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --band 1", "--band applies to images of several bands"},
        {"density in.bmp out.raw --min 1 --max 255 --square 1 --band 1", "--band applies to images of several bands"},
        {"density in.tif out.raw --min 1 --max 255 --square 1 --band 0",
         "--band: 0 is out of range: give a number from 1 to 2147483647"},
        {"density in.tif out.raw --min 1 --max 255 --square 1 --band red", "--band: 'red' is not a number"},
        {"density in.raw out.bmp --min 1 --max 255 --square 1 --nodata-out 0", "--nodata-out needs a .tif output"},
        {"density in.raw out.png --min 1 --max 255 --square 1 --nodata-out 0", "--nodata-out needs a .tif output"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --nodata-out 0", "--nodata-out needs a .tif output"},
        {"density in.raw out.tif --min 1 --max 255 --square 1 --nodata-out 256",
         "--nodata-out: 256 is out of range: give a number from 0 to 255"},
        {"density in.raw out.tif --min 1 --max 255 --square 1 --nodata-out -1", "--nodata-out: -1 is out of range"},
        {"density in.raw out.tif --min 1 --max 255 --square 1 --nodata-out 0.5", "--nodata-out: '0.5' is not a number"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --bogus", "--bogus"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --palette 1",
         "--palette needs a .bmp, .tif or .png output"},
        {"density in.raw out.bmp --min 1 --max 255 --square 1 --smooth", "--smooth applies only with --palette"},
        {"density in.raw out.bmp --min 1 --max 255 --square 1 --palette 6", "--palette"},
        {"density in.raw out.bmp --min 1 --max 255 --square 1 --palette 0", "--palette"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --compress-level 3",
         "--compress-level applies to a .tif output only"},
        {"density in.raw out.png --min 1 --max 255 --square 1 --overviews",
         "--overviews applies to a .tif output only"},
        {"density in.raw out.tif --min 1 --max 255 --square 1 --compress lzw --compress-level 3",
         "--compress-level takes a level for deflate and zstd only, not for lzw"},
        {"density in.raw out.tif --min 1 --max 255 --square 1 --compress-level 10",
         "--compress-level must be from 1 to 9 for deflate, not 10"},
        {"density in.raw out.tif --min 1 --max 255 --square 1 --compress zstd --compress-level 23",
         "--compress-level: 23 is out of range: give a number from 1 to 22"},
        {"density in.raw out.tif --min 1 --max 255 --square 1 --compress-level 0", "--compress-level"},
        {"colour in.raw out.bmp --palette 1 --overviews", "--overviews applies to a .tif output only"},
        {"colour in.raw out.tif --palette 1 --compress none --compress-level 2",
         "--compress-level takes a level for deflate and zstd only, not for none"},
        {"disk 0", "The radius of the circle must be at least 1."},
        {"disk 99999", "at most 23169"},
        {"disk abc", "RADIUS"},
        {"disk", "RADIUS"},
    };
    // Standard output must stay empty, so that a caller who redirects it never takes an error text
    // for a result.
    for (const auto& [args, message] : table) {
        const Outcome r = Exec(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_TRUE(r.out.empty()) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        EXPECT_NE(r.err.find("Try 'densimap-cli --help'"), std::string::npos) << args << ": " << r.err;
    }
    // Nothing was written by any of them.
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "in.txt"}));
}

// The arguments are well formed here, but a file cannot be read or written. Each run must name the
// file at fault and leave the folder as it was.
TEST_F(Cli, FileErrorsExitWithOneAndNameTheFile)
{
    WriteExample("in");
    // Three inputs that fail in different ways: bad.raw has a descriptor without numbers,
    // lonely.raw has none at all, and junk.bmp has the two signature letters of a bitmap but no
    // valid header after them.
    WriteAll(dir_ / "bad.raw", std::string(4, '\1'));
    WriteAll(dir_ / "bad.txt", "four lines\n");
    WriteAll(dir_ / "lonely.raw", std::string(4, '\1'));
    WriteAll(dir_ / "junk.bmp", "BMnot really");
    {
        // Each row is 6 bytes of colour samples, so the file is a proper bitmap of the wrong kind
        // and not a damaged one.
        Raster rgb = AllocateRaster(6, 2);  // 2 x 2 pixels, 3 bytes each
        ASSERT_EQ(WriteBmp((dir_ / "rgb.bmp").string(), rgb, 2, 2, 2, GrayPalette()), 0);
    }
    // A folder stands where the descriptor would go, so the raw half of the pair could be written
    // but the other half could not. The unchanged listing below shows that no lone taken.raw is
    // left.
    fs::create_directory(dir_ / "taken.txt");  // the descriptor of taken.raw cannot be written
    {
        // An OS/2 bitmap: a 12-byte header with 16-bit sizes and a 3-byte palette.
        std::string os2 = "BM";
        // Bitmap fields are stored low byte first, so 794 = 0x031A is appended as 1A 03. The
        // 32-bit helper uses this one twice, low half first.
        auto u16 = [&os2](unsigned v) { os2 += {static_cast<char>(v & 255), static_cast<char>(v >> 8)}; };
        auto u32 = [&](unsigned v) {
            u16(v & 0xffff);
            u16(v >> 16);
        };
        // File size, reserved field, offset of the pixels and header size. The pixels start at 14
        // + 12 + 768 = 794, and their 8 bytes make the file 802 bytes long.
        for (unsigned v : {14u + 12 + 768 + 8, 0u, 14u + 12 + 768, 12u})
            u32(v);
        for (unsigned v : {2u, 2u, 1u, 8u})  // width, height, planes, bits
            u16(v);
        // One gray entry of three equal bytes per value, 256 * 3 = 768 bytes, as the offset above
        // counts.
        for (int e = 0; e < 256; ++e)
            os2 += std::string(3, static_cast<char>(e));
        // Two rows of two pixels, each padded to 4 bytes. The length is given because the text
        // contains zero bytes, at which a plain C string would end.
        os2 += std::string("\1\2\0\0\3\4\0\0", 8);
        WriteAll(dir_ / "os2.bmp", os2);
    }
    // Named pipes: a plain open would wait for ever for a writer.
    ASSERT_EQ(mkfifo((dir_ / "pipe.raw").c_str(), 0600), 0);
    // Only one file of each pair is a pipe: pipe.raw has a regular descriptor, and piped.raw is a
    // regular file of the full 25 bytes. The error can therefore come only from the pipe.
    WriteAll(dir_ / "pipe.txt", "5\n5\n");
    WriteAll(dir_ / "piped.raw", std::string(25, '\1'));
    ASSERT_EQ(mkfifo((dir_ / "piped.txt").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> table = {
        {"density missing.raw out.raw --min 1 --max 255 --square 1 --size 5x5", "missing.raw"},
        {"density lonely.raw out.raw --min 1 --max 255 --square 1", "lonely.txt"},
        {"density bad.raw out.raw --min 1 --max 255 --square 1", "bad.txt"},
        {"density missing.bmp out.raw --min 1 --max 255 --square 1", "missing.bmp"},
        {"density junk.bmp out.raw --min 1 --max 255 --square 1", "junk.bmp"},
        {"density rgb.bmp out.raw --min 1 --max 255 --square 1", "not an 8-bit bitmap"},
        {"density in.raw no/such/folder/out.raw --min 1 --max 255 --square 1", "no/such/folder/out"},
        {"density in.raw no/such/folder/out.bmp --min 1 --max 255 --square 1", "no/such/folder/out.bmp"},
        {"density in.raw taken.raw --min 1 --max 255 --square 1", "taken.txt"},
        {"density os2.bmp out.raw --min 1 --max 255 --square 1", "os2.bmp: an OS/2 bitmap, not a Windows one"},
        {"density pipe.raw out.raw --min 1 --max 255 --square 1",
         "the raw file pipe.raw is not a regular file (it is a named pipe)"},
        {"density piped.raw out.raw --min 1 --max 255 --square 1",
         "the descriptor file piped.txt is not a regular file (it is a named pipe)"},
        // What the output can hold is known before the input is read.
        {"density missing.raw big.bmp --min 1 --max 255 --square 1 --size 2147483647x1",
         "big.bmp: a bitmap cannot hold 2147483647 lines of 1 column"},
    };
    // Taken once all inputs exist, and compared after each run, so a leftover is reported with the
    // command that made it.
    const std::vector<std::string> before = Files();
    for (const auto& [args, message] : table) {
        // A run that waited on one of the pipes would be ended by the time limit in RunCli with
        // status 124, and so fail the check for 1.
        const Outcome r = Exec(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_TRUE(r.out.empty()) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(r.err.find("Try '"), std::string::npos) << args << ": " << r.err;
        // No partial output: the folder holds what it held before.
        EXPECT_EQ(Files(), before) << args;
    }
}

TEST_F(Cli, WorkedExampleEndToEnd)
{
    WriteExample("in");
    // Options to try on the 5 x 5 example and the nine inner values they must give.
    struct Case {
        std::string options;
        std::vector<int> interior;
    };
    // The first inner pixel has 6 item pixels among the 9 of its square: 6 / 9 is 66.7 percent,
    // cut to 66. On the 255 scale 5 of 9 is 141.7, cut to 141. The circle of radius 1 covers 5
    // pixels, so 4 of them give 80, or 204. With --centered, a pixel that is not on the item
    // itself gets 0, as the third value shows.
    const std::vector<Case> table = {
        {"--square 1", {66, 66, 55, 66, 66, 44, 44, 55, 55}},
        {"--square 1 --centered --scale 100", {66, 66, 0, 66, 66, 0, 0, 55, 55}},
        {"--square 1 --scale 255 --threads 3", {169, 169, 141, 169, 169, 113, 113, 141, 141}},
        {"--circle 1", {59, 80, 40, 80, 80, 40, 40, 59, 59}},
        {"--circle 1 --centered --scale 255", {152, 204, 0, 204, 204, 0, 0, 152, 152}},
    };
    for (const Case& c : table) {
        // The minimum of 100 lies between the two gray values of the example, 10 and 200, so
        // exactly the item pixels are in range.
        const Outcome r = Exec("density in.raw out.raw --min 100 --max 255 " + c.options);
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(ReadAll(dir_ / "out.raw"), Interior(c.interior)) << c.options;
        // The descriptor written has five lines, beginning with the lines and columns of the
        // image; the one read above has just those two.
        EXPECT_EQ(ReadAll(dir_ / "out.txt"), "5\n5\n1\n0\n255\n");

        // The same treatment written as a bitmap must hold the same pixels as the raw file.
        const Outcome b = Exec("density in.raw out.bmp --min 100 --max 255 " + c.options);
        ASSERT_EQ(b.status, 0) << b.err;
        int32_t width = 0, height = 0;
        std::string why;
        const Raster back = ReadBmp((dir_ / "out.bmp").string(), width, height, &why);
        ASSERT_TRUE(back) << why;
        ASSERT_EQ(width, 5);
        ASSERT_EQ(height, 5);
        // In the file each row of 5 pixels is padded to 8 bytes. The raster read back is compared
        // as 25 bytes in a row, so the padding must be gone by then.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Data()), 25), Interior(c.interior));
    }
    // Every case overwrites the same outputs, so after ten runs just these remain, with no
    // temporary file among them.
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "in.txt", "out.bmp", "out.raw", "out.txt"}));
}

TEST_F(Cli, SizeOptionAndBitmapInput)
{
    WriteExample("in");
    // Without in.txt beside the image, --size is the only source of its dimensions. The file is
    // renamed, not altered, and the run must do without it.
    fs::rename(dir_ / "in.txt", dir_ / "elsewhere.txt");
    Outcome r = Exec("density in.raw a.raw --min 100 --max 255 --square 1 --size 5x5");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = Interior({66, 66, 55, 66, 66, 44, 44, 55, 55});
    EXPECT_EQ(ReadAll(dir_ / "a.raw"), expected);

    // The same image as an 8-bit bitmap gives the same bytes.
    Raster image = AllocateRaster(5, 5);
    const std::string bytes = ReadAll(dir_ / "in.raw");
    // The same 25 bytes go into the bitmap, whose header carries the size, so the run below needs
    // neither --size nor a descriptor.
    std::copy(bytes.begin(), bytes.end(), image.Data());
    ASSERT_EQ(WriteBmp((dir_ / "in.bmp").string(), image, 5, 5, 0, GrayPalette()), 0);
    r = Exec("density in.bmp b.raw --min 100 --max 255 --square 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(dir_ / "b.raw"), expected);
    EXPECT_EQ(ReadAll(dir_ / "b.txt"), "5\n5\n1\n0\n255\n");
}

// The palette of a coloured bitmap: cell v the colour of value v where v occurs,
// the classes of the colour table in cells 0..9 where it does not, black beyond.
TEST_F(Cli, PaletteColoursTheBitmap)
{
    WriteExample("in");
    const Outcome r = Exec("density in.raw out.bmp --min 100 --max 255 --square 1 --palette 3");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = ReadAll(dir_ / "out.bmp");
    // 14 + 40 bytes of headers and 256 * 4 of palette make 1078; then come 5 rows of 5 pixels,
    // each padded to 8 bytes.
    ASSERT_EQ(bytes.size(), 1078u + 5 * 8);
    auto entry = [&bytes](int e) {
        // The palette begins after the 54 header bytes, and each 4-byte entry is stored as blue,
        // green, red, reserved. Entry 1, for example, is bytes 58 to 61, reordered below to start
        // with red.
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 54 + 4 * e;
        return std::vector<int>{p[2], p[1], p[0], p[3]};  // red, green, blue, reserved
    };
    EXPECT_EQ(entry(0), (std::vector<int>{248, 248, 248, 0}));   // value 0, the border
    EXPECT_EQ(entry(1), (std::vector<int>{255, 175, 175, 0}));   // class 1, no such value
    EXPECT_EQ(entry(44), (std::vector<int>{255, 100, 100, 0}));  // class 4: 40 < 44 <= 50
    EXPECT_EQ(entry(55), (std::vector<int>{255, 75, 75, 0}));    // class 5
    EXPECT_EQ(entry(66), (std::vector<int>{255, 50, 50, 0}));    // class 6
    // The first cell past the ten classes. No pixel has the value 10, so it is black.
    EXPECT_EQ(entry(10), (std::vector<int>{0, 0, 0, 0}));
    int32_t width = 0, height = 0;
    const Raster back = ReadBmp((dir_ / "out.bmp").string(), width, height);
    ASSERT_TRUE(back);
    // The palette changes colours only: the pixel bytes equal those of the run without one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Data()), 25),
              Interior({66, 66, 55, 66, 66, 44, 44, 55, 55}));
}

// The rows of the radius 2 disk hold 1 + 3 + 5 + 3 + 1 = 13 pixels, the total printed under the
// picture.
TEST_F(Cli, DiskPicture)
{
    const Outcome r = Exec("disk 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "..#..\n.###.\n#####\n.###.\n..#..\n13 pixels\n");
    EXPECT_TRUE(r.err.empty());
    // The line break in front keeps a longer number that merely ends in 1121 from matching.
    EXPECT_NE(Exec("disk 19").out.find("\n1121 pixels\n"), std::string::npos);
}

// Writes to /dev/full fail with "No space left on device". Output may be buffered, so the failure
// can show as late as the final flush; even --help and --version must notice it and not report
// success.
TEST_F(Cli, UnwritableStandardOutputIsAFailure)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    for (const char* args : {"disk 40", "--help", "density --help", "disk --help", "--version"}) {
        SCOPED_TRACE(args);
        // Standard output goes to the device and not to the log file, so r.out is empty here and
        // only the status and standard error are checked.
        const Outcome r = Exec(args, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write to standard output (No space left on device)"), std::string::npos) << r.err;
    }
}

TEST_F(Cli, AFailedSaveKeepsTheOldPair)
{
    // The first run leaves a pair; the second, on another input, cannot
    // replace one of its files and must leave both as they were.
    WriteExample("in");
    // Octal 310 is 200: every pixel is in range, so this image gives a different result from the
    // example, and a file that was replaced would show.
    WriteAll(dir_ / "other.raw", std::string(25, '\310'));
    WriteAll(dir_ / "other.txt", "5\n5\n");
    struct Case {
        const char* name;
        const char* blocked;  // the file of the pair made a folder
    };
    for (const Case& c : {Case{"descriptor", "r.txt"}, Case{"raw file", "r.raw"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Exec("density in.raw r.raw --min 100 --max 255 --square 1").status, 0);
        // The folder in the way holds a file, so that nothing can replace it.
        fs::remove(dir_ / c.blocked);
        fs::create_directory(dir_ / c.blocked);
        WriteAll(dir_ / c.blocked / "keep", "k");
        // Comparing with a std::string compares the text; two plain pointers would compare
        // addresses.
        const std::string other = c.blocked == std::string("r.txt") ? "r.raw" : "r.txt";
        // The file that could still be replaced. It must keep its old bytes, or the raw file and
        // the descriptor would come from different runs.
        const std::string before = ReadAll(dir_ / other);
        const std::vector<std::string> files = Files();

        const Outcome r = Exec("density other.raw r.raw --min 100 --max 255 --square 1");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.blocked), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(dir_ / other), before);
        EXPECT_EQ(ReadAll(dir_ / c.blocked / "keep"), "k");
        // Temporary files of the failed run must be gone as well.
        EXPECT_EQ(Files(), files);
        // Clears the way, so the first run of the next case can write a full pair again.
        fs::remove_all(dir_ / c.blocked);
    }
}

// An immutable file can be neither replaced nor removed, although its folder is writable, so the
// failure can come as late as the moment the new file is put in place.
TEST_F(Cli, AnImmutableDescriptorKeepsTheOldPair)
{
    WriteExample("in");
    WriteAll(dir_ / "other.raw", std::string(25, '\310'));
    WriteAll(dir_ / "other.txt", "5\n5\n");
    ASSERT_EQ(Exec("density in.raw r.raw --min 100 --max 255 --square 1").status, 0);
    // Setting the flag takes privileges and a file system that supports it, so the test is skipped
    // where the command fails.
    if (std::system(("chattr +i '" + (dir_ / "r.txt").string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot make a file immutable here";
    const std::string raw = ReadAll(dir_ / "r.raw");
    const Outcome r = Exec("density other.raw r.raw --min 100 --max 255 --square 1");
    // The flag is cleared before the checks; while it is set, TearDown could not delete the
    // folder.
    std::system(("chattr -i '" + (dir_ / "r.txt").string() + "'").c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("r.txt"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir_ / "r.raw"), raw);
    EXPECT_EQ(ReadAll(dir_ / "r.txt"), "5\n5\n1\n0\n255\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "in.txt", "other.raw", "other.txt", "r.raw", "r.txt"}));
}

// Two inputs of different sizes written to one pair by many runs at once.
class RacingCli : public Cli {
protected:
    // Prepares the two inputs and, from one undisturbed run on each, the pairs a race may leave.
    // The results are 25 and 42 bytes long, so a raw file beside the other run's descriptor is
    // easy to tell.
    void SetUp() override
    {
        Cli::SetUp();
        WriteExample("a");
        std::string b;
        // 37 is odd, so the 42 values all differ: 0, 37, 74, 111 and on, with 259 wrapping to 3.
        // They fall on both sides of the minimum of 100.
        for (int k = 0; k < 6 * 7; ++k)
            b += static_cast<char>(k * 37 % 256);
        WriteAll(dir_ / "b.raw", b);
        WriteAll(dir_ / "b.txt", "6\n7\n");
        for (const char* input : {"a", "b"}) {
            ASSERT_EQ(Exec(std::string("density ") + input + ".raw ref.raw --min 100 --max 255 --square 1").status, 0);
            expected_.push_back({ReadAll(dir_ / "ref.raw"), ReadAll(dir_ / "ref.txt")});
        }
        // The reference files are removed because Race checks the exact content of the folder.
        fs::remove(dir_ / "ref.raw");
        fs::remove(dir_ / "ref.txt");
    }

    // Runs `runs` writers at once (`wrapper` before each), alternating the inputs,
    // and checks that all succeed and leave one run's pair.
    void Race(int runs, const std::string& wrapper)
    {
        // The status file is appended to, so the one of the previous trial has to go first. The
        // output pair stays, which means that later trials replace an existing pair.
        std::string script = "cd '" + dir_.string() + "' || exit 1; rm -f status;";
        for (int k = 0; k < runs; ++k)
            script.append(" { timeout 60 ")
                .append(wrapper)
                .append(" '")
                .append(kCli)
                .append("' density ")
                .append(k % 2 ? "b" : "a")
                .append(".raw out.raw --min 100 --max 255 --square 1 2>>errors; echo $? >>status; } &");
        // Without arguments wait returns 0 whatever the writers did, so the script's own status
        // says only that it ran. The writers' results are in the status file.
        script += " wait";
        ASSERT_EQ(std::system(script.c_str()), 0);
        // With 20 runs this expects twenty lines of 0. A writer that failed or never reported
        // makes the text differ, and the collected error output is then shown.
        EXPECT_EQ(ReadAll(dir_ / "status"), Repeat("0\n", runs)) << ReadAll(dir_ / "errors");
        const std::pair<std::string, std::string> left = {ReadAll(dir_ / "out.raw"), ReadAll(dir_ / "out.txt")};
        // Either input may win, but both files must come from the same run.
        EXPECT_TRUE(left == expected_[0] || left == expected_[1])
            << left.first.size() << " bytes beside the descriptor \"" << left.second << '"';
        // A temporary file left by any writer would appear as an extra name.
        EXPECT_EQ(Files(), (std::vector<std::string>{"a.raw", "a.txt", "b.raw", "b.txt", "errors", "out.raw", "out.txt",
                                                     "status"}));
    }

    static std::string Repeat(const std::string& text, int times)
    {
        std::string all;
        for (int k = 0; k < times; ++k)
            all += text;
        return all;
    }

    // Raw bytes and descriptor text of each input's result, a first and b second.
    std::vector<std::pair<std::string, std::string>> expected_;
};

TEST_F(RacingCli, ConcurrentWritersLeaveAPairFromOneRun)
{
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        // Ten writers for each input compete for the same two names.
        Race(20, "");
    }
}

TEST_F(RacingCli, WritersWithTheSameProcessIdDoNotCollide)
{
    // Each writer is process 1 of a PID namespace of its own, as in containers
    // that share a folder.
    if (std::system("unshare --pid --fork true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no PID namespaces here";
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        // Temporary names built from the process id alone would be the same for all four writers.
        Race(4, "unshare --pid --fork");
    }
}

TEST_F(Cli, LongOutputNames)
{
    // File names may have 255 bytes; the temporary names must not be longer.
    WriteExample("in");
    // Total lengths including the extension: 255 is the limit itself, while 247 leaves 8 bytes to
    // spare, so a suffix added to the full name fits or not depending on the case.
    for (size_t length : {247, 251, 254, 255}) {
        SCOPED_TRACE(length);
        const std::string raw = std::string(length - 4, 'r') + ".raw";
        const std::string descriptor = std::string(length - 4, 'r') + ".txt";
        // The bitmap has a stem of its own, so its run cannot touch the raw file or the
        // descriptor.
        const std::string bmp = std::string(length - 4, 'b') + ".bmp";
        Outcome r = Exec("density in.raw " + raw + " --min 100 --max 255 --square 1");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(dir_ / raw), Interior({66, 66, 55, 66, 66, 44, 44, 55, 55}));
        EXPECT_EQ(ReadAll(dir_ / descriptor), "5\n5\n1\n0\n255\n");
        r = Exec("density in.raw " + bmp + " --min 100 --max 255 --square 1");
        ASSERT_EQ(r.status, 0) << r.err;
        // The bitmap has no descriptor beside it. The names are in sorted order, as Files returns
        // them.
        EXPECT_EQ(Files(), (std::vector<std::string>{bmp, "in.raw", "in.txt", raw, descriptor}));
        for (const std::string& name : {raw, descriptor, bmp})
            fs::remove(dir_ / name);
    }
}

TEST_F(Cli, AnImageWithoutPixelsIsWrittenAtOnce)
{
    // 0 columns and 2^31 - 1 lines in a tiny bitmap: nothing to read, compute or write.
    std::string bmp = "BM";
    // Appends the four bytes lowest first; the shift is applied before the mask.
    auto u32 = [&bmp](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bmp += static_cast<char>(v >> (8 * k) & 255);
    };
    // File size, reserved field, offset of the pixels, header size, width 0 and height 2147483647.
    for (uint32_t v : {1078u, 0u, 1078u, 40u, 0u, 2147483647u})
        u32(v);
    // One plane and 8 bits per pixel: octal 10 is 8. The length is given because of the zero
    // bytes.
    bmp += std::string("\1\0\10\0", 4);
    // The remaining 24 bytes of the 40-byte header, a black palette of 1024 bytes, and 8000 bytes
    // past the place where the pixels would start.
    bmp += std::string(24 + 1024 + 8000, '\0');
    WriteAll(dir_ / "empty.bmp", bmp);
    for (const char* output : {"e.bmp", "e.raw"}) {
        SCOPED_TRACE(output);
        // A run that stepped through all the empty lines could take very long; RunCli ends it
        // after a minute and the status check fails.
        const Outcome r = Exec(std::string("density empty.bmp ") + output + " --min 1 --max 255 --square 1");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The outputs hold no pixels: the bitmap is its headers and palette alone, the raw file is
    // empty, and the descriptor still records the number of lines.
    EXPECT_EQ(fs::file_size(dir_ / "e.bmp"), 1078u);
    EXPECT_EQ(fs::file_size(dir_ / "e.raw"), 0u);
    EXPECT_EQ(ReadAll(dir_ / "e.txt"), "2147483647\n0\n1\n0\n255\n");
}

TEST_F(Cli, AnInterruptStopsTheWorkLeavesNoFileAndExitsWith128PlusTheSignal)
{
    // A treatment of a minute or more, stopped soon after it started.
    WriteAll(dir_ / "in.raw", "\1");
    // The expected status is 128 plus the signal number: 130 for SIGINT and 143 for SIGTERM. The
    // output formats vary because each must be given up without leaving a file.
    const struct {
        const char* output;
        int sig;
    } cases[] = {{"out.raw", SIGINT}, {"out.raw", SIGTERM}, {"out.tif", SIGINT}, {"out.png", SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.output) + ", signal " + std::to_string(c.sig));
        // The paths are absolute because InterruptAfter does not start the program in the test
        // folder. The dimensions come from --size, not from the length of the one-byte file.
        const int status = InterruptAfter({"density", (dir_ / "in.raw").string(), (dir_ / c.output).string(), "--size",
                                           "6000x6000", "--min", "0", "--max", "127", "--circle", "1200"},
                                          c.sig);
        const std::string err = ReadAll(dir_ / "stderr.log");
        // The program must end by its own exit; a process killed by the signal would not count as
        // exited.
        EXPECT_TRUE(WIFEXITED(status)) << status << ": " << err;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig) << err;
        EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
        // The log belongs to the test, so it is removed before the folder is checked for
        // leftovers.
        fs::remove(dir_ / "stderr.log");
        EXPECT_EQ(Files(), std::vector<std::string>{"in.raw"});
    }
}

TEST_F(Cli, AnInterruptWhileWritingEndsTheProgramAndLeavesNoFile)
{
    // The output goes into a pipe that is never read, so the program is held
    // in its write when the signal comes; the watchdog ends it a second later
    // as a stop ends it, and a raw file's descriptor stays as it was. Random
    // samples keep the compressed result larger than the pipe holds.
    if (DENSIMAP_THREAD_SANITIZER)
        GTEST_SKIP() << "ThreadSanitizer holds a signal back until the write it interrupts returns";
    std::string samples(1000 * 1000, '\0');
    // The fixed seed gives the same samples in every run.
    std::mt19937 random(16);
    for (char& v : samples)
        v = static_cast<char>(random() & 255);
    WriteAll(dir_ / "in.raw", samples);
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    for (const std::string output : {"out.raw", "out.png"}) {
        SCOPED_TRACE(output);
        // A descriptor from an earlier run, which the interrupted one must not replace.
        WriteAll(dir_ / "out.txt", "old");
        // The link's target is relative to its own folder, so the output name leads to the pipe
        // beside it.
        fs::create_symlink("pipe", dir_ / output);
        // O_NONBLOCK lets the read end open before there is a writer. With this end open the
        // program can open its own and write until the pipe is full.
        const int reader = open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const int status = InterruptAfter({"density", (dir_ / "in.raw").string(), (dir_ / output).string(), "--size",
                                           "1000x1000", "--min", "0", "--max", "127", "--square", "1"},
                                          SIGINT);
        // Closed only after the program has ended. Without a reader its blocked write would fail,
        // and the run would end for that reason instead of the signal.
        close(reader);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT)
            << status << ": " << ReadAll(dir_ / "stderr.log");
        EXPECT_NE(ReadAll(dir_ / "stderr.log").find("interrupted by SIGINT"), std::string::npos);
        EXPECT_EQ(ReadAll(dir_ / "out.txt"), "old");
        fs::remove(dir_ / "stderr.log");
        std::vector<std::string> left = {"in.raw", output, "out.txt", "pipe"};
        std::sort(left.begin(), left.end());
        // The link and the pipe existed before the run and must still be there, with nothing
        // added.
        EXPECT_EQ(Files(), left);
        fs::remove(dir_ / output);
    }
    // A GeoTIFF's tile index is written after its tiles: no pipe can take it.
    fs::create_symlink("pipe", dir_ / "out.tif");
    // Nobody reads the pipe now, so opening it for writing would wait. The program has to
    // recognise it first and refuse with status 1 before the time limit.
    const Outcome r = Exec("density in.raw out.tif --size 1000x1000 --min 0 --max 127 --square 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out.tif is a pipe or a device"), std::string::npos) << r.err;
}

}  // namespace

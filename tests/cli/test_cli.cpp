// Runs the built densimap-cli as a user would and checks its exit status,
// its output streams and the files it leaves behind.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "color/ColorTable.h"
#include "raster/Image_Tools.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = DENSIMAP_BINARY_DIR "/densimap-cli";

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("densimap-cli-test-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // Runs densimap-cli with `args` (already quoted for the shell) in the test folder.
    Outcome Exec(const std::string& args, const std::string& redirectOut = "")
    {
        const fs::path out = dir_ / "stdout.log", err = dir_ / "stderr.log";
        // Appended piece by piece: one long chain of temporaries trips a false
        // -Wrestrict in g++ 12 at -O3.
        std::string command = "cd '" + dir_.string() + "' && '" + kCli + "' " + args + " >";
        if (redirectOut.empty())
            command.append("'").append(out.string()).append("'");
        else
            command.append(redirectOut);
        command.append(" 2>'").append(err.string()).append("' </dev/null");
        const int raw = std::system(command.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // The 5 x 5 example: 200 on the item, 10 elsewhere, as raw + descriptor.
    void WriteExample(const std::string& name)
    {
        const char* rows[] = {"..XXX", ".XX..", "XXX..", "..XX.", "...XX"};
        std::string bytes;
        for (const char* row : rows)
            for (int j = 0; j < 5; ++j)
                bytes += static_cast<char>(row[j] == 'X' ? 200 : 10);
        WriteAll(dir_ / (name + ".raw"), bytes);
        WriteAll(dir_ / (name + ".txt"), "5\n5\n");
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

std::string Interior(std::vector<int> values)
{
    std::string bytes(25, '\0');
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            bytes[static_cast<size_t>((i + 1) * 5 + j + 1)] = static_cast<char>(values[static_cast<size_t>(i * 3 + j)]);
    return bytes;
}

TEST_F(Cli, HelpAndVersionGoToStandardOutput)
{
    for (const char* args : {"--help", "density --help", "disk --help", "--version"}) {
        const Outcome r = Exec(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_TRUE(r.err.empty()) << args << ": " << r.err;
        EXPECT_FALSE(r.out.empty()) << args;
    }
    EXPECT_NE(Exec("--help").out.find("Usage: densimap-cli"), std::string::npos);
    EXPECT_NE(Exec("density --help").out.find("--circle"), std::string::npos);
    EXPECT_EQ(Exec("--version").out.rfind("densimap-cli ", 0), 0u);
}

TEST_F(Cli, UsageErrorsExitWithTwoAndAHint)
{
    WriteExample("in");
    const std::vector<std::pair<std::string, std::string>> table = {
        {"", "A subcommand is required"},
        {"frobnicate", ""},
        {"density in.raw out.raw --max 255 --square 1", "--min"},
        {"density in.raw out.raw --min 1 --max 255", "--square RANGE or --circle RADIUS"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --circle 1", "excludes"},
        {"density in.raw out.raw --min 1 --max 255 --circle 0", "The radius of the circle must be at least 1."},
        {"density in.raw out.raw --min 1 --max 255 --circle -4", "The radius of the circle must be at least 1."},
        {"density in.raw out.raw --min 1 --max 255 --square -1", "The range of the square must be 0 or more."},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --scale 50", "--scale"},
        {"density in.raw out.raw --min x --max 255 --square 1", "--min"},
        {"density in.raw out.raw --min 1 --max 99999999999 --square 1", "--max"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --threads 0", "--threads"},
        {"density in.raw out.png --min 1 --max 255 --square 1", "the output must be a .raw or a .bmp file"},
        {"density in.txt out.raw --min 1 --max 255 --square 1", "the input must be a .raw or a .bmp file"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --size 12", "--size must be LINESxCOLUMNS"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --size 70000x70000", "--size must be LINESxCOLUMNS"},
        {"density in.bmp out.raw --min 1 --max 255 --square 1 --size 5x5", "--size applies to a .raw input"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --bogus", "--bogus"},
        {"density in.raw out.raw --min 1 --max 255 --square 1 --palette 1", "--palette needs a .bmp output"},
        {"density in.raw out.bmp --min 1 --max 255 --square 1 --smooth", "--smooth applies only with --palette"},
        {"density in.raw out.bmp --min 1 --max 255 --square 1 --palette 6", "--palette"},
        {"density in.raw out.bmp --min 1 --max 255 --square 1 --palette 0", "--palette"},
        {"disk 0", "The radius of the circle must be at least 1."},
        {"disk 99999", "at most 23169"},
        {"disk abc", "RADIUS"},
        {"disk", "RADIUS"},
    };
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

TEST_F(Cli, FileErrorsExitWithOneAndNameTheFile)
{
    WriteExample("in");
    WriteAll(dir_ / "bad.raw", std::string(4, '\1'));
    WriteAll(dir_ / "bad.txt", "four lines\n");
    WriteAll(dir_ / "lonely.raw", std::string(4, '\1'));
    WriteAll(dir_ / "junk.bmp", "BMnot really");
    {
        Raster rgb = AllocateRaster(6, 2);  // 2 x 2 pixels, 3 bytes each
        ASSERT_EQ(WriteBmp((dir_ / "rgb.bmp").string(), rgb, 2, 2, 2, GrayRampColorTable()), 0);
    }
    fs::create_directory(dir_ / "taken.txt");  // the descriptor of taken.raw cannot be written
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
    };
    const std::vector<std::string> before = Files();
    for (const auto& [args, message] : table) {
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
    struct Case {
        std::string options;
        std::vector<int> interior;
    };
    const std::vector<Case> table = {
        {"--square 1", {66, 66, 55, 66, 66, 44, 44, 55, 55}},
        {"--square 1 --centered --scale 100", {66, 66, 0, 66, 66, 0, 0, 55, 55}},
        {"--square 1 --scale 255 --threads 3", {169, 169, 141, 169, 169, 113, 113, 141, 141}},
        {"--circle 1", {59, 80, 40, 80, 80, 40, 40, 59, 59}},
        {"--circle 1 --centered --scale 255", {152, 204, 0, 204, 204, 0, 0, 152, 152}},
    };
    for (const Case& c : table) {
        const Outcome r = Exec("density in.raw out.raw --min 100 --max 255 " + c.options);
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(ReadAll(dir_ / "out.raw"), Interior(c.interior)) << c.options;
        EXPECT_EQ(ReadAll(dir_ / "out.txt"), "5\n5\n1\n0\n255\n");

        const Outcome b = Exec("density in.raw out.bmp --min 100 --max 255 " + c.options);
        ASSERT_EQ(b.status, 0) << b.err;
        int32_t width = 0, height = 0;
        std::string why;
        const Raster back = ReadBmp((dir_ / "out.bmp").string(), width, height, &why);
        ASSERT_TRUE(back) << why;
        ASSERT_EQ(width, 5);
        ASSERT_EQ(height, 5);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Data()), 25), Interior(c.interior));
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.raw", "in.txt", "out.bmp", "out.raw", "out.txt"}));
}

TEST_F(Cli, SizeOptionAndBitmapInput)
{
    WriteExample("in");
    fs::rename(dir_ / "in.txt", dir_ / "elsewhere.txt");
    Outcome r = Exec("density in.raw a.raw --min 100 --max 255 --square 1 --size 5x5");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = Interior({66, 66, 55, 66, 66, 44, 44, 55, 55});
    EXPECT_EQ(ReadAll(dir_ / "a.raw"), expected);

    // The same image as an 8-bit bitmap gives the same bytes.
    Raster image = AllocateRaster(5, 5);
    const std::string bytes = ReadAll(dir_ / "in.raw");
    std::copy(bytes.begin(), bytes.end(), image.Data());
    ASSERT_EQ(WriteBmp((dir_ / "in.bmp").string(), image, 5, 5, 0, GrayRampColorTable()), 0);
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
    ASSERT_EQ(bytes.size(), 1078u + 5 * 8);
    auto entry = [&bytes](int e) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 54 + 4 * e;
        return std::vector<int>{p[2], p[1], p[0], p[3]};  // red, green, blue, reserved
    };
    EXPECT_EQ(entry(0), (std::vector<int>{248, 248, 248, 0}));   // value 0, the border
    EXPECT_EQ(entry(1), (std::vector<int>{255, 175, 175, 0}));   // class 1, no such value
    EXPECT_EQ(entry(44), (std::vector<int>{255, 100, 100, 0}));  // class 4: 40 < 44 <= 50
    EXPECT_EQ(entry(55), (std::vector<int>{255, 75, 75, 0}));    // class 5
    EXPECT_EQ(entry(66), (std::vector<int>{255, 50, 50, 0}));    // class 6
    EXPECT_EQ(entry(10), (std::vector<int>{0, 0, 0, 0}));
    int32_t width = 0, height = 0;
    const Raster back = ReadBmp((dir_ / "out.bmp").string(), width, height);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Data()), 25),
              Interior({66, 66, 55, 66, 66, 44, 44, 55, 55}));
}

TEST_F(Cli, DiskPicture)
{
    const Outcome r = Exec("disk 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "..#..\n.###.\n#####\n.###.\n..#..\n13 pixels\n");
    EXPECT_TRUE(r.err.empty());
    EXPECT_NE(Exec("disk 19").out.find("\n1121 pixels\n"), std::string::npos);
}

TEST_F(Cli, UnwritableStandardOutputIsAFailure)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const Outcome r = Exec("disk 40", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
}

}  // namespace

// The batch tool's raw pair against what it must not leave or touch: the
// hidden files of a run killed at any instant, and a descriptor planted as a
// symbolic link beside the output.

#include "tests/cli/CliTestSupport.h"

#include "raster/AtomicFile.h"

#include <cmath>
#include <map>

namespace {

const char* const kDensity = " --min 1 --max 255 --square 1";

// A `lines` x `columns` input named `name`.raw with its descriptor.
void WriteInput(const fs::path& dir, const std::string& name, int lines, int columns)
{
    std::string bytes(static_cast<size_t>(lines) * static_cast<size_t>(columns), '\0');
    std::mt19937 random(static_cast<unsigned>(lines));
    for (char& b : bytes)
        b = static_cast<char>(random() % 3 == 0 ? 200 : 10);
    WriteAll(dir / (name + ".raw"), bytes);
    WriteAll(dir / (name + ".txt"), std::to_string(lines) + "\n" + std::to_string(columns) + "\n");
}

// Starts densimap-cli with `args`, its output streams thrown away.
pid_t Start(std::vector<std::string> args) { return SpawnCli(std::move(args)); }

bool HasHiddenFile(const fs::path& dir)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string()[0] == '.')
            return true;
    return false;
}

}  // namespace

TEST_F(Cli, ARunKilledAtAnyInstantLeavesAPairTheNextRunSettles)
{
    // Two inputs of different sizes, written in turn to one output: after a
    // kill, what the next run settles must be one whole pair, the former or
    // the new, and no hidden file.
    WriteInput(dir_, "a", 3000, 2500);
    WriteInput(dir_, "b", 2600, 2700);
    std::map<std::string, std::pair<std::string, std::string>> pairs;  // input -> the pair it gives
    for (const char* input : {"b", "a"}) {
        const Outcome r = Exec("density " + std::string(input) + ".raw result.raw" + kDensity);
        ASSERT_EQ(r.status, 0) << r.err;
        pairs[input] = {ReadAll(dir_ / "result.raw"), ReadAll(dir_ / "result.txt")};
    }
    ASSERT_NE(pairs["a"], pairs["b"]);
    const std::vector<std::string> settled = {"a.raw", "a.txt", "b.raw", "b.txt", "result.raw", "result.txt"};

    // A run takes some time to reach its commit: the kills spread over it.
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(Exec(std::string("density a.raw result.raw") + kDensity).status, 0);
    const auto run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);

    const auto state = [&] {
        return std::pair<std::string, std::string>{
            fs::exists(dir_ / "result.raw") ? ReadAll(dir_ / "result.raw") : "(no raw file)",
            ReadAll(dir_ / "result.txt")};
    };
    std::vector<std::string> withoutRaw = settled;
    withoutRaw.erase(std::find(withoutRaw.begin(), withoutRaw.end(), "result.raw"));
    int landed = 0;  // kills that left hidden files
    constexpr int kRuns = 40;
    for (int k = 0; k < kRuns; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        const std::string input = k % 2 ? "a" : "b";
        if (k % 4 >= 2)  // half of the runs make a new raw file beside a former descriptor
            fs::remove(dir_ / "result.raw");
        const std::pair<std::string, std::string> before = state();
        const pid_t pid = Start({"density", (dir_ / (input + ".raw")).string(), (dir_ / "result.raw").string(), "--min",
                                 "1", "--max", "255", "--square", "1"});
        ASSERT_GT(pid, 0);
        bool ended = false;  // by itself, and reaped
        if (k % 2 == 0) {
            std::this_thread::sleep_for(run * (k + 1) / kRuns);
        } else {
            // The commit takes a small part of a run: these kills wait for
            // its first hidden file, then let it go on for a while growing
            // from 20 microseconds to a few milliseconds.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!HasHiddenFile(dir_) && !(ended = waitpid(pid, nullptr, WNOHANG) == pid) &&
                   std::chrono::steady_clock::now() < giveUp) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(20 * std::pow(1.3, k / 2))));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        landed += HasHiddenFile(dir_);
        // What the next run does first, here on its own, shows the pair it settles.
        AtomicFile::RecoverPair((dir_ / "result.raw").string(), (dir_ / "result.txt").string());
        const std::pair<std::string, std::string> now = state();
        ASSERT_TRUE(now == before || now == pairs[input])
            << "a raw file of " << now.first.size() << " bytes beside " << now.second;
        ASSERT_EQ(Files(), fs::exists(dir_ / "result.raw") ? settled : withoutRaw);
    }
    // Then a normal run.
    const Outcome r = Exec("density b.raw result.raw" + std::string(kDensity));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Files(), settled);
    EXPECT_EQ(ReadAll(dir_ / "result.raw"), pairs["b"].first);
    EXPECT_EQ(ReadAll(dir_ / "result.txt"), pairs["b"].second);
    RecordProperty("kills that left hidden files", landed);
}

TEST_F(Cli, ADescriptorPlantedAsALinkIsRefused)
{
    WriteExample("scan");
    fs::create_directories(dir_ / "home");
    WriteAll(dir_ / "home" / ".bashrc", "alias ls='ls -F'\n");
    fs::create_symlink(dir_ / "home" / ".bashrc", dir_ / "result.txt");
    const Outcome r = Exec(std::string("density scan.raw result.raw") + kDensity);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("result.txt is a symbolic link to " + (dir_ / "home" / ".bashrc").string()), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("remove the link or save under another name"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir_ / "home" / ".bashrc"), "alias ls='ls -F'\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"home", "result.txt", "scan.raw", "scan.txt"}));

    // A pair linked elsewhere on purpose is written through.
    fs::remove(dir_ / "result.txt");
    fs::create_directories(dir_ / "data");
    fs::create_symlink("data/x.raw", dir_ / "result.raw");
    fs::create_symlink("data/x.txt", dir_ / "result.txt");
    const Outcome linked = Exec(std::string("density scan.raw result.raw") + kDensity);
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(ReadAll(dir_ / "data" / "x.txt"), "5\n5\n1\n0\n255\n");
    EXPECT_EQ(ReadAll(dir_ / "data" / "x.raw").size(), 25u);
}

// densimap-cli density under an address-space limit (ulimit -v), stepped from
// a limit at which the program barely starts to one that leaves it plenty: a
// GeoTIFF or PNG output is either complete or refused with a word on memory and
// no file left, never a crash, a hang or a partial file. GDAL aborts on some
// failed allocations and waits for ever on worker threads it could not start,
// so these limits find what the writer plans around. Then the plan alone, in
// a child process under a limit, and the sampled size of a GeoTIFF.

#include "tests/cli/CliTestSupport.h"

#include <gdal_priv.h>
#include <sys/resource.h>

#include <optional>

#include "raster/GdalWriteResources.h"
#include "tests/Sanitizers.h"

namespace {

constexpr int kLines = 300, kColumns = 420;
// One thread for the density itself, so that the limits find the writer's
// needs (and GDAL's threads) rather than the engine's.
const char* const kOptions = "--min 60 --max 180 --square 2 --quiet --threads 1";

// Runs what follows it under an address-space limit of `kilobytes`.
std::string UnderLimit(int64_t kilobytes)
{
    return "/bin/sh -c 'ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"'";
}

// The samples of the only band of the image at `path`; none when GDAL cannot read it all.
std::optional<std::string> Pixels(const fs::path& path)
{
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds || ds->GetRasterCount() != 1 || ds->GetRasterXSize() != kColumns || ds->GetRasterYSize() != kLines)
        return std::nullopt;
    std::string samples(size_t{kLines} * kColumns, '\0');
    if (ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, kColumns, kLines, samples.data(), kColumns, kLines, GDT_Byte, 0,
                                       0, nullptr) != CE_None)
        return std::nullopt;
    return samples;
}

struct OutputCase {
    const char* File;
    const char* Kind;  // the test's name
    const char* Extra;
};

class CliMemoryLimit : public Cli, public ::testing::WithParamInterface<OutputCase> {
protected:
    void SetUp() override
    {
        if (DENSIMAP_ADDRESS_SANITIZER || DENSIMAP_THREAD_SANITIZER)
            GTEST_SKIP() << "a sanitizer reserves more address space than any limit tried here";
        Cli::SetUp();
        std::mt19937 random(7);
        std::string samples(size_t{kLines} * kColumns, '\0');
        for (char& s : samples)
            s = static_cast<char>(random() % 256);
        WriteAll(dir_ / "in.raw", samples);
        WriteAll(dir_ / "in.txt", std::to_string(kLines) + "\n" + std::to_string(kColumns) + "\n");
    }

    // The lowest limit in steps of `step` KB from `from` at which `args` succeed.
    std::optional<int64_t> LowestPassing(const std::string& args, int64_t from, int64_t step)
    {
        for (int64_t limit = from; limit < from + 64 * step; limit += step)
            if (Exec(args, "", UnderLimit(limit)).status == 0)
                return limit;
        return std::nullopt;
    }
};

TEST_P(CliMemoryLimit, AWriteShortOfMemoryIsRefusedWithoutAFile)
{
    const OutputCase& c = GetParam();
    const std::string args = std::string("density in.raw ") + c.File + " " + kOptions + c.Extra;
    const Outcome unlimited = Exec(args);
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    const std::optional<std::string> expected = Pixels(dir_ / c.File);
    ASSERT_TRUE(expected);
    fs::remove(dir_ / c.File);
    const std::vector<std::string> inputs = Files();

    // Where the program barely starts, in 64 MB steps, then in 4 MB steps from
    // the last limit it could not start under.
    const std::optional<int64_t> coarse = LowestPassing("--version", 64 << 10, 64 << 10);
    ASSERT_TRUE(coarse);
    const std::optional<int64_t> start = LowestPassing("--version", *coarse - (64 << 10), 4 << 10);
    ASSERT_TRUE(start);

    std::optional<int64_t> firstWritten;
    // Up to where the write has more than it needs, and well beyond: each step
    // of 3 MB (less than a thread's stack) gives the writer a little more.
    for (int64_t limit = *start; limit < *start + (1536 << 10); limit += firstWritten ? 48 << 10 : 3 << 10) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        const Outcome r = Exec(args, "", UnderLimit(limit));
        if (r.status == 0) {
            firstWritten = firstWritten.value_or(limit);
            EXPECT_EQ(Pixels(dir_ / c.File), expected) << "the file is not complete";
            fs::remove(dir_ / c.File);
        } else {
            ASSERT_EQ(r.status, 1) << "neither written nor refused (124: a hang, above 128: a signal): " << r.err;
            EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
        }
        ASSERT_EQ(Files(), inputs) << "a file was left behind";
    }
    ASSERT_TRUE(firstWritten) << "not written even with 1.5 GB more than the program needs to start";
}

const OutputCase kOutputs[] = {
    {"out.tif", "GeoTIFF", ""},
    {"out.png", "PNG", ""},
    {"palette.tif", "GeoTIFF", " --palette 2"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, CliMemoryLimit, ::testing::ValuesIn(kOutputs),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                             std::string name = info.param.File;
                             return name.substr(0, name.find('.')) + "_" + info.param.Kind;
                         });

// The plan itself, in a child process under a limit of `extra` bytes beyond
// what the process holds: its exit status is 99 for a refusal that names
// more than the limit leaves, else the workers planned, once the file's room
// and the working memory were taken and that many threads did start beside
// them (200 when they did not).
int PlanUnderLimit(int64_t extra, const GdalWriteNeeds& needs)
{
    const pid_t child = fork();
    if (child == 0) {
        const int64_t used = int64_t{4096} * [] {
            std::ifstream statm("/proc/self/statm");
            int64_t pages = 0;
            statm >> pages;
            return pages;
        }();
        const rlimit limit{static_cast<rlim_t>(used + extra), static_cast<rlim_t>(used + extra)};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(201);
        GdalWritePlan plan;
        if (!PlanGdalWrite(needs, plan))
            _exit(plan.Limited && plan.Need > plan.Left ? 99 : 202);
        if (!plan.Limited || plan.OutputCapacity > needs.WorstOutput || plan.Threads < 1)
            _exit(203);
        void* room = std::malloc(static_cast<size_t>(plan.OutputCapacity));
        void* working = std::malloc(static_cast<size_t>(needs.Cache + needs.Swath + needs.Buffers));
        if (!room || !working)
            _exit(204);
        int64_t cost = 0;
        _exit(plan.Threads == 1 || ThreadsThatStart(plan.Threads, cost) == plan.Threads ? plan.Threads : 200);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct PlanCase {
    int64_t ExtraMegabytes;
    int AtLeast, AtMost;  // exit status of PlanUnderLimit
};

class GdalWritePlanning : public ::testing::TestWithParam<PlanCase> {};

TEST_P(GdalWritePlanning, TheThreadsPlannedStartBesideTheFilesRoom)
{
    if (DENSIMAP_ADDRESS_SANITIZER || DENSIMAP_THREAD_SANITIZER)
        GTEST_SKIP() << "a sanitizer reserves more address space than any limit tried here";
    GdalWriteNeeds needs;
    needs.WorstOutput = int64_t{512} << 20;
    needs.LikelyOutput = int64_t{64} << 20;
    needs.Cache = needs.Swath = needs.Buffers = needs.PerThread = int64_t{1} << 20;
    needs.WantedThreads = 8;
    const PlanCase& c = GetParam();
    const int status = PlanUnderLimit(c.ExtraMegabytes << 20, needs);
    EXPECT_GE(status, c.AtLeast);
    EXPECT_LE(status, c.AtMost);
}

// Too little room for the file's likely size; room for it but for no thread
// of its own (a stack and an arena); room for some; room for all.
const PlanCase kPlanCases[] = {
    {30, 99, 99},
    {120, 1, 1},
    {400, 2, 8},
    {2000, 8, 8},
};

INSTANTIATE_TEST_SUITE_P(Limits, GdalWritePlanning, ::testing::ValuesIn(kPlanCases));

TEST(GdalWritePlanningWithoutLimit, LeavesEverythingAsItIs)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY)
        GTEST_SKIP() << "this test runs under an address-space limit";
    GdalWriteNeeds needs;
    needs.WorstOutput = int64_t{1} << 40;  // far more than any machine has
    needs.WantedThreads = 8;
    GdalWritePlan plan;
    EXPECT_TRUE(PlanGdalWrite(needs, plan));
    EXPECT_FALSE(plan.Limited);
    EXPECT_EQ(plan.Threads, 8);
    EXPECT_FALSE(AddressSpaceLeft());
}

TEST(LikelyDeflatedSize, FollowsHowWellTheImageCompresses)
{
    constexpr int lines = 4000, columns = 3900;
    std::string flat(size_t{lines} * columns, '\x40'), noise = flat;
    std::mt19937 random(3);
    for (char& s : noise)
        s = static_cast<char>(random() % 256);
    const auto sizeOf = [](const std::string& s) {
        return LikelyDeflatedSize(reinterpret_cast<const uint8_t*>(s.data()), lines, columns);
    };
    // 16 x 16 tiles of 256 x 256 are stored; noise does not shrink.
    const int64_t stored = 16 * 16 * 256 * 256;
    EXPECT_GE(sizeOf(noise), stored);
    EXPECT_LE(sizeOf(noise), GeoTiffWriteNeeds(nullptr, lines, columns).WorstOutput * 3 / 2);
    EXPECT_LT(sizeOf(flat), stored / 8);
    EXPECT_EQ(LikelyDeflatedSize(nullptr, lines, columns), 0);
}

}  // namespace

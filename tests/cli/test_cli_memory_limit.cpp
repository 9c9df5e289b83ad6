// densimap-cli density under an address-space limit (ulimit -v), stepped from
// a limit at which the program barely starts to one that leaves it plenty: a
// GeoTIFF or PNG output is either complete or refused with a word on memory and
// no file left, never a crash, a hang or a partial file. GDAL aborts on some
// failed allocations and waits for ever on worker threads it could not start,
// so these limits find what the writer plans around.

#include "tests/cli/CliTestSupport.h"

#include <gdal_priv.h>

#include <optional>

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
    const char* Kind;  // as the refusal names it
    const char* Extra;
};

class CliMemoryLimit : public Cli, public ::testing::WithParamInterface<OutputCase> {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a sanitizer reserves more address space than any limit tried here";
#endif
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

    bool refusedTheWrite = false;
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
            refusedTheWrite |= r.err.find("not enough memory to write it as " + std::string(c.Kind)) != std::string::npos;
        }
        ASSERT_EQ(Files(), inputs) << "a file was left behind";
    }
    EXPECT_TRUE(refusedTheWrite) << "no limit fell between a computed result and a written file";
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

}  // namespace

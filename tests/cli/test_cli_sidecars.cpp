// The batch tool on inputs with hostile files beside them, in every format it
// reads through GDAL, and on a mosaic whose source is swapped while it runs:
// nothing beside the input is opened, no port is contacted, no pipe holds it,
// and the result is the density of the file's own pixels.

#include "tests/cli/CliTestSupport.h"

#include <stdio.h>

#include <atomic>
#include <thread>

#include "tests/raster/HostileTestUtil.h"

namespace {

constexpr int kColumns = 24, kLines = 16;
const char* const kOptions = " --min 60 --max 180 --square 2";

std::vector<uint8_t> Pattern() { return ::Pattern(kColumns, kLines); }

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

class CliSidecars : public Cli, public ::testing::WithParamInterface<InputFormat> {};

TEST_P(CliSidecars, InfoAndDensityReachNothingBesideTheInput)
{
    const InputFormat& format = GetParam();
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    // The input and what lies beside it have a folder of their own, which
    // nothing but the tool reads meanwhile.
    const fs::path in = dir_ / "in";
    fs::create_directory(in);
    const std::string name = std::string("x.") + format.Extension;
    const std::string input = (in / name).string(), secret = (in / "secret.tif").string();
    ASSERT_TRUE(WriteInput(input, format, kColumns, kLines, Pattern()));
    ASSERT_TRUE(WriteInput(secret, InputFormats().front(), 16, 4, std::vector<uint8_t>(64, 99)));
    for (const auto& entry : fs::directory_iterator(in))
        if (entry.path().filename() != name && entry.path().filename() != "secret.tif")
            fs::remove(entry.path());
    // The reference: the same pixels, as GDAL reads them, through the raw reader.
    WriteAll(dir_ / "ref.raw", Text(GdalPixels(input)));
    ASSERT_EQ(Exec("density ref.raw ref-out.raw --size 16x24" + std::string(kOptions)).status, 0);

    std::vector<std::string> pipes;
    PlantSidecars(in.string(), name, secret, listener, pipes);
    OpenWatch folder(in.string());
    const PipeWatchdog watchdog(pipes, 20);

    const Outcome info = Exec("info in/" + name);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Lines: 16\nColumns: 24\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Geotransform: none\n"), std::string::npos) << "a world file was read: " << info.out;
    EXPECT_EQ(info.err, "");
    const Outcome density = Exec("density in/" + name + " out.raw" + kOptions);
    EXPECT_EQ(density.status, 0) << density.err;
    EXPECT_EQ(density.err, "");
    EXPECT_EQ(ReadAll(dir_ / "out.raw"), ReadAll(dir_ / "ref-out.raw"));

    std::set<std::string> touched = folder.Names();
    touched.erase(name);
    EXPECT_TRUE(touched.empty()) << "opened beside the input: " << *touched.begin();
    EXPECT_FALSE(listener.Contacted());
    EXPECT_FALSE(watchdog.Hung()) << "the tool blocked on a pipe beside its input";
}

INSTANTIATE_TEST_SUITE_P(EveryInputFormat, CliSidecars, ::testing::ValuesIn(InputFormats()), DriverName);

TEST_F(Cli, AMosaicSourceSwappedWhileTheToolRunsIsNeverAnotherFile)
{
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string tile = (dir_ / "tile.tif").string(), decoy = (dir_ / "decoy.tif").string();
    ASSERT_TRUE(WriteInput(tile, InputFormats().front(), 16, 4, std::vector<uint8_t>(64, 3)));
    ASSERT_TRUE(
        WriteInput((dir_ / "secret.tif").string(), InputFormats().front(), 16, 4, std::vector<uint8_t>(64, 99)));
    WriteAll(decoy, DatasetXml((dir_ / "secret.tif").string()));
    WriteAll(dir_ / "decoy-url.vrt", DatasetXml("/vsicurl/" + listener.Url("/tile.tif")));
    WriteAll(dir_ / "tiles.vrt", DatasetXml("tile.tif"));
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // The decoys take turns: one reads another file, one a URL.
        for (uint64_t k = 0; !stop.load(); ++k) {
            const std::string other = k % 2 ? decoy : (dir_ / "decoy-url.vrt").string();
            ::renameat2(AT_FDCWD, tile.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        }
    });
    int done = 0;
    for (int run = 0; run < 40; ++run) {
        const Outcome o = Exec("histogram tiles.vrt --allow-vrt");
        if (o.status != 0) {
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_NE(o.err.find("the mosaic's source"), std::string::npos) << o.err;
            continue;
        }
        ++done;
        // 64 cells of 3 and none of anything else.
        std::string expected;
        for (int v = 0; v < 256; ++v)
            expected += (v == 3 ? "64" : "0") + std::string("\n");
        EXPECT_EQ(o.out, expected) << "run " << run;
    }
    stop.store(true);
    swapper.join();
    EXPECT_GT(done, 0);
    EXPECT_FALSE(listener.Contacted());
}

}  // namespace

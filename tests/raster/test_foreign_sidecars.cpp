// Hostile files beside an input and under a mosaic: what GDAL looks for beside
// an image (overviews, masks, world and aux files) planted as dataset XMLs
// that read other files and URLs, named pipes and links, for every format an
// input may be in; a mosaic's source swapped while it is checked and read; and
// files that only look like what they are not.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "raster/ForeignRaster.h"
#include "raster/OpenRaster.h"
#include "tests/raster/ForeignTestUtil.h"
#include "tests/raster/HostileTestUtil.h"

namespace {

// Plants decoy files around small images, reads the images through the header, whole-raster,
// line-range and general openers, and compares the pixels with known bytes. Witnesses set up
// before the reads report any open of a decoy, any contact with a local listener and any hang on a
// pipe, so they are queried after the last read. One test exchanges a mosaic's source from a
// second thread while it is being read, and another lowers the process's limit on open files,
// which it must put back before it can fail. The expected pixels are taken before anything is
// planted.
constexpr int kColumns = 24, kLines = 16;

// The leading :: is required: inside this namespace the name finds this function first, which
// takes no arguments and hides the global helper.
std::vector<uint8_t> Pattern() { return ::Pattern(kColumns, kLines); }

// Removes what GDAL wrote beside `path` while making it.
void KeepOnly(const TempDir& dir, const std::vector<std::string>& names)
{
    for (const std::string& entry : dir.Entries())
        if (std::find(names.begin(), names.end(), entry) == names.end())
            std::filesystem::remove(dir.File(entry));
}

class Sidecars : public ::testing::TestWithParam<InputFormat> {};

// Runs once per input format. The same input goes through four entry points in turn, and the
// witnesses are judged at the end, so a failure there may come from any of them.
TEST_P(Sidecars, NothingBesideTheInputIsOpenedProbedOrContacted)
{
    const InputFormat& format = GetParam();
    TempDir dir;
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string name = std::string("x.") + format.Extension;
    const std::string input = dir.File(name), secret = dir.File("secret.tif");
    ASSERT_TRUE(WriteInput(input, format, kColumns, kLines, Pattern()));
    // The secret holds 64 samples of 99, one for each pixel of 16 x 4, so its content would stand
    // out if a planted file led a reader to it.
    ASSERT_TRUE(WriteInput(secret, InputFormats().front(), 16, 4, std::vector<uint8_t>(64, 99)));
    KeepOnly(dir, {name, "secret.tif"});
    // What the file holds, read by GDAL before anything lies beside it.
    const std::vector<uint8_t> expected = GdalPixels(input);
    // A lossy format may change values but not their number: 24 x 16 gives 384 samples. The values
    // themselves are compared with the pattern just for lossless formats.
    ASSERT_EQ(expected.size(), Pattern().size());
    if (format.Lossless) {
        ASSERT_EQ(expected, Pattern());
    }

    std::vector<std::string> pipes;
    PlantSidecars(dir.Path().string(), name, secret, listener, pipes);
    // The watch starts after the planting, so that the test's own writes are not counted as opens.
    OpenWatch folder(dir.Path().string());
    // Opening a named pipe for reading blocks until a writer appears, so a reader that probes one
    // would stall the test without this watchdog.
    const PipeWatchdog watchdog(pipes, 20);

    ForeignHeader header;
    std::string why;
    ASSERT_TRUE(ReadForeignHeader(input, header, &why)) << why;
    EXPECT_EQ(header.Lines, kLines);
    EXPECT_EQ(header.Columns, kColumns);
    EXPECT_FALSE(header.Transform) << "a world file was read";

    GeoReference place;
    const Raster whole = ReadForeignRaster(input, 0, place, &why);
    ASSERT_TRUE(whole) << why;
    EXPECT_EQ(RasterBytes(whole), expected);

    const std::unique_ptr<ForeignLines> lines = OpenForeignLines(input, &why);
    ASSERT_TRUE(lines) << why;
    std::vector<uint8_t> read(expected.size());
    ASSERT_TRUE(lines->Read(0, 0, 7, read.data(), &why)) << why;
    ASSERT_TRUE(lines->Read(0, 7, kLines - 7, read.data() + 7 * kColumns, &why)) << why;
    EXPECT_EQ(read, expected);

    OpenRequest request;
    request.Path = input;
    const OpenedRaster opened = OpenRaster(request);
    ASSERT_EQ(opened.Status, OpenStatus::Opened) << opened.Reason;
    EXPECT_EQ(RasterBytes(opened.Image), expected);

    std::set<std::string> touched = folder.Names();
    // The input itself has to be opened, so its name is taken out before the set is required to be
    // empty.
    touched.erase(name);
    // Dereferencing begin() is valid here because the message is built when the check fails, and
    // then the set holds at least one name.
    EXPECT_TRUE(touched.empty()) << "opened beside the input: " << *touched.begin();
    EXPECT_FALSE(listener.Contacted());
    EXPECT_FALSE(watchdog.Hung()) << "a read blocked on a pipe beside the input";
}

INSTANTIATE_TEST_SUITE_P(EveryInputFormat, Sidecars, ::testing::ValuesIn(InputFormats()), DriverName);

// A PNG's text chunk after its header: keyword, a zero byte, the text.
Bytes WithTextChunk(const Bytes& png, const std::string& text)
{
    // The body starts with the four-letter chunk type because the checksum covers type and data.
    // The zero byte is added as a one-character string, since a \0 inside the literal would end it
    // there.
    const std::string body = "tEXtComment" + std::string(1, '\0') + text;
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : body) {
        // The cast keeps a negative char from being sign-extended into the upper 24 bits of the
        // checksum.
        crc ^= static_cast<uint8_t>(c);
        // Each step shifts out one bit. When that bit is 1, 0u - 1u is a mask of all ones and the
        // polynomial is applied; when it is 0, the mask is 0 and the shift stands alone.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    Bytes chunk;
    // PNG stores integers with the high byte first: 18 becomes 0, 0, 0, 18.
    const auto put = [&chunk](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<uint8_t>(v >> shift));
    };
    // The length counts the data without the 4 type bytes. A text of 10 characters gives a body of
    // 4 + 7 + 1 + 10 = 22 and a length of 18.
    put(static_cast<uint32_t>(body.size() - 4));
    chunk.insert(chunk.end(), body.begin(), body.end());
    put(crc);
    // IHDR must stay the first chunk, so the new one goes in after it: 8 signature bytes, then 4
    // of length, 4 of type, 13 of data and 4 of checksum make 33. The input must be at least that
    // long.
    Bytes out(png.begin(), png.begin() + 33);  // the signature and IHDR
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

TEST(LookAlikes, AnImageIsTakenForWhatItsFormatSays)
{
    TempDir dir;
    // A PNG whose comment, in its first kilobyte, speaks of a dataset XML.
    const std::string plain = dir.File("plain.png"), commented = dir.File("commented.png");
    ASSERT_TRUE(WriteInput(plain, {"PNG", "png", true}, kColumns, kLines, Pattern()));
    WriteFile(commented, WithTextChunk(ReadFile(plain), "made from <VRTDataset rasterXSize=\"24\"> by a tiling tool"));
    ASSERT_EQ(GdalPixels(commented), Pattern());

    // An ERDAS image with overviews of its own in NAME.ovr beside it.
    const std::string erdas = dir.File("with-overviews.img");
    ASSERT_TRUE(WriteInput(erdas, {"HFA", "img", true}, kColumns, kLines, Pattern()));
    {
        // Opened read-only, the image cannot take the overviews itself, so GDAL writes them to the
        // .ovr file. Leaving the block closes the dataset before the file is looked for.
        GDALDatasetUniquePtr ds(GDALDataset::Open(erdas.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(ds);
        // One level of factor 2, which makes a 12 x 8 overview. The band count of 0 in the call
        // below stands for all bands.
        const int levels[] = {2};
        ASSERT_EQ(ds->BuildOverviews("NEAREST", 1, levels, 0, nullptr, nullptr, nullptr), CE_None);
    }
    ASSERT_TRUE(std::filesystem::exists(erdas + ".ovr"));

    for (const std::string& path : {commented, erdas})
        for (const bool mosaics : {false, true}) {
            SCOPED_TRACE(path + (mosaics ? " with mosaics allowed" : ""));
            OpenWatch ovr(erdas + ".ovr");
            GeoReference place;
            std::string why;
            const Raster r = ReadForeignRaster(path, 0, place, &why, mosaics);
            ASSERT_TRUE(r) << why;
            EXPECT_EQ(RasterBytes(r), Pattern());
            EXPECT_FALSE(ovr.Touched());
        }
}

// Exchanges two files' names over and over until stopped.
class Swapper {
public:
    // The thread starts in the body, when the names, the flag and the counter it uses are already
    // initialised.
    Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b))
    {
        // RENAME_EXCHANGE swaps both names in one atomic step, so a reader finds one file or the
        // other under a name and no gap between them. Failed exchanges are not counted.
        thread_ = std::thread([this] {
            while (!stop_.load())
                if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0)
                    swaps_.fetch_add(1);
        });
    }
    ~Swapper()
    {
        // The flag must be set before the join, or the loop would not end. After an odd number of
        // exchanges the two names stay swapped.
        stop_.store(true);
        thread_.join();
    }
    // The thread holds a pointer to this object, so the object must stay where it is; deleting the
    // copies also rules out moves.
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
    uint64_t Swaps() const { return swaps_.load(); }

private:
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> swaps_{0};
    std::thread thread_;
};

// Each read may end in two ways: a refusal, or the tile's own pixels. Any other pixels, an open of
// the secret or a request to the listener fails the test.
TEST(MosaicSwap, ASourceSwappedWhileCheckedOrReadNeverGivesAnotherFilesPixelsOrReachesOut)
{
    TempDir dir;
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string tile = dir.File("tile.tif"), decoy = dir.File("decoy.tif"), secret = dir.File("secret.tif");
    ASSERT_TRUE(WriteInput(tile, InputFormats().front(), 16, 4, std::vector<uint8_t>(64, 3)));
    ASSERT_TRUE(WriteInput(secret, InputFormats().front(), 16, 4, std::vector<uint8_t>(64, 99)));
    // The decoy is a nested dataset XML that reads the secret and a URL.
    WriteFile(decoy,
              "<VRTDataset rasterXSize=\"16\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
              "<SimpleSource><SourceFilename>" +
                  secret +
                  "</SourceFilename><SourceBand>1</SourceBand></SimpleSource><SimpleSource>"
                  "<SourceFilename>/vsicurl/" +
                  listener.Url("/tile.tif") +
                  "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>\n");
    const std::string mosaic = dir.File("tiles.vrt");
    WriteFile(mosaic, DatasetXml(tile));
    OpenWatch watch(secret);

    int read = 0, refused = 0;
    {
        // The block ends the swapping before the final checks, which do not depend on which file
        // holds which name.
        const Swapper swapper(tile, decoy);
        // Even runs read the whole raster at once; odd runs open first and read later, which
        // leaves time for exchanges in between.
        for (int run = 0; run < 300; ++run) {
            GeoReference place;
            std::string why;
            if (run % 2 == 0) {
                const Raster r = ReadForeignRaster(mosaic, 0, place, &why, true);
                if (!r) {
                    ++refused;
                    continue;
                }
                ++read;
                ASSERT_EQ(RasterBytes(r), Bytes(64, 3)) << "run " << run;
                continue;
            }
            const std::unique_ptr<ForeignLines> lines = OpenForeignLines(mosaic, &why, true);
            if (!lines) {
                ++refused;
                continue;
            }
            std::vector<uint8_t> pixels(64);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // swaps between the check and the read
            // Once the open has succeeded, the read must succeed too and give the tile's 3s, even
            // if the name now leads to the decoy.
            ASSERT_TRUE(lines->Read(0, 0, 4, pixels.data(), &why)) << why;
            ++read;
            ASSERT_EQ(pixels, std::vector<uint8_t>(64, 3)) << "run " << run;
        }
        // More than one exchange per run on average shows that the race really took place.
        EXPECT_GT(swapper.Swaps(), 300u);
    }
    // Both outcomes must occur, otherwise the runs met just one of the two files.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
    EXPECT_FALSE(watch.Touched());
    EXPECT_FALSE(listener.Contacted());
}

}  // namespace

namespace {

TEST(MosaicSources, MoreSourcesThanTheSoftLimitOnOpenFilesAreHeldOpen)
{
    TempDir dir;
    const int tiles = 300;
    std::string sources;
    for (int t = 0; t < tiles; ++t) {
        const std::string name = "t" + std::to_string(t) + ".tif";
        // The value t % 200 fits a byte and tells neighbouring tiles apart: tile 250 holds 50.
        ASSERT_TRUE(WriteInput(dir.File(name), InputFormats().front(), 4, 4, std::vector<uint8_t>(16, t % 200)));
        const std::string at = "xOff=\"" + std::to_string(4 * t) + "\" yOff=\"0\" xSize=\"4\" ySize=\"4\"";
        sources += "<SimpleSource><SourceFilename relativeToVRT=\"1\">" + name +
                   "</SourceFilename><SourceBand>1</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"4\" "
                   "ySize=\"4\"/><DstRect " +
                   at + "/></SimpleSource>";
    }
    WriteFile(dir.File("m.vrt"), "<VRTDataset rasterXSize=\"" + std::to_string(4 * tiles) +
                                     "\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" band=\"1\">" + sources +
                                     "</VRTRasterBand></VRTDataset>");
    // The limit belongs to the whole process, so the old values are kept for restoring.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < static_cast<rlim_t>(tiles) + 100)
        GTEST_SKIP() << "the hard limit on open files is " << saved.rlim_max;
    // Just the soft limit drops. An unprivileged process can raise it again up to the hard limit,
    // but could not undo a lowered hard limit.
    rlimit low = saved;
    low.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    GeoReference place;
    std::string why;
    const Raster r = ReadForeignRaster(dir.File("m.vrt"), 0, place, &why, true);
    // The limit is sampled and then restored before the first assertion on the result, because a
    // failing ASSERT returns at once and would leave later tests with 100 files.
    rlimit after{};
    ::getrlimit(RLIMIT_NOFILE, &after);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(r) << why;
    // Samples the last line and second column of each tile: for tile 250 that is column 1001,
    // which must hold 50.
    for (int t = 0; t < tiles; ++t)
        ASSERT_EQ(r[3][4 * t + 1], t % 200) << t;
    // A soft limit above 100 after the call shows that the reader raised it itself.
    EXPECT_GT(after.rlim_cur, low.rlim_cur);
}

}  // namespace

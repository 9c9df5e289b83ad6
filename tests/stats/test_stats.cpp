// Gray-value counts, gray tones, the histogram plot and the histogram file.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "stats/GrayCounts.h"
#include "stats/HistogramFile.h"
#include "stats/HistogramPlot.h"
#include "tests/raster/FileTestUtil.h"

namespace {

// Samples from 0 to values - 1, so 101 gives 0 to 100; `values` must be positive because it is the
// divisor. The same seed gives the same raster.
Raster RandomRaster(int32_t columns, int32_t lines, uint32_t seed, int values = 256)
{
    Raster r = AllocateRaster(columns, lines);
    std::mt19937 rng(seed);
    for (int64_t k = 0; k < r.Size(); ++k)
        r.Data()[k] = static_cast<uint8_t>(rng() % static_cast<uint32_t>(values));
    return r;
}

// The plain loop over lines and columns.
GrayCounts NaiveCounts(const Raster& r)
{
    // The braces set all counters to zero. This slow count is the reference that CountGrayValues
    // is held against.
    GrayCounts c{};
    for (int32_t i = 0; i < r.Lines(); ++i)
        for (int32_t j = 0; j < r.Columns(); ++j)
            ++c[r[i][j]];
    return c;
}

// The rows of column x that the plot paints, as [top, bottom] (bottom < top: none).
struct Column {
    // The default {0, -1} used below is such an empty range.
    int32_t top, bottom;
};

// Every pixel the strokes paint, on a canvas of 256 x height.
std::vector<std::vector<bool>> Painted(const HistogramPlot& plot, int32_t height)
{
    // Clips at the canvas edges, so strokes may reach outside, and a caller can cut off lower rows
    // by passing a smaller height.
    std::vector<std::vector<bool>> px(static_cast<size_t>(height), std::vector<bool>(256, false));
    for (const Stroke& s : plot.Strokes) {
        const PixelRect r = PaintedPixels(s);
        for (int32_t y = r.Top; y < r.Top + r.Height; ++y)
            for (int32_t x = r.Left; x < r.Left + r.Width; ++x)
                if (y >= 0 && y < height && x >= 0 && x < 256)
                    px[static_cast<size_t>(y)][static_cast<size_t>(x)] = true;
    }
    return px;
}

// The painted rows of the value lines alone (above the baseline).
std::vector<Column> LineColumns(const HistogramPlot& plot)
{
    // With the baseline as height, rows 0 to 243 of a 249-row plot remain, and the axis in row 244
    // and the ticks under it are cut off.
    const auto px = Painted(plot, plot.Baseline);
    std::vector<Column> columns(256, Column{0, -1});
    for (int32_t x = 0; x < 256; ++x)
        for (int32_t y = 0; y < plot.Baseline; ++y)
            if (px[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
                // While the range is still empty, the first painted row becomes the top; each
                // painted row moves the bottom down. A gap inside a line would not show, since
                // only the two ends are kept.
                if (columns[static_cast<size_t>(x)].bottom < columns[static_cast<size_t>(x)].top)
                    columns[static_cast<size_t>(x)].top = y;
                columns[static_cast<size_t>(x)].bottom = y;
            }
    return columns;
}

}  // namespace

TEST(GrayCounts, MatchTheLineByLineCountForAnyShapeAndThreadCount)
{
    // Rasters with no lines or no columns come first. The others have an odd number of samples, so
    // none divides evenly into 8-byte words or between two threads.
    const struct {
        int32_t columns, lines;
    } shapes[] = {{0, 0}, {0, 7}, {7, 0}, {1, 1}, {7, 3}, {13, 11}, {1, 9}, {3001, 3001}, {4099, 2049}};
    for (const auto& shape : shapes) {
        // The column count serves as the seed, which makes a failing shape repeatable.
        const Raster r = RandomRaster(shape.columns, shape.lines, static_cast<uint32_t>(shape.columns));
        const GrayCounts expected = NaiveCounts(r);
        for (int threads : {0, 1, 2, 3, 16})
            EXPECT_EQ(CountGrayValues(r, threads), expected)
                << shape.columns << " x " << shape.lines << ", " << threads << " threads";
    }
    EXPECT_EQ(CountGrayValues(Raster()), GrayCounts{});
}

TEST(GrayCounts, LongRunsOfOneValue)
{
    // Runs of equal samples are where the counter sets matter; every value
    // and every phase of a run against the 8-byte words must still count.
    Raster r = AllocateRaster(1000, 50);
    // Runs of 37 samples of 255 start every 111 samples. As 111 % 8 is 7, their start moves
    // through all eight positions in a word. The samples between them take k / 1001, from 0 up to
    // 49.
    for (int64_t k = 0; k < r.Size(); ++k)
        r.Data()[k] = static_cast<uint8_t>((k / 37) % 3 == 0 ? 255 : k / 1001);
    EXPECT_EQ(CountGrayValues(r, 1), NaiveCounts(r));
}

TEST(GrayCounts, MoreThanASigned32BitCounterHolds)
{
    // 2^31 samples of value 0, one more than an int32_t holds. Untouched
    // zero pages are shared, so this costs address space, not memory.
    const Raster r = AllocateRaster(65536, 32768);
    if (!r)
        GTEST_SKIP() << "no 2 GiB of address space here";
    // A signed 32-bit counter would wrap to -2147483648 here; the checks below follow the count
    // through the plot and into the file.
    const GrayCounts c = CountGrayValues(r);
    EXPECT_EQ(c[0], int64_t{1} << 31);
    EXPECT_EQ(GrayToneCount(c), 1);
    const HistogramPlot plot = PlotHistogram(c, 249);
    // One stroke for each gray value, then the axis and 13 ticks.
    ASSERT_EQ(plot.Strokes.size(), 256u + 14u);
    EXPECT_EQ(plot.Strokes[0], (Stroke{0, 244, 0, 0}));

    TempDir dir;
    ASSERT_TRUE(WriteHistogramFile(dir.File("big.xls"), c));
    const Bytes bytes = ReadFile(dir.File("big.xls"));
    // The count has 10 digits, its line end 2 characters, and the thirteenth character is the zero
    // of the next value.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 13), "2147483648\r\n0");
}

TEST(GrayCounts, HistogramOfTheChosenImage)
{
    Document doc;
    doc.OriginalRaster = AllocateRaster(3, 2);
    doc.ResultRaster = AllocateRaster(3, 2);
    doc.LineCount = 2;
    doc.ColumnCount = 3;
    const uint8_t original[] = {0, 0, 9, 9, 9, 200};
    const uint8_t result[] = {0, 0, 0, 50, 100, 50};
    std::copy(std::begin(original), std::end(original), doc.OriginalRaster.Data());
    std::copy(std::begin(result), std::end(result), doc.ResultRaster.Data());

    // 1 the opened image with every value; anything else the density image without 0.
    const GrayCounts ofOriginal = HistogramOf(doc, 1);
    EXPECT_EQ(ofOriginal[0], 2);
    EXPECT_EQ(ofOriginal[9], 3);
    EXPECT_EQ(ofOriginal[200], 1);
    // Only 1 selects the opened image. The density image holds three zeros, yet their counter must
    // read 0.
    for (int32_t choice : {0, 2, 3, -1}) {
        SCOPED_TRACE(choice);
        const GrayCounts ofResult = HistogramOf(doc, choice);
        EXPECT_EQ(ofResult[0], 0);
        EXPECT_EQ(ofResult[50], 2);
        EXPECT_EQ(ofResult[100], 1);
        // Comparing addresses shows that the raster itself is handed out and not a copy.
        EXPECT_EQ(&ChosenRaster(doc, choice), &doc.ResultRaster);
    }
    // The gray-tone count takes 0 as a tone like any other.
    EXPECT_EQ(GrayToneCount(CountGrayValues(ChosenRaster(doc, 1))), 3);
    EXPECT_EQ(GrayToneCount(CountGrayValues(ChosenRaster(doc, 2))), 3);
    // No image yet: no raster to count.
    EXPECT_EQ(HistogramOf(Document{}, 1), GrayCounts{});
}

TEST(GrayCounts, ToneCountsAndTheirMessages)
{
    Raster zero = AllocateRaster(4, 4);
    Raster every = AllocateRaster(16, 16);
    // 16 x 16 samples hold each of the 256 values exactly once.
    for (int v = 0; v < 256; ++v)
        every.Data()[v] = static_cast<uint8_t>(v);
    // Nothing was written to this raster, so the single tone also shows that AllocateRaster hands
    // out equal samples.
    EXPECT_EQ(GrayToneCount(CountGrayValues(zero)), 1);
    EXPECT_EQ(GrayToneCount(CountGrayValues(every)), 256);
    EXPECT_EQ(GrayToneCount(CountGrayValues(Raster())), 0);

    // The blanks at both ends and the plural after 1 are part of the text. Choices 0 and 2 both
    // name the density image.
    const struct {
        int32_t tones, choice;
        const char* text;
    } rows[] = {
        {1, 1, " 1 gray tones in the Original Image "},
        {256, 1, " 256 gray tones in the Original Image "},
        {0, 0, " 0 gray tones in the Density Image "},
        {101, 2, " 101 gray tones in the Density Image "},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GrayToneMessage(row.tones, row.choice), row.text);
}

TEST(HistogramPlot, StrokesPaintFromTheirStartUpToTheirEnd)
{
    // The start pixel is painted and the end pixel is not, in either direction: from column 9 to
    // column 2 paints columns 3 to 9, so the rectangle starts at 3 and is 7 wide.
    const struct {
        Stroke stroke;
        PixelRect painted;
    } rows[] = {
        {{5, 244, 5, 191}, {5, 192, 1, 53}},     // a value line: rows 244 up to 192
        {{0, 244, 255, 244}, {0, 244, 255, 1}},  // the axis: columns 0 to 254
        {{20, 248, 20, 244}, {20, 245, 1, 4}},   // a tick: rows 248 up to 245
        {{7, 10, 7, 14}, {7, 10, 1, 4}},        {{9, 3, 2, 3}, {3, 3, 7, 1}},
        {{5, 244, 5, 244}, {5, 244, 0, 0}},  // a counter of 0 paints nothing
        {{5, 244, 9, 244}, {5, 244, 4, 1}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PaintedPixels(row.stroke), row.painted)
            << row.stroke.X0 << "," << row.stroke.Y0 << " to " << row.stroke.X1 << "," << row.stroke.Y1;
}

TEST(HistogramPlot, LineEndsInExtendedPrecision)
{
    // With M = 61 exact arithmetic gives 192 and 180, double 192 and 179; the
    // extended-precision rule gives 191 and 180.
    GrayCounts c{};
    // The largest counter, M. Of the 249 rows 244 are for the lines, so 13 ends at (1 - 13/61) x
    // 244 = 192 and 16 at 180 in exact arithmetic; truncation turns the smallest rounding error
    // into a whole row.
    c[3] = 61;
    c[10] = 13;
    c[11] = 16;
    c[12] = 1;
    c[13] = 60;
    const HistogramPlot plot = PlotHistogram(c, 249);
    EXPECT_EQ(plot.Baseline, 244);
    ASSERT_EQ(plot.Strokes.size(), 256u + 1u + 13u);
    EXPECT_EQ(plot.Strokes[10], (Stroke{10, 244, 10, 191}));
    EXPECT_EQ(plot.Strokes[11], (Stroke{11, 244, 11, 180}));
    // The largest counter ends at row 0, and a counter of 0 ends where it starts and so paints
    // nothing.
    EXPECT_EQ(plot.Strokes[3], (Stroke{3, 244, 3, 0}));
    EXPECT_EQ(plot.Strokes[0], (Stroke{0, 244, 0, 244}));
    // Every end against the rule written out, on random counters with their
    // largest value in many ranges.
    std::mt19937_64 rng(12);
    for (int round = 0; round < 200; ++round) {
        GrayCounts r{};
        // Each power of two from 2^0 to 2^39 comes up five times in the 200 rounds.
        const int64_t top = int64_t{1} << (round % 40);
        for (int64_t& v : r)
            v = static_cast<int64_t>(rng() % static_cast<uint64_t>(top + 1));
        // Heights from 5 to 1004; at 5 no row is left for the lines and each end is 0.
        const int32_t height = 5 + static_cast<int32_t>(rng() % 1000);
        const HistogramPlot p = PlotHistogram(r, height);
        const int64_t m = *std::max_element(r.begin(), r.end());
        // Without a positive counter there is nothing to divide by, and the plot has no value
        // strokes to compare.
        if (m == 0)
            continue;
        for (int x = 0; x < 256; ++x) {
            // The order of divide, subtract, multiply and truncate is part of the rule: each step
            // rounds, so a rearranged formula that is equal on paper can land one row off.
            const long double q = static_cast<long double>(r[x]) / static_cast<long double>(m);
            const long double d = 1.0L - q;
            const long double y = d * static_cast<long double>(height - 5);
            ASSERT_EQ(p.Strokes[x].Y1, static_cast<int32_t>(std::trunc(y))) << "round " << round << ", x " << x;
        }
    }
}

TEST(HistogramPlot, AnImageOfOneValueGivesOneFullLine)
{
    Raster r = AllocateRaster(30, 20);
    r.Fill(128);
    const GrayCounts c = CountGrayValues(r);
    const std::vector<Column> columns = LineColumns(PlotHistogram(c, 249));
    for (int x = 0; x < 256; ++x) {
        SCOPED_TRACE(x);
        if (x == 128) {
            // The stroke runs from 244 to 0 without its end pixel, so row 0 stays empty and the
            // line begins in row 1.
            EXPECT_EQ(columns[x].top, 1);
            EXPECT_EQ(columns[x].bottom, 243);  // 244 is the axis row
        } else {
            EXPECT_LT(columns[x].bottom, columns[x].top);
        }
    }
    const auto px = Painted(PlotHistogram(c, 249), 249);
    EXPECT_FALSE(px[0][128]);
    EXPECT_TRUE(px[1][128]);
    EXPECT_TRUE(px[244][128]);
}

TEST(HistogramPlot, DensityHistogramHasLinesOnlyInColumns1To100)
{
    Document doc;
    // Densities 0 to 100 only. With 20000 samples, each value comes up about 200 times, enough for
    // a visible line in each column.
    doc.ResultRaster = RandomRaster(200, 100, 7, 101);
    // A zero border, as the computation leaves it.
    for (int32_t j = 0; j < 200; ++j)
        doc.ResultRaster[0][j] = doc.ResultRaster[99][j] = 0;
    const GrayCounts c = HistogramOf(doc, 2);
    EXPECT_EQ(c[0], 0);
    const std::vector<Column> columns = LineColumns(PlotHistogram(c, 249));
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(columns[x].bottom >= columns[x].top, x >= 1 && x <= 100) << x;
}

TEST(HistogramPlot, AllCountersZeroGiveTheAxisAndTicksAlone)
{
    const HistogramPlot plot = PlotHistogram(GrayCounts{}, 249);
    // With no maximum to scale by, the 256 value strokes are left out altogether, not drawn with
    // zero length.
    ASSERT_EQ(plot.Strokes.size(), 14u);
    const auto px = Painted(plot, 249);
    for (int32_t y = 0; y < 249; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            // The axis stops at column 254 because its stroke ends at 255, which is not painted.
            // The ticks fill rows 245 to 248 at columns 0, 20 and so on up to 240.
            const bool axis = y == 244 && x <= 254;
            const bool tick = y > 244 && x % 20 == 0 && x <= 240;
            ASSERT_EQ(px[static_cast<size_t>(y)][static_cast<size_t>(x)], axis || tick) << x << ", " << y;
        }
}

TEST(HistogramFile, TwoHundredFiftySixLinesEndedByCrLf)
{
    GrayCounts c{};
    c[1] = 7;
    c[128] = 600;
    // Too large for 32 bits, so a narrowed counter would show in the file.
    c[255] = 12345678901;
    TempDir dir;
    const std::string path = HistogramFilePath(dir.File("h"));
    EXPECT_EQ(path, dir.File("h.xls"));
    ASSERT_TRUE(WriteHistogramFile(path, c));
    std::string expected;
    for (int64_t v : c)
        expected += std::to_string(v) + "\r\n";
    const Bytes bytes = ReadFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    // 256 line ends for 256 values: the last line is ended too.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 256);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "0\r\n7\r\n0\r\n");
}

TEST(HistogramFile, NamesGetXlsWhateverTheyEndWith)
{
    // The extension is added without looking at the name, so h.xls becomes h.xls.xls, and an empty
    // name gives .xls alone.
    const struct {
        const char* chosen;
        const char* file;
    } rows[] = {{"/d/h", "/d/h.xls"}, {"/d/h.xls", "/d/h.xls.xls"}, {"/d/h.ts", "/d/h.ts.xls"}, {"", ".xls"}};
    for (const auto& row : rows)
        EXPECT_EQ(HistogramFilePath(row.chosen), row.file);
}

TEST(HistogramFile, LongNamesAndOverwriting)
{
    TempDir dir;
    // Far beyond 127 characters in all.
    const std::string path = HistogramFilePath(dir.File(std::string(180, 'n')));
    GrayCounts c{};
    c[0] = 1;
    ASSERT_TRUE(WriteHistogramFile(path, c));
    // The second write must replace the first: the file then starts with 2, and no other file
    // stands beside it.
    c[0] = 2;
    ASSERT_TRUE(WriteHistogramFile(path, c));
    EXPECT_EQ(ReadFile(path).front(), '2');
    EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(HistogramFile, FailuresAreReportedAndKeepTheExistingFile)
{
    TempDir dir;
    const std::string path = dir.File("h.xls");
    WriteFile(path, std::string("precious"));
    GrayCounts c{};
    c[9] = 99;
    std::string why;
    {
        // 255 zeros take 3 bytes each and "99" with its line end takes 4, which makes 769. The
        // limit ends with the block, before the old file is read.
        const FileSizeLimit limit(100);  // the file needs 769 bytes
        EXPECT_FALSE(WriteHistogramFile(path, c, &why));
    }
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_EQ(ReadFile(path), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    // No partly written temporary file may stay beside the old one.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"h.xls"});

    // Emptied so that the message checked next cannot be left over from the first failure.
    why.clear();
    EXPECT_FALSE(WriteHistogramFile(dir.File("no/such/folder/h.xls"), c, &why));
    EXPECT_NE(why.find("no/such/folder/h.xls"), std::string::npos) << why;
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;

    // A directory in the target's place cannot be replaced by a file, so the write must fail and
    // leave it standing.
    std::filesystem::create_directory(dir.File("taken.xls"));
    EXPECT_FALSE(WriteHistogramFile(dir.File("taken.xls"), c, &why));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("taken.xls")));
}

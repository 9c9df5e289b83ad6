/*
 * Runs the density treatment strip by strip through read and write callbacks and checks that the
 * bytes equal those ComputeDensity gives for the whole image. Images come from fixed seeds; strip
 * length, thread count and memory budget vary, and none of them may change the result. Reads must
 * follow each other from the first line to the last, and the written strips, joined in the order
 * they arrive, form the image. Other tests cover runs that end early: refused parameters or
 * budgets stop before the first read, while cancelling and failing callbacks stop midway. The last
 * test applies the same ordered reading to the counting of gray values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "WindowParams.h"
#include "density/Density.h"
#include "density/Streaming.h"
#include "stats/GrayCounts.h"

namespace {

// Patches of gray values with noise, so that windows see every share.
Raster MakeImage(int32_t lines, int32_t columns, uint32_t seed)
{
    // AllocateRaster takes the columns first, the reverse of this function's own order.
    Raster r = AllocateRaster(columns, lines);
    // The standard fixes the sequence of mt19937, and the raw numbers are reduced with % instead
    // of a distribution, so a seed gives the same image with every standard library.
    std::mt19937 rng(seed);
    const int32_t cell = 1 + static_cast<int32_t>(rng() % 9);
    std::vector<uint8_t> base(static_cast<size_t>((lines / cell + 1) * (columns / cell + 1)));
    for (uint8_t& b : base)
        b = static_cast<uint8_t>(rng());
    for (int32_t i = 0; i < lines; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            // Adds noise of -30..30 in int, so that 250 + 30 = 280 reaches the clamp and becomes
            // 255; in a byte it would wrap to 24.
            const int v = base[static_cast<size_t>((i / cell) * (columns / cell + 1) + j / cell)] +
                          static_cast<int>(rng() % 61) - 30;
            r[i][j] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    return r;
}

DensityParameters Params(int32_t shape, int32_t size, int32_t treatment, int32_t scale, int32_t min = 100,
                         int32_t max = 200)
{
    return WindowParams(shape, size, treatment, scale, min, max);
}

// Gives the expected bytes by treating the image in one call. A failure is recorded with its
// reason, but the function still returns a buffer, since a fatal assertion cannot be used in a
// function that returns a value; the calling test goes on and compares.
std::vector<uint8_t> Whole(const Raster& image, const DensityParameters& p)
{
    Raster result = AllocateRaster(image.Columns(), image.Lines());
    std::string why;
    EXPECT_TRUE(ComputeDensity(image, result, SettingsOf(p), {}, &why)) << why;
    return std::vector<uint8_t>(result.Data(), result.Data() + result.Size());
}

// Streams `image` through callbacks that check that lines are read in order,
// each once, and that writes come whole lines at a time; `written` collects
// the result.
struct StreamRun {
    bool ok = false;
    std::string why;
    std::vector<uint8_t> written;
    // nextRead is the line at which the next read has to start. As long as orderKept holds, it is
    // also the number of lines read so far.
    int64_t reads = 0, writes = 0, nextRead = 0;
    bool orderKept = true;
};

StreamRun Stream(const Raster& image, const DensityParameters& p, const StreamOptions& options)
{
    StreamRun run;
    const int64_t columns = image.Columns();
    // A read out of sequence, or past the last line, leaves `out` untouched but still returns
    // true. The run then goes on, and the mistake shows in orderKept instead of looking like a
    // failed read.
    auto read = [&](int64_t first, int64_t count, uint8_t* out, std::string*) {
        ++run.reads;
        if (first != run.nextRead || count <= 0 || first + count > image.Lines())
            run.orderKept = false;
        else
            std::memcpy(out, image.Data() + first * columns, static_cast<size_t>(count * columns));
        run.nextRead = first + count;
        return true;
    };
    auto write = [&](const uint8_t* lines, int64_t count, std::string*) {
        ++run.writes;
        if (count <= 0)
            run.orderKept = false;
        // The strip is copied during the call and holds count * columns bytes, with no gap between
        // lines.
        run.written.insert(run.written.end(), lines, lines + count * columns);
        return true;
    };
    run.ok = StreamDensity(image.Lines(), image.Columns(), SettingsOf(p), options, read, write, &run.why);
    return run;
}

TEST(Streaming, StripsGiveTheWholeImageResult)
{
    struct Case {
        int32_t shape, size;
    };
    const Case cases[] = {{1, 1}, {1, 7}, {1, 100}, {2, 1}, {2, 7}, {2, 100}};
    for (const Case& c : cases) {
        // Both sides exceed the window's 2R + 1: size 100 gives 341 lines and 233 columns against
        // 201. Every image thus has pixels with a full window as well as borders without one.
        const int32_t lines = 3 * c.size + 41, columns = 2 * c.size + 33;
        const Raster image = MakeImage(lines, columns, static_cast<uint32_t>(c.shape * 1000 + c.size));
        // One line, shorter than the radius, the radius, 2R + 1 and an odd count.
        const int64_t strips[] = {1, std::max(1, c.size - 1), c.size, 2 * c.size + 1, 37};
        for (int32_t treatment : {2, 1})
            for (int32_t scale : {1, 2}) {
                const DensityParameters p = Params(c.shape, c.size, treatment, scale);
                const std::vector<uint8_t> expected = Whole(image, p);
                for (int64_t strip : strips)
                    for (int threads : {1, 0}) {
                        SCOPED_TRACE("shape " + std::to_string(c.shape) + " size " + std::to_string(c.size) +
                                     " treatment " + std::to_string(treatment) + " scale " + std::to_string(scale) +
                                     " strip " + std::to_string(strip) + " threads " + std::to_string(threads));
                        StreamOptions options;
                        options.StripLines = strip;
                        options.Threads = threads;
                        const StreamRun run = Stream(image, p, options);
                        ASSERT_TRUE(run.ok) << run.why;
                        EXPECT_TRUE(run.orderKept);
                        EXPECT_EQ(run.nextRead, lines);
                        // Rounded up: 62 lines (size 7) in strips of 37 take 98 / 37 = 2 writes.
                        // Border lines without a full window are written too, so the number
                        // depends on lines and strip length, not on the window.
                        EXPECT_EQ(run.writes, (lines + strip - 1) / strip);
                        ASSERT_EQ(run.written.size(), expected.size());
                        EXPECT_TRUE(run.written == expected);
                    }
            }
    }
}

TEST(Streaming, ImagesSmallerThanTheWindowAndOtherZeroResults)
{
    struct Case {
        int32_t lines, columns;
        DensityParameters p;
    };
    // All of these runs succeed: an image with no room for the window, an empty range of item
    // values (9..3) or a shape that SettingsOf turns into None is no error.
    const Case cases[] = {
        {10, 60, Params(2, 7, 2, 2)},        // fewer lines than the window
        {60, 10, Params(1, 7, 2, 1)},        // fewer columns than the window
        {1, 1, Params(1, 0, 2, 2)},          // a window of one pixel
        {15, 15, Params(2, 7, 1, 2)},        // exactly the window
        {40, 40, Params(1, 3, 2, 2, 9, 3)},  // no item value
        {40, 40, Params(3, 3, 2, 2)},        // no window shape
        {1, 5000, Params(1, 1, 2, 2)},       // one line
    };
    for (const Case& c : cases)
        for (int64_t strip : {0, 1, 3}) {
            SCOPED_TRACE(SizeText(c.lines, c.columns) + " strip " + std::to_string(strip));
            const Raster image = MakeImage(c.lines, c.columns, 7);
            StreamOptions options;
            options.StripLines = strip;
            const StreamRun run = Stream(image, c.p, options);
            ASSERT_TRUE(run.ok) << run.why;
            EXPECT_TRUE(run.orderKept);
            // Every line is read, even where no window fits.
            EXPECT_EQ(run.nextRead, c.lines);
            EXPECT_TRUE(run.written == Whole(image, c.p));
        }
}

TEST(Streaming, TheLastStripIsPartial)
{
    const Raster image = MakeImage(1000, 97, 3);
    // The last strip gets 1, 100, 40 and 6 lines in turn. A strip of 7 lines is also much shorter
    // than the window of 2 * 25 + 1 = 51 lines, so one window spans several strips.
    for (int64_t strip : {999, 300, 64, 7}) {
        SCOPED_TRACE(strip);
        const DensityParameters p = Params(2, 25, 2, 1);
        StreamOptions options;
        options.StripLines = strip;
        std::vector<int64_t> counts;
        std::vector<uint8_t> written;
        // The reason pointer is null here, so a caller that does not want the text may leave it
        // out.
        const bool ok = StreamDensity(
            1000, 97, SettingsOf(p), options,
            [&](int64_t first, int64_t count, uint8_t* out, std::string*) {
                // Copies several lines starting from the address of the first, which relies on the
                // raster storing its lines back to back.
                std::memcpy(out, image[static_cast<int32_t>(first)], static_cast<size_t>(count * 97));
                return true;
            },
            [&](const uint8_t* lines, int64_t count, std::string*) {
                counts.push_back(count);
                written.insert(written.end(), lines, lines + count * 97);
                return true;
            },
            nullptr);
        ASSERT_TRUE(ok);
        ASSERT_FALSE(counts.empty());
        for (size_t k = 0; k + 1 < counts.size(); ++k)
            EXPECT_EQ(counts[k], strip);
        // Fifteen strips of 64 make 960 lines, which leaves 40 for the last. The subtraction of
        // one needs the check above that at least one strip was written.
        EXPECT_EQ(counts.back(), 1000 - strip * static_cast<int64_t>(counts.size() - 1));
        EXPECT_TRUE(written == Whole(image, p));
    }
}

TEST(Streaming, SmallBudgetsTakeFewerLinesPerStrip)
{
    const int32_t lines = 120, columns = 3000;
    const Raster image = MakeImage(lines, columns, 11);
    for (const DensityParameters& p : {Params(1, 4, 2, 2), Params(2, 2, 1, 1), Params(2, 9, 2, 2)}) {
        // Plenty: one strip; then down to the least budget, the one a refusal names.
        std::string why;
        // 1000 bytes do not even hold one line of 3000 pixels, so the answer is 0 and the reason
        // names the least budget after its first ": ". std::stoll reads the digits there and stops
        // at the text behind them. Rewording the message so that another ": " comes first would
        // break this.
        ASSERT_EQ(StripLinesFor(1000, lines, columns, SettingsOf(p), 4, &why), 0);
        const int64_t least = std::stoll(why.substr(why.find(": ") + 2));
        // Starting from the image's own line count also checks that a strip is never longer than
        // the image, however large the budget.
        int64_t previous = lines;
        for (int64_t budget : {int64_t{64} << 20, int64_t{4} << 20, int64_t{1} << 20, least}) {
            SCOPED_TRACE(budget);
            const int64_t strip = StripLinesFor(budget, lines, columns, SettingsOf(p), 4, &why);
            ASSERT_GT(strip, 0) << why;
            EXPECT_LE(strip, previous);
            previous = strip;
            StreamOptions options;
            options.MemoryBudget = budget;
            // The same thread count as in the StripLinesFor call. The number of writes below then
            // shows that the run chose the very strip length that was announced.
            options.Threads = 4;
            const StreamRun run = Stream(image, p, options);
            ASSERT_TRUE(run.ok) << run.why;
            EXPECT_TRUE(run.orderKept);
            EXPECT_EQ(run.writes, (lines + strip - 1) / strip);
            EXPECT_TRUE(run.written == Whole(image, p));
        }
        // The least budget buys exactly one line per strip, so the size named in the refusal is
        // enough.
        EXPECT_EQ(previous, 1);
    }
}

TEST(Streaming, TheWidthAloneIsNoReason)
{
    // 400000 columns: a few window lines of them fit the budget.
    const Raster image = MakeImage(12, 400000, 5);
    const DensityParameters p = Params(1, 1, 2, 2);
    StreamOptions options;
    // 16 MiB, against 12 * 400000 = 4.8 million bytes for the whole image and 1.2 million for the
    // three lines of the window.
    options.MemoryBudget = 16 << 20;
    const StreamRun run = Stream(image, p, options);
    ASSERT_TRUE(run.ok) << run.why;
    EXPECT_TRUE(run.written == Whole(image, p));
}

TEST(Streaming, ABudgetTooSmallForTheWindowIsRefusedFirst)
{
    const Raster image = MakeImage(300, 500, 1);
    const DensityParameters p = Params(2, 50, 2, 2);
    StreamOptions options;
    options.MemoryBudget = 100 * 500;  // fewer than the window's 101 lines
    const StreamRun run = Stream(image, p, options);
    EXPECT_FALSE(run.ok);
    // The budget is judged before the first callback, so a refusal leaves no partly written result
    // behind.
    EXPECT_EQ(run.reads, 0);
    EXPECT_EQ(run.writes, 0);
    EXPECT_NE(run.why.find("bytes are needed"), std::string::npos) << run.why;
    std::string why;
    EXPECT_EQ(StripLinesFor(options.MemoryBudget, 300, 500, SettingsOf(p), 0, &why), 0);
    // Asking StripLinesFor beforehand gives the same text as the run itself, so a caller can show
    // the refusal without starting one.
    EXPECT_EQ(why, run.why);
    // The size named is enough.
    const size_t colon = why.find(": ");
    const int64_t needed = std::stoll(why.substr(colon + 2));
    // The window's bare lines take 101 * 500 = 50500 bytes; the size named must be larger than
    // that.
    EXPECT_GT(needed, 101 * 500);
    EXPECT_GT(StripLinesFor(needed, 300, 500, SettingsOf(p), 0, nullptr), 0);
}

TEST(Streaming, RefusedParametersReadNothing)
{
    const Raster image = MakeImage(50, 50, 1);
    // A disk of radius 0 is refused, whereas a square of size 0 is accepted above as a window of
    // one pixel. For the square, refusal is tested at -1.
    for (const DensityParameters& p : {Params(2, 0, 2, 2), Params(1, -1, 2, 2)}) {
        Raster result = AllocateRaster(50, 50);
        std::string whole;
        ASSERT_FALSE(ComputeDensity(image, result, SettingsOf(p), {}, &whole));
        const StreamRun run = Stream(image, p, {});
        EXPECT_FALSE(run.ok);
        // Streaming gives the same reason, word for word, as the treatment of the whole image.
        EXPECT_EQ(run.why, whole);
        EXPECT_EQ(run.reads + run.writes, 0);
    }
}

TEST(Streaming, EmptyImagesReadAndWriteNothing)
{
    // Either callback would raise this before returning true, so a single call shows here without
    // making the run fail. An image with no lines or no columns is a success, not a refusal.
    int64_t calls = 0;
    for (auto [lines, columns] : {std::pair<int64_t, int32_t>{0, 10}, {10, 0}, {0, 0}}) {
        std::string why;
        EXPECT_TRUE(StreamDensity(
            lines, columns, SettingsOf(Params(2, 3, 2, 2)), {},
            [&](int64_t, int64_t, uint8_t*, std::string*) { return ++calls > 0; },
            [&](const uint8_t*, int64_t, std::string*) { return ++calls > 0; }, &why))
            << why;
    }
    EXPECT_EQ(calls, 0);
}

TEST(Streaming, CancelStopsWithNothingMoreWritten)
{
    const Raster image = MakeImage(400, 80, 2);
    for (int threads : {1, 0}) {
        // Atomic, because the flag is set inside a callback while other threads may be reading it.
        // The options hold only its address, so it has to outlive the call.
        std::atomic<bool> cancel{false};
        StreamOptions options;
        options.StripLines = 20;
        options.Threads = threads;
        options.Cancel = &cancel;
        int64_t writes = 0, writesAfterCancel = 0;
        std::string why;
        const bool ok = StreamDensity(
            400, 80, SettingsOf(Params(2, 6, 2, 2)), options,
            [&](int64_t first, int64_t count, uint8_t* out, std::string*) {
                std::memcpy(out, image[static_cast<int32_t>(first)], static_cast<size_t>(count * 80));
                return true;
            },
            [&](const uint8_t*, int64_t, std::string*) {
                if (cancel)
                    ++writesAfterCancel;
                // The third write sets the flag and still reports success, so it is the flag that
                // ends the run. Left alone, 400 lines in strips of 20 would take 20 writes. The
                // counters are plain integers, which relies on write calls not overlapping.
                if (++writes == 3)
                    cancel = true;
                return true;
            },
            &why);
        EXPECT_FALSE(ok);
        EXPECT_EQ(why, "The treatment was cancelled.");
        EXPECT_EQ(writes, 3);
        EXPECT_EQ(writesAfterCancel, 0);
    }
}

TEST(Streaming, FailedReadsAndWritesStopWithTheirReason)
{
    const Raster image = MakeImage(300, 40, 4);
    for (bool failRead : {true, false}) {
        StreamOptions options;
        options.StripLines = 16;
        int64_t writes = 0;
        std::string why;
        const bool ok = StreamDensity(
            300, 40, SettingsOf(Params(1, 3, 2, 2)), options,
            [&](int64_t first, int64_t count, uint8_t* out, std::string* reason) {
                if (failRead && first + count > 150) {
                    *reason = "read failed";
                    return false;
                }
                std::memcpy(out, image[static_cast<int32_t>(first)], static_cast<size_t>(count * 40));
                return true;
            },
            [&](const uint8_t*, int64_t, std::string* reason) {
                // The fifth write fails, after four strips of 16 lines have gone through. The
                // reason set here has to reach the caller unchanged.
                if (!failRead && writes == 4) {
                    *reason = "write failed";
                    return false;
                }
                ++writes;
                return true;
            },
            &why);
        EXPECT_FALSE(ok);
        EXPECT_EQ(why, failRead ? "read failed" : "write failed");
        // Only successful writes are counted. Ten strips, 160 lines, are still below the bound of
        // 166; an eleventh would mean that output went on well past the lines that could be read.
        EXPECT_LT(writes * 16, 150 + 16);
    }
}

TEST(Streaming, ProgressCountsTheLinesWritten)
{
    const Raster image = MakeImage(333, 50, 9);
    StreamOptions options;
    options.StripLines = 50;
    std::vector<int64_t> seen;
    // `done` is the running total, not the length of the latest strip: after six strips of 50 the
    // partial one of 33 brings it to 333, so the last call reports completion.
    options.Progress = [&](int64_t done, int64_t total) {
        EXPECT_EQ(total, 333);
        seen.push_back(done);
    };
    const StreamRun run = Stream(image, Params(2, 4, 2, 2), options);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(seen, (std::vector<int64_t>{50, 100, 150, 200, 250, 300, 333}));
}

TEST(Streaming, GrayCountsEqualTheWholeImage)
{
    for (auto [height, width] : {std::pair{333, 71}, {1, 1000}, {1000, 1}, {64, 64}})
        for (int64_t strip : {0, 1, 7, 64, 5000})
            for (int64_t budget : {int64_t{0}, int64_t{3} * width}) {
                // Ordinary variables for the callback below to use: before C++20 a lambda cannot
                // capture structured bindings.
                const int32_t lines = height, columns = width;
                SCOPED_TRACE(SizeText(lines, columns) + " strip " + std::to_string(strip) + " budget " +
                             std::to_string(budget));
                const Raster image = MakeImage(lines, columns, 12);
                StreamOptions options;
                options.StripLines = strip;
                options.MemoryBudget = budget;
                int64_t next = 0;
                bool ordered = true;
                GrayCounts counts;
                std::string why;
                ASSERT_TRUE(StreamGrayCounts(
                    lines, columns, options,
                    [&](int64_t first, int64_t count, uint8_t* out, std::string*) {
                        // Once false, this stays false, so one read out of place is still seen at
                        // the end.
                        ordered = ordered && first == next;
                        next = first + count;
                        std::memcpy(out, image[static_cast<int32_t>(first)], static_cast<size_t>(count * columns));
                        return true;
                    },
                    counts, &why))
                    << why;
                EXPECT_TRUE(ordered);
                // Together with the order check this proves that each line was counted once: a
                // line read twice or left out would break the sequence or the final position.
                EXPECT_EQ(next, lines);
                EXPECT_EQ(counts, CountGrayValues(image));
            }
}

}  // namespace

/*
 * Builds the reduced levels of a map from lines that arrive top to bottom, passing each level's
 * finished lines to the caller's emit. Averages run as a chain: the first stage pairs lines of the
 * map, and each later stage pairs the sums and counts of the stage before, so rounding happens
 * only in the values written and never feeds the next level. A stage left with an odd line holds
 * it until the next call brings its pair. Nearest has no chain: every level copies its cells
 * straight from the map. Lines must come in order and add up to the map's height, since the last
 * odd line of a level is released only when the count is reached.
 */
#include "raster/Overviews.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "raster/Parallel.h"

namespace {

// Lines of the map taken at a time: what a stage holds stays a few dozen lines.
constexpr int64_t kChunkLines = 64;
// Lines of the map whose levels are made in one go, the columns shared out.
constexpr int64_t kCallLines = 256;

// Rounds up, so an odd last line or column still gets a pixel: 5 gives 3.
int64_t Half(int64_t n) { return (n + 1) / 2; }

}  // namespace

// 1000 x 600 with a tile of 256 gives 500 x 300, then 250 x 150. The tile must be at least 1: a
// side of 1 halves to 1 again, and the loop would not end.
std::vector<OverviewSize> OverviewLevels(int64_t lines, int64_t columns, int64_t tile)
{
    std::vector<OverviewSize> levels;
    OverviewSize size{lines, columns};
    while (size.Lines > tile || size.Columns > tile) {
        size = {Half(size.Lines), Half(size.Columns)};
        levels.push_back(size);
    }
    return levels;
}

// The added 1 in each product is the line held over from before: a chunk of 64 lines with it makes
// at most 33, a call of 256 at most 129.
int64_t OverviewPyramidBytes(int64_t columns, ValueType values)
{
    // Per level (their columns add up to fewer than the map's): a chunk's
    // cells, a call's values and a pending line.
    return Half(kChunkLines + 1) * columns * int64_t{2 * sizeof(double)} +
           Half(kCallLines + 1) * columns * ValueBytes(values) + (columns + 1) * int64_t{2 * sizeof(double)} + 4096;
}

// The stages are sized from levels_, which therefore has to stay declared before stages_ in the
// class.
OverviewPyramid::OverviewPyramid(int64_t lines, int64_t columns, int64_t tile, ValueType values, OverviewRule rule,
                                 std::optional<double> noData, int threads)
    : lines_(lines),
      columns_(columns),
      values_(values),
      rule_(rule),
      noData_(noData),
      threads_(threads > 0 ? threads : CoreCount()),
      levels_(OverviewLevels(lines, columns, tile)),
      stages_(levels_.size())
{
}

// Cuts the caller's block into pieces, so the working memory depends on the piece and not on
// count. emit may run several times per level in one call.
bool OverviewPyramid::Add(const uint8_t* lines, int64_t count, const Emit& emit)
{
    try {
        const int64_t lineBytes = columns_ * ValueBytes(values_);
        if (rule_ == OverviewRule::Average) {
            for (int64_t done = 0; done < count; done += kCallLines)
                if (!AddAverage(lines + done * lineBytes, std::min(kCallLines, count - done), emit))
                    return false;
            return true;
        }
        for (int64_t done = 0; done < count; done += kChunkLines) {
            const int64_t n = std::min(kChunkLines, count - done);
            if (!AddNearest(lines + done * lineBytes, n, emit))
                return false;
            // Moves on only after the piece is done: AddNearest reads taken_ as the map line at
            // which its input starts.
            taken_ += n;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

OverviewPyramid::Cell OverviewPyramid::CellOf(const uint8_t* values, int64_t j) const
{
    double v = 0;
    if (values_ == ValueType::Byte) {
        v = values[j];
    } else {
        float f = 0;
        std::memcpy(&f, values + 4 * j, 4);
        v = f;
    }
    // NaN equals nothing, itself included, so a NaN NoData needs its own test. A cell left out
    // becomes sum 0, count 0 and adds nothing further down.
    const bool left = noData_ && (std::isnan(*noData_) ? std::isnan(v) : v == *noData_);
    return left ? Cell{} : Cell{v, 1};
}

// Columns [from, to) of the level made of two lines of the map (`rows` 1:
// the map's last line alone, `bottom` being `top`).
void OverviewPyramid::ValueCells(const uint8_t* top, const uint8_t* bottom, int64_t rows, int64_t from, int64_t to,
                                 Cell* out) const
{
    const int64_t width = columns_;
    // Weight of the bottom line. It is 0 for a lone line, where bottom points at top, so that the
    // line is not counted twice.
    const double once = rows == 2 ? 1.0 : 0.0;
    if (values_ == ValueType::Byte && !noData_) {
        // Most of the work: whole numbers, every cell counted.
        const int64_t whole = std::min(to, width / 2);
        for (int64_t j = from; j < whole; ++j) {
            const int t = top[2 * j] + top[2 * j + 1], b = bottom[2 * j] + bottom[2 * j + 1];
            out[j] = Cell{t + once * b, 2 + 2 * once};
        }
        // Reached only by the part holding the last column of an odd width: with 5 columns, pixel
        // 2 is made of column 4 alone.
        if (whole < to)
            out[whole] = Cell{top[width - 1] + once * bottom[width - 1], 1 + once};
        return;
    }
    for (int64_t j = from; j < to; ++j) {
        Cell c;
        for (int64_t x = 2 * j; x < std::min(2 * j + 2, width); ++x) {
            const Cell t = CellOf(top, x), b = CellOf(bottom, x);
            c.Sum += t.Sum + once * b.Sum;
            c.Count += t.Count + once * b.Count;
        }
        out[j] = c;
    }
}

// Adds sums and counts rather than averages, so each cell of the map weighs the same at every
// level. Blocks of sum 60 count 3 and sum 10 count 1 give 70 / 4 = 17.5, not the 15 that averaging
// 20 and 10 would.
void OverviewPyramid::CellPairs(const Cell* a, const Cell* b, int64_t rows, int64_t width, int64_t from, int64_t to,
                                Cell* out) const
{
    const double once = rows == 2 ? 1.0 : 0.0;
    const int64_t whole = std::min(to, width / 2);
    for (int64_t j = from; j < whole; ++j)
        out[j] = Cell{a[2 * j].Sum + a[2 * j + 1].Sum + once * (b[2 * j].Sum + b[2 * j + 1].Sum),
                      a[2 * j].Count + a[2 * j + 1].Count + once * (b[2 * j].Count + b[2 * j + 1].Count)};
    if (whole < to)
        out[whole] = Cell{a[width - 1].Sum + once * b[width - 1].Sum, a[width - 1].Count + once * b[width - 1].Count};
}

void OverviewPyramid::Finish(const Cell* cells, int64_t from, int64_t to, uint8_t* out) const
{
    const double missing = noData_ ? *noData_ : 0;
    if (values_ == ValueType::Byte) {
        // The average rounded halves up, floor((2 sum + count) / (2 count)): both
        // whole numbers far below 2^44, so the double quotient never reaches
        // the next whole number before the exact one does.
        for (int64_t j = from; j < to; ++j) {
            const Cell& c = cells[j];
            // Sum 5 over 2 cells: (10 + 2) / 4 = 3, so 2.5 goes up. Sum 7 over 3: 17 / 6, cut to 2
            // by the cast. The max avoids 0 / 0 in a block with no counted cell.
            const double q = (2 * c.Sum + c.Count) / (2 * std::max(c.Count, 1.0));
            out[j] = static_cast<uint8_t>(c.Count == 0 ? missing : q);
        }
        return;
    }
    for (int64_t j = from; j < to; ++j) {
        const Cell& c = cells[j];
        const float f = c.Count == 0 ? static_cast<float>(missing) : static_cast<float>(c.Sum / c.Count);
        std::memcpy(out + 4 * j, &f, 4);
    }
}

// The lines of `count` the stages make, chunk by chunk: the same for every
// column, so it is planned once, and the columns are then shared out in
// parts that each go through every chunk and level, their cells staying in
// the part's cache.
bool OverviewPyramid::AddAverage(const uint8_t* lines, int64_t count, const Emit& emit)
{
    // One stage's work on one chunk. All counts its input lines with the held one, Outs the lines
    // it makes of them.
    struct Step {
        size_t Stage;
        int64_t Held, All, Outs, First;  // First: the step's first line in its level's lines of this call
        bool Keeps;                      // its last input line waits for a pair
        const uint8_t* Map;              // stage 0: the chunk's first line
    };
    const int64_t valueBytes = ValueBytes(values_), lineBytes = columns_ * valueBytes;
    std::vector<Step> steps;
    std::vector<int64_t> made(stages_.size(), 0);
    for (int64_t done = 0; done < count; done += kChunkLines) {
        int64_t n = std::min(kChunkLines, count - done);
        // A stage that made no line ends the chunk, as those after it have no input.
        for (size_t k = 0; k < stages_.size() && n > 0; ++k) {
            Stage& stage = stages_[k];
            const int64_t linesIn = k == 0 ? lines_ : levels_[k - 1].Lines;
            const int64_t held = stage.HasPending ? 1 : 0, all = n + held;
            stage.Taken += n;
            const bool last = stage.Taken == linesIn;
            // 5 lines in, with more to come, make 2 and keep one; the next 5 then count as 6 and
            // make 3. If those first 5 were the whole input, the fifth would make a third line
            // alone.
            Step step{k,
                      held,
                      all,
                      all / 2 + (last && all % 2 == 1 ? 1 : 0),
                      made[k],
                      all % 2 == 1 && !last,
                      lines + done * lineBytes};
            stage.HasPending = step.Keeps;
            made[k] += step.Outs;
            n = step.Outs;
            steps.push_back(step);
        }
    }
    // All buffers get their size here, before the threads share them. The pending ones have the
    // same size at every call, so a line held from the last call survives the resize.
    for (size_t k = 0; k < stages_.size(); ++k) {
        Stage& stage = stages_[k];
        const int64_t widthIn = k == 0 ? columns_ : levels_[k - 1].Columns, widthOut = levels_[k].Columns;
        stage.Cells.resize(static_cast<size_t>(Half(kChunkLines + 1) * widthOut));
        stage.Values.resize(static_cast<size_t>(std::max<int64_t>(made[k] * widthOut * valueBytes, 1)));
        stage.Pending.resize(static_cast<size_t>(k == 0 ? 0 : widthIn));
        if (k == 0)
            stage.PendingValues.resize(static_cast<size_t>(lineBytes));
    }
    // Parts of the map's columns whose bounds halve evenly down to the last level.
    const int64_t align = int64_t{1} << stages_.size();
    // A part is at least 1024 columns wide, or one aligned block if that is wider, so rounding the
    // bounds down leaves no part empty.
    const int64_t parts = std::clamp<int64_t>(columns_ / std::max<int64_t>(align, 1024), 1, threads_);
    // The even bounds RunInParts offers are ignored, as they need not be aligned. With 3 levels,
    // 5000 columns and 4 parts, the parts start at 0, 1248, 2496 and 3744.
    RunInParts(columns_, parts, [&](int64_t k, int64_t, int64_t) {
        const int64_t from = k == 0 ? 0 : (columns_ * k / parts) / align * align;
        const int64_t to = k == parts - 1 ? columns_ : (columns_ * (k + 1) / parts) / align * align;
        // Steps must run in the planned order: Cells is overwritten by the next chunk, after the
        // following stage has read it. Each part touches only its own columns, so the threads need
        // no lock.
        for (const Step& step : steps) {
            Stage& stage = stages_[step.Stage];
            const int shift = static_cast<int>(step.Stage);
            const int64_t widthIn = step.Stage == 0 ? columns_ : levels_[step.Stage - 1].Columns;
            const int64_t widthOut = levels_[step.Stage].Columns;
            // The last part takes the full width because the shift rounds down: 5001 columns make
            // 2501 at the first level, while 5001 >> 1 is 2500.
            const int64_t inFrom = from >> shift, inTo = k == parts - 1 ? widthIn : to >> shift;
            const int64_t outFrom = inFrom / 2, outTo = Half(inTo);
            const Cell* above = step.Stage == 0 ? nullptr : stages_[step.Stage - 1].Cells.data();
            for (int64_t o = 0; o < step.Outs; ++o) {
                const int64_t top = 2 * o, rows = std::min<int64_t>(2, step.All - top);
                const int64_t bottom = rows == 2 ? top + 1 : top;
                Cell* out = stage.Cells.data() + o * widthOut;
                if (step.Stage == 0) {
                    auto line = [&](int64_t i) {
                        return i < step.Held ? stage.PendingValues.data() : step.Map + (i - step.Held) * lineBytes;
                    };
                    ValueCells(line(top), line(bottom), rows, outFrom, outTo, out);
                } else {
                    auto line = [&](int64_t i) {
                        return i < step.Held ? stage.Pending.data() : above + (i - step.Held) * widthIn;
                    };
                    CellPairs(line(top), line(bottom), rows, widthIn, outFrom, outTo, out);
                }
                Finish(out, outFrom, outTo, stage.Values.data() + (step.First + o) * widthOut * valueBytes);
            }
            // Comes after the output loop, which still reads the line held before from the same
            // buffer. The line kept is always a new one, since a step has at least one new line.
            if (step.Keeps) {
                const int64_t i = step.All - 1 - step.Held;
                if (step.Stage == 0)
                    std::memcpy(stage.PendingValues.data() + inFrom * valueBytes,
                                step.Map + i * lineBytes + inFrom * valueBytes,
                                static_cast<size_t>((inTo - inFrom) * valueBytes));
                else
                    std::copy(above + i * widthIn + inFrom, above + i * widthIn + inTo, stage.Pending.data() + inFrom);
            }
        }
    });
    // Runs once every part is done, on the calling thread. The next call reuses Values, so emit
    // must be finished with the lines when it returns.
    for (size_t k = 0; k < stages_.size(); ++k)
        if (made[k] > 0 && !emit(k, stages_[k].Values.data(), made[k]))
            return false;
    return true;
}

// A pixel is made in the call that brings its block's middle line, so no line of the map is held
// between calls.
bool OverviewPyramid::AddNearest(const uint8_t* lines, int64_t count, const Emit& emit)
{
    const int64_t bytes = ValueBytes(values_);
    for (size_t k = 0; k < stages_.size(); ++k) {
        Stage& stage = stages_[k];
        const int64_t f = int64_t{2} << k, width = levels_[k].Columns;
        // The middle line and column of block i of a side of n cells.
        auto middle = [f](int64_t i, int64_t n) { return i * f + std::min(f, n - i * f) / 2; };
        const int64_t first = stage.Taken;
        int64_t end = first;
        // Middles increase with the block, so those before first were passed in earlier calls and
        // the lines from first to end all lie in this input.
        while (end < levels_[k].Lines && middle(end, lines_) < taken_ + count)
            ++end;
        const int64_t outs = end - first;
        if (outs == 0)
            continue;
        stage.Values.resize(static_cast<size_t>(outs * width * bytes));
        RunInParts(outs, std::min<int64_t>(outs, threads_), [&](int64_t, int64_t from, int64_t to) {
            for (int64_t o = from; o < to; ++o) {
                const uint8_t* in = lines + (middle(first + o, lines_) - taken_) * columns_ * bytes;
                uint8_t* out = stage.Values.data() + o * width * bytes;
                for (int64_t j = 0; j < width; ++j)
                    std::memcpy(out + j * bytes, in + middle(j, columns_) * bytes, static_cast<size_t>(bytes));
            }
        });
        stage.Taken = end;
        if (!emit(k, stage.Values.data(), outs))
            return false;
    }
    return true;
}

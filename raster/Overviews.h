#pragma once
// The overview levels of a map written line by line: level k (from 1) has
// ceil(lines / 2^k) x ceil(columns / 2^k) pixels, each standing for the block
// of up to 2^k x 2^k cells of the map at its place; levels go on until one
// fits in a tile. They are made as the map's lines pass, level by level, with
// a line or two of each held: never the whole map.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "raster/SampleType.h"

struct OverviewSize {
    int64_t Lines = 0, Columns = 0;
};

// The levels of a map of `lines` x `columns`: halved until the last fits in
// one `tile` x `tile` tile (none when the map does).
std::vector<OverviewSize> OverviewLevels(int64_t lines, int64_t columns, int64_t tile);

enum class OverviewRule {
    // The average of the block's cells that are not NoData, rounded to the
    // nearest (halves up) for bytes, the double quotient rounded to float for
    // floats; NoData where every cell is.
    Average,
    // The cell at the middle of the block (its part inside the map):
    // colours, which have no average.
    Nearest,
};

// The bytes an OverviewPyramid of a map of `columns` holds, bounded from above.
int64_t OverviewPyramidBytes(int64_t columns, ValueType values);

class OverviewPyramid {
public:
    // Lines of a level, `count` x its columns values, in order; false stops the work.
    using Emit = std::function<bool(size_t level, const uint8_t* lines, int64_t count)>;

    // `noData`: the value of cells left out of the averages (NaN for floats);
    // `threads`: 0 for all cores.
    OverviewPyramid(int64_t lines, int64_t columns, int64_t tile, ValueType values, OverviewRule rule,
                    std::optional<double> noData, int threads);

    const std::vector<OverviewSize>& Levels() const { return levels_; }

    // Takes the map's next `count` lines (count x columns values in the
    // machine's order) and hands every level's lines that they finish to
    // `emit`, level 1's first. False when emit returned false, or when the
    // memory for the work cannot be had.
    bool Add(const uint8_t* lines, int64_t count, const Emit& emit);

private:
    struct Cell {
        double Sum = 0, Count = 0;  // exact: whole numbers below 2^53 for bytes
    };
    struct Stage {
        // A line of the level above waiting for its pair: the map's values for
        // the first stage, the cells of the level above for the others.
        std::vector<uint8_t> PendingValues;
        std::vector<Cell> Pending;
        bool HasPending = false;
        int64_t Taken = 0;            // lines of the level above taken (Nearest: lines of this level made)
        std::vector<Cell> Cells;      // the lines this level made of a chunk of the map
        std::vector<uint8_t> Values;  // this level's lines of the last call
    };

    bool AddAverage(const uint8_t* lines, int64_t count, const Emit& emit);
    bool AddNearest(const uint8_t* lines, int64_t count, const Emit& emit);
    Cell CellOf(const uint8_t* values, int64_t j) const;
    void ValueCells(const uint8_t* top, const uint8_t* bottom, int64_t rows, int64_t from, int64_t to, Cell* out) const;
    void CellPairs(const Cell* a, const Cell* b, int64_t rows, int64_t width, int64_t from, int64_t to,
                   Cell* out) const;
    void Finish(const Cell* cells, int64_t from, int64_t to, uint8_t* out) const;

    int64_t lines_, columns_;
    ValueType values_;
    OverviewRule rule_;
    std::optional<double> noData_;
    int threads_;
    std::vector<OverviewSize> levels_;
    std::vector<Stage> stages_;
    int64_t taken_ = 0;  // lines of the map taken
};

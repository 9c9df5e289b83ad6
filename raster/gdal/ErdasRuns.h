#pragma once
// The run-length encoded blocks of an ERDAS Imagine image, checked before
// their pixels are taken: GDAL's decoder stops at a block's end or leaves
// its rest as it was, so that a damaged run count gives other pixels without
// a word. Each run count is read from the file and the runs of a block must
// cover exactly its pixels. Internal to the GDAL module.

#include <cstdint>
#include <string>
#include <vector>

class ErdasRuns {
public:
    // The block lists of the image in the file open at `fd`, of `lines` x
    // `columns` pixels; none to check when the file does not hold them as the
    // format lays them out (GDAL then reads it as it can).
    static ErdasRuns Read(int fd, int32_t lines, int32_t columns);

    // Empty when every compressed block of band `band` (from 1) that lines
    // [first, first + count) reach holds runs of exactly its pixels; else
    // the reason.
    std::string Check(int fd, int32_t band, int32_t first, int32_t count) const;

private:
    struct Block {
        uint32_t Offset = 0;
        int32_t Size = 0;
        bool Compressed = false;
    };
    struct Band {
        int32_t BlockColumns = 0;
        int32_t BlockLines = 0;
        int32_t Across = 0;
        std::vector<Block> Blocks;
    };
    std::vector<Band> bands_;
};

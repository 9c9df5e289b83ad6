// The density engine alone on a raw image held in memory, for bench/dask_density:
// ComputeDensity of a disk into a new result each round, as a caller of the
// core pays it. Prints the fastest round's seconds.
//
// Usage: engine_time IMAGE.raw LINES COLUMNS MIN MAX RADIUS THREADS ROUNDS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "density/Density.h"
#include "raster/Raster.h"

int main(int argc, char** argv)
{
    if (argc != 9) {
        std::fprintf(stderr, "usage: engine_time IMAGE.raw LINES COLUMNS MIN MAX RADIUS THREADS ROUNDS\n");
        return 2;
    }
    const int32_t lines = std::atoi(argv[2]), columns = std::atoi(argv[3]);
    Raster image = AllocateRaster(columns, lines);
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!image || !in ||
        std::fread(image.Data(), 1, static_cast<size_t>(image.Size()), in) != static_cast<size_t>(image.Size())) {
        std::fprintf(stderr, "engine_time: %s cannot be read as %d x %d bytes\n", argv[1], lines, columns);
        return 1;
    }
    std::fclose(in);
    DensitySettings params;
    params.MinThreshold = std::atoi(argv[4]);
    params.MaxThreshold = std::atoi(argv[5]);
    params.Window = SquareOrDisk::Circle;
    params.Size = std::atoi(argv[6]);
    params.Scale = ShareScale::Percent;
    DensityOptions options;
    options.Threads = std::atoi(argv[7]);
    double best = 1e30;
    for (int round = 0; round < std::atoi(argv[8]); ++round) {
        const auto start = std::chrono::steady_clock::now();
        Raster result = AllocateRaster(columns, lines);
        std::string why;
        if (!result || !ComputeDensity(image, result, params, options, &why)) {
            std::fprintf(stderr, "engine_time: %s\n", why.c_str());
            return 1;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.6f\n", best);
    return 0;
}

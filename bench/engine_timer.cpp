// Times the density engine on generated land-cover maps held in memory, on
// commands read from standard input, one a line, so that a script can take
// turns with another program in one run (bench/large_disks, bench/nodata_blobs):
//   disk R THREADS           ComputeDensity, a disk of radius R
//   square R THREADS         ComputeDensity, a square of range R
//   nodata SHAPE R THREADS   ComputeNoDataDensity with the map's NoData blobs
//                            (SHAPE disk or square, partial edges)
//   plain SHAPE R THREADS    the same window on the map without NoData
// Each prints the milliseconds of one treatment; "isa" prints the vector path.
//   engine_timer [--size N] [--blob CELLS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "LandCoverMaps.h"
#include "density/Density.h"
#include "density/Isa.h"
#include "density/NoData.h"

namespace {

using Clock = std::chrono::steady_clock;

DensitySettings Window(const std::string& shape, int32_t size)
{
    DensitySettings p;
    p.MinThreshold = 60;
    p.MaxThreshold = 100;
    p.Window = shape == "square" ? SquareOrDisk::Square : SquareOrDisk::Circle;
    p.Size = size;
    p.Scale = ShareScale::Percent;
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    int32_t side = 10000, blob = 8;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string flag = argv[k];
        if (flag == "--size")
            side = std::atoi(argv[k + 1]);
        else if (flag == "--blob")
            blob = std::atoi(argv[k + 1]);
    }
    const Raster plain = landcover::Classes(side);
    Raster blobs = AllocateRaster(side, side);
    std::memcpy(blobs.Data(), plain.Data(), static_cast<size_t>(plain.Size()));
    landcover::AddBlobs(blobs, blob);
    Raster result = AllocateRaster(side, side);
    result.Fill(1);
    std::fprintf(stderr, "map %d x %d, NoData blobs of %d cells: %.1f %% NoData\n", side, side, blob,
                 100 * landcover::NoDataShare(blobs));
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string what, shape = "disk";
        int32_t size = 0;
        int threads = 0;
        in >> what;
        if (what == "isa") {
            std::printf("%s\n", ActiveIsaPath().c_str());
            std::fflush(stdout);
            continue;
        }
        if (what == "nodata" || what == "plain")
            in >> shape;
        else
            shape = what;
        in >> size >> threads;
        DensityOptions options;
        options.Threads = threads;
        NoDataRule rule;
        rule.PartialEdges = true;
        rule.NoData = landcover::kNoData;
        std::string why;
        const auto t0 = Clock::now();
        const bool done =
            what == "nodata"  ? ComputeNoDataDensity(blobs, result, Window(shape, size), rule, options, &why)
            : what == "plain" ? ComputeNoDataDensity(plain, result, Window(shape, size), rule, options, &why)
                              : ComputeDensity(plain, result, Window(shape, size), options, &why);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!done) {
            std::printf("error %s\n", why.c_str());
        } else {
            std::printf("%.3f\n", ms);
        }
        std::fflush(stdout);
    }
    return 0;
}

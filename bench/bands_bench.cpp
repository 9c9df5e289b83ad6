// The windows of DensityBands.h streamed on a land-cover-like map (classes in
// patches) of SIZE x SIZE pixels, held in memory as 8-bit and as 16-bit
// samples (the same classes, their codes times 250), each band written to a
// .raw file through the strip writer, on all threads. Runs, timed in turn
// round after round (the fastest of each kept):
//   disk 33 | ring 10:33 | disk 100 | five disks 10, 20, 33, 50, 100 in one run |
//   disk 33 of the 16-bit map | disk 30 | Gaussian sigma 10
// and prints the times and the four ratios the goals are about. Run it
// through bench/bands, which runs it once per instruction-set path.
//   bands_bench [--size N] [--rounds N] [--dir FOLDER]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "density/DensityBands.h"
#include "density/Isa.h"
#include "raster/StripWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Eight classes in patches of 20 to 120 pixels, and 3 % of single cells of another class.
SampleRaster LandCover(int32_t size, SampleType type)
{
    const uint8_t classes[] = {20, 45, 70, 90, 130, 160, 220, 250};
    SampleRaster map(type, size, size);
    std::mt19937 rng(11);
    const int32_t patch = 64;
    const int32_t across = size / patch + 2;
    std::vector<uint8_t> base(static_cast<size_t>(across * across));
    std::vector<int32_t> shiftY(base.size()), shiftX(base.size());
    for (size_t k = 0; k < base.size(); ++k) {
        base[k] = classes[rng() % 8];
        shiftY[k] = static_cast<int32_t>(rng() % patch);
        shiftX[k] = static_cast<int32_t>(rng() % patch);
    }
    for (int32_t i = 0; i < size; ++i)
        for (int32_t j = 0; j < size; ++j) {
            // Patch edges shifted per patch, so that patches are not a grid.
            const int32_t pi = i / patch, pj = j / patch;
            const size_t k = static_cast<size_t>(pi * across + pj);
            const int32_t qi = (i + shiftY[k] / 2) / patch, qj = (j + shiftX[k] / 2) / patch;
            uint8_t v = base[static_cast<size_t>(qi * across + qj)];
            if (rng() % 100 < 3)
                v = classes[rng() % 8];
            if (type == SampleType::UInt8) {
                map.Line(i)[j] = v;
            } else {
                const auto wide = static_cast<uint16_t>(v * 250);
                std::memcpy(map.Line(i) + 2 * j, &wide, 2);
            }
        }
    return map;
}

DensityBand Band(const DensityWindow& window, SampleType type)
{
    DensityBand band;
    const int32_t factor = type == SampleType::UInt8 ? 1 : 250;
    band.Min = 60 * factor;  // the classes 70 and 90: forest
    band.Max = 100 * factor;
    band.Window = window;
    return band;
}

struct Run {
    const char* Name;
    DensityBands Bands;
    const SampleRaster* Map;
    double Best = 1e30;
};

// One run: streamed from the map in memory to .raw files in `dir`, committed, then removed.
double Time(Run& run, const std::string& dir)
{
    const SampleRaster& map = *run.Map;
    const int64_t lineBytes = int64_t{map.Columns()} * SampleBytes(map.Type());
    std::vector<std::unique_ptr<StripWriter>> writers;
    std::vector<StripWrite> writes;
    std::vector<std::string> paths;
    const auto start = Clock::now();
    for (size_t b = 0; b < run.Bands.Bands.size(); ++b) {
        StripOutput out;
        out.Path = dir + "/band-" + std::to_string(b) + ".raw";
        out.Lines = map.Lines();
        out.Columns = map.Columns();
        std::string why;
        writers.push_back(OpenStripWriter(out, &why));
        if (!writers.back()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::exit(1);
        }
        paths.push_back(out.Path);
        StripWriter* writer = writers.back().get();
        writes.push_back([writer](const uint8_t* lines, int64_t count, std::string* why) {
            return writer->Write(lines, count, why);
        });
    }
    const StripRead read = [&](int64_t first, int64_t count, uint8_t* out, std::string*) {
        std::memcpy(out, map.Line(static_cast<int32_t>(first)), static_cast<size_t>(count * lineBytes));
        return true;
    };
    std::string why;
    StreamOptions options;
    options.WritersApart = true;
    bool ok = StreamDensityBands(map.Lines(), map.Columns(), run.Bands, options, read, writes, &why);
    for (auto& w : writers)
        ok = ok && w->Commit(&why);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", run.Name, why.c_str());
        std::exit(1);
    }
    for (const std::string& p : paths) {
        std::filesystem::remove(p);
        std::filesystem::remove(std::filesystem::path(p).replace_extension(".txt"));
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    int32_t size = 10000;
    int rounds = 3;
    std::string dir = std::filesystem::temp_directory_path().string();
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string option = argv[k];
        if (option == "--size")
            size = std::atoi(argv[k + 1]);
        else if (option == "--rounds")
            rounds = std::atoi(argv[k + 1]);
        else if (option == "--dir")
            dir = argv[k + 1];
    }
    const SampleRaster eight = LandCover(size, SampleType::UInt8);
    const SampleRaster sixteen = LandCover(size, SampleType::UInt16);
    const auto one = [&](const char* name, const DensityWindow& w, const SampleRaster& map) {
        Run run{name, {}, &map};
        run.Bands.Samples = map.Type();
        run.Bands.Bands = {Band(w, map.Type())};
        return run;
    };
    std::vector<Run> runs = {
        one("disk 33", {WindowKind::Circle, 33, 0, 0}, eight),
        one("ring 10:33", {WindowKind::Ring, 33, 10, 0}, eight),
        one("disk 100", {WindowKind::Circle, 100, 0, 0}, eight),
        {"disks 10,20,33,50,100", {}, &eight},
        one("disk 33, 16-bit", {WindowKind::Circle, 33, 0, 0}, sixteen),
        one("disk 30", {WindowKind::Circle, 30, 0, 0}, eight),
        one("gaussian 10", {WindowKind::Gaussian, 0, 0, 10}, eight),
    };
    for (int32_t r : {10, 20, 33, 50, 100})
        runs[3].Bands.Bands.push_back(Band({WindowKind::Circle, r, 0, 0}, SampleType::UInt8));
    for (int round = 0; round < rounds; ++round)
        for (Run& run : runs)
            run.Best = std::min(run.Best, Time(run, dir));
    std::printf("path %s, %d x %d, %d rounds, fastest of each (s):\n", ActiveIsaPath().c_str(), size, size, rounds);
    for (const Run& run : runs)
        std::printf("  %-24s %.3f\n", run.Name, run.Best);
    const auto ratio = [&](const char* what, const Run& a, const Run& b, double goal) {
        const double x = a.Best / b.Best;
        std::printf("  %-42s %.2f x (goal %.1f) %s\n", what, x, goal, x <= goal ? "met" : "NOT MET");
    };
    ratio("ring 10:33 / disk 33", runs[1], runs[0], 2);
    ratio("five disks in one run / disk 100", runs[3], runs[2], 3);
    ratio("16-bit disk 33 / 8-bit disk 33", runs[4], runs[0], 1.5);
    ratio("gaussian sigma 10 / disk 30", runs[6], runs[5], 3);
    return 0;
}

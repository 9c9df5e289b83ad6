// Speed of the colouring of a 10000 x 10000 density result (values 0..100, as a
// 0-100 treatment gives) beside a memcpy of 400 MB on one thread, and of the
// result window showing the coloured picture. Each colouring result carries
// x_memcpy: its time over that memcpy's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "color/Coloring.h"
#include "color/Palettes.h"

#ifdef DENSIMAP_BENCH_GUI
#include <QApplication>

#include "raster/GuiTools.h"
#include "views/ResultImage.h"
#endif

namespace {

constexpr int32_t kSide = 10000;
// 400 * 2^20 = 419,430,400 bytes, whereas the density result holds 100,000,000: x_memcpy compares
// times, not bytes per second.
constexpr size_t kCopyBytes = size_t{400} << 20;

// Built on the first call and then shared, so the filling is paid once. The fixed seed gives the
// same pixels in each run, and % 101 keeps them in 0..100.
const Raster& Result()
{
    static const Raster result = [] {
        Raster r = AllocateRaster(kSide, kSide);
        std::mt19937 rng(3);
        for (int64_t k = 0; k < r.Size(); ++k)
            r.Data()[k] = static_cast<uint8_t>(rng() % 101);
        return r;
    }();
    return result;
}

// Source and target touched once, so the copy sees no fresh pages.
struct CopyBuffers {
    std::vector<uint8_t> from = std::vector<uint8_t>(kCopyBytes, 1);
    std::vector<uint8_t> to = std::vector<uint8_t>(kCopyBytes, 2);
};

// Allocated on first use and held until the process ends, about 800 MB for the pair.
// BM_Memcpy400MB and MemcpySeconds copy between the same two blocks.
CopyBuffers& Buffers()
{
    static CopyBuffers buffers;
    return buffers;
}

// The fastest of five copies, measured on the first call and kept, so that the colouring results
// of one run are all divided by the same number.
double MemcpySeconds()
{
    static const double seconds = [] {
        CopyBuffers& b = Buffers();
        double best = 1e9;
        for (int k = 0; k < 5; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            std::memcpy(b.to.data(), b.from.data(), kCopyBytes);
            // Nothing reads the target, so without this the compiler could drop the copy.
            benchmark::DoNotOptimize(b.to.data());
            const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
            best = std::min(best, d.count());
        }
        return best;
    }();
    return seconds;
}

void BM_Memcpy400MB(benchmark::State& state)
{
    CopyBuffers& b = Buffers();
    for (auto _ : state) {
        std::memcpy(b.to.data(), b.from.data(), kCopyBytes);
        benchmark::DoNotOptimize(b.to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopyBytes));
}

// Times `color` (the part after `prepare`) in every iteration.
template <class Prepare, class Color>
void TimeColoring(benchmark::State& state, Prepare prepare, Color color)
{
    double total = 0;
    for (auto _ : state) {
        // Runs inside the benchmark's own iteration, so the reported time includes it; only
        // x_memcpy, built from the inner clock, leaves it out.
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        color();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        total += d.count();
    }
    // Mean time of `color` over the fastest copy: 2 s in 4 iterations beside a copy of 0.1 s gives
    // 0.5 / 0.1 = 5. The first call of MemcpySeconds comes after the loop, so its copies are not
    // counted in the iterations.
    state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / MemcpySeconds();
}

// Both passes into a picture allocated once; argument: smoothing (0/1).
void BM_Coloring(benchmark::State& state)
{
    IMAGE picture(kSide, kSide, IMAGE::Rgb);
    ColorTable table;
    TimeColoring(
        state, [&] { LoadPalette(table, 0, ShareScale::Percent); },
        [&] {
            ColorDensityImage(Result(), kSide, kSide, state.range(0) != 0, table, picture);
            benchmark::DoNotOptimize(picture.Row(0));
        });
}

// What the command does before showing: a new picture, then both passes.
void BM_ColoringNewPicture(benchmark::State& state)
{
    ColorTable table;
    TimeColoring(
        state, [&] { LoadPalette(table, 0, ShareScale::Percent); },
        [&] {
            // Created and destroyed inside the timed part, so x_memcpy also counts allocating and
            // releasing the picture.
            IMAGE picture(kSide, kSide, IMAGE::Rgb);
            ColorDensityImage(Result(), kSide, kSide, false, table, picture);
            benchmark::DoNotOptimize(picture.Row(0));
        });
}

// No palette loaded: the rule pixel by pixel with its working colour.
void BM_ColoringWithoutPalette(benchmark::State& state)
{
    IMAGE picture(kSide, kSide, IMAGE::Rgb);
    ColorTable table;
    // The table is reset to its default state before each round, where the other colourings load
    // palette 0.
    TimeColoring(
        state, [&] { table = ColorTable{}; },
        [&] {
            ColorDensityImage(Result(), kSide, kSide, false, table, picture);
            benchmark::DoNotOptimize(picture.Row(0));
        });
}

BENCHMARK(BM_Memcpy400MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Coloring)->ArgName("smoothing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColoringNewPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two iterations are set here instead of letting the library choose the count.
BENCHMARK(BM_ColoringWithoutPalette)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

#ifdef DENSIMAP_BENCH_GUI

const IMAGE& ColoredPicture()
{
    // Coloured once, with smoothing, and kept until the process ends, so the references handed out
    // stay valid.
    static const std::unique_ptr<IMAGE> picture = [] {
        auto p = std::make_unique<IMAGE>(kSide, kSide, IMAGE::Rgb);
        ColorTable table;
        LoadPalette(table, 0, ShareScale::Percent);
        ColorDensityImage(Result(), kSide, kSide, true, table, *p);
        return p;
    }();
    return *picture;
}

// The least a host must answer for the window to run alone: the zoom tool is never down and status
// texts are dropped.
class NoHost : public ImageWindowHost {
public:
    bool ZoomToolDown() const override { return false; }
    void SetStatusPanels(const QString&, const QString&, const QString&) override {}
};

void BM_ImageToBitmap(benchmark::State& state)
{
    const IMAGE& picture = ColoredPicture();
    for (auto _ : state) {
        auto bitmap = ImageToBitmap(picture);
        benchmark::DoNotOptimize(bitmap->constBits());
    }
}

// The result window shows the picture: conversion, 1:1, and the paint of its view.
void BM_ShowImage(benchmark::State& state)
{
    const IMAGE& picture = ColoredPicture();
    Document doc;
    doc.LineCount = kSide;
    doc.ColumnCount = kSide;
    // Declared before the window, as `doc` is, so both are destroyed after it.
    NoHost host;
    TResultImageForm window(doc, host);
    window.resize(800, 600);
    window.show();
    // Handles the events of the first showing before the timed loop starts.
    QApplication::processEvents();
    for (auto _ : state) {
        window.ShowImage(picture);
        // repaint() paints at once, where update() would only queue a paint; processEvents then
        // handles what is still pending within the same iteration.
        window.PaintBox->repaint();
        QApplication::processEvents();
    }
}

BENCHMARK(BM_ImageToBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowImage)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

}  // namespace

int main(int argc, char** argv)
{
#ifdef DENSIMAP_BENCH_GUI
    // Must come before QApplication, which picks its platform when constructed. A platform already
    // set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Takes Qt's own options out of argv first; Initialize then takes the benchmark's, and
    // whatever is left ends the program with 1.
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

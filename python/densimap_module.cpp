// The Python module _densimap: the density engine, the colouring, the gray
// counts and the disk on numpy arrays of 8-bit samples, with the batch tool's
// rules and messages.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "python/Module.h"

#include "color/ColorTable.h"
#include "color/Palettes.h"
#include "density/Density.h"
#include "density/DensityBands.h"
#include "density/Disk.h"
#include "density/NoData.h"
#include "density/Streaming.h"
#include "job/DensityJob.h"
#include "job/ResultFile.h"
#include "raster/Parallel.h"
#include "raster/Raster.h"
#include "stats/GrayCounts.h"

namespace py = pybind11;
using namespace densimap_py;

namespace {

// A reason of the core's for an image in memory: short of memory, or bad parameters.
[[noreturn]] void RaiseReason(const std::string& why)
{
    Raise({why.rfind("Not enough memory", 0) == 0 ? RefusalKind::Memory : RefusalKind::Usage, why});
}

// A 2-D array of 8-bit samples as the copies read it: the first sample and the
// byte steps from line to line and from column to column, of any sign.
struct Samples {
    const uint8_t* First = nullptr;
    int64_t Lines = 0;
    int64_t Columns = 0;
    py::ssize_t LineStep = 0;
    py::ssize_t ColumnStep = 0;
};

// `object` as an array of 2-D uint8 samples; TypeError for any other kind.
// The array keeps the samples alive while the GIL is released.
py::array ArrayOf(const py::object& object, const char* name)
{
    py::array array = py::array::ensure(object);
    if (!array)
        throw py::type_error(std::string(name) + " must be a numpy array of uint8, not " +
                             py::str(py::type::of(object).attr("__name__")).cast<std::string>());
    if (array.ndim() != 2)
        throw py::type_error(std::string(name) + " must be a 2-D array (lines x columns), not " +
                             std::to_string(array.ndim()) + "-D");
    if (array.dtype().kind() != 'u' || array.itemsize() != 1)
        throw py::type_error(std::string(name) + " must be an array of uint8 (8-bit gray values), not " +
                             py::str(array.dtype()).cast<std::string>());
    return array;
}

Samples SamplesOf(const py::array& array)
{
    Samples s;
    s.First = static_cast<const uint8_t*>(array.data());
    s.Lines = array.shape(0);
    s.Columns = array.shape(1);
    s.LineStep = array.strides(0);
    s.ColumnStep = array.strides(1);
    return s;
}

// Lines first..first+count-1 of `s` into `out`, one line after the other.
// Across columns the lines go 64 at a time, so that a Fortran-ordered array is
// read along its columns instead of one cache line per sample.
void CopyLines(const Samples& s, int64_t first, int64_t count, uint8_t* out)
{
    const auto columns = static_cast<size_t>(s.Columns);
    if (s.ColumnStep == 1) {
        for (int64_t i = 0; i < count; ++i)
            std::memcpy(out + i * s.Columns, s.First + (first + i) * s.LineStep, columns);
        return;
    }
    constexpr int64_t kTile = 64;
    for (int64_t top = 0; top < count; top += kTile) {
        const int64_t rows = std::min(kTile, count - top);
        const uint8_t* in = s.First + (first + top) * s.LineStep;
        uint8_t* to = out + top * s.Columns;
        for (int64_t j = 0; j < s.Columns; ++j)
            for (int64_t i = 0; i < rows; ++i)
                to[i * s.Columns + j] = in[i * s.LineStep + j * s.ColumnStep];
    }
}

// A raster is the only image the engine reads and it owns its samples, so the
// array's samples are copied into one, in parts on several threads.
void CopyInto(const Samples& s, Raster& raster)
{
    RunInParts(s.Lines, FreshMemoryParts(s.Lines * s.Columns), [&](int64_t, int64_t from, int64_t to) {
        CopyLines(s, from, to - from, raster.Data() + from * s.Columns);
    });
}

// ValueError past the engine's largest image.
void RefuseSize(const Samples& s)
{
    if (s.Lines > INT32_MAX || s.Columns > INT32_MAX || s.Lines * s.Columns > kMaxImageSamples)
        throw py::value_error("an image of " + SizeText(s.Lines, s.Columns) + " samples is larger than the " +
                              std::to_string(kMaxImageSamples) + " samples the density computes");
}

// Whether the engine reads the array where it lies: its lines one after the
// other, each sample after the one before (C order), in the machine's byte order.
bool ReadInPlace(const py::array& array)
{
    const py::ssize_t item = array.itemsize();
    return array.data() != nullptr && array.shape(0) > 0 && array.shape(1) > 0 && array.strides(1) == item &&
           array.strides(0) == array.shape(1) * item;
}

// A new raster of the array's size; ValueError past the engine's largest image,
// MemoryError when the memory cannot be had.
Raster RasterFor(const Samples& s)
{
    RefuseSize(s);
    Raster raster = AllocateRaster(static_cast<int32_t>(s.Columns), static_cast<int32_t>(s.Lines));
    if (!raster)
        RaiseReason("Not enough memory for an image of " + SizeText(s.Lines, s.Columns) + ".");
    return raster;
}

// The raster the engine reads: the array's own samples when it can read them
// in place (kept alive by the caller, which holds the array), else a new
// raster they are copied into (`copy` says so).
Raster InputFor(const py::array& array, const Samples& s, bool& copy)
{
    RefuseSize(s);
    copy = !ReadInPlace(array);
    if (!copy)
        return RasterView(static_cast<const uint8_t*>(array.data()), static_cast<int32_t>(s.Columns),
                          static_cast<int32_t>(s.Lines));
    return RasterFor(s);
}

// The raster, lines of values of type T, as a numpy array that owns it: the
// result is never copied.
template <class T>
py::array_t<T> ArrayOwning(Raster&& raster)
{
    auto held = std::make_unique<Raster>(std::move(raster));
    constexpr py::ssize_t item = sizeof(T);
    const py::ssize_t lines = held->Lines(), columns = held->Columns() / item;
    auto* data = reinterpret_cast<T*>(held->Data());
    py::capsule owner(held.get(), [](void* p) { delete static_cast<Raster*>(p); });
    held.release();
    return py::array_t<T>({lines, columns}, {columns * item, item}, data, owner);
}

// A 2-D array of uint8, uint16 or int16 samples; TypeError for any other kind.
std::pair<py::array, SampleType> SampleArrayOf(const py::object& object)
{
    py::array array = py::array::ensure(object);
    if (!array || array.ndim() != 2)
        return {ArrayOf(object, "image"), SampleType::UInt8};  // its TypeError
    const char kind = array.dtype().kind();
    const py::ssize_t size = array.itemsize();
    // 16-bit samples in the other byte order are read as numbers, not as bytes.
    if (size == 2 && (kind == 'u' || kind == 'i') && !array.dtype().attr("isnative").cast<bool>())
        array = array.attr("astype")(array.dtype().attr("newbyteorder")("="));
    if (kind == 'u' && size == 2)
        return {array, SampleType::UInt16};
    if (kind == 'i' && size == 2)
        return {array, SampleType::Int16};
    return {ArrayOf(object, "image"), SampleType::UInt8};
}

// The one window of an image in memory, in pixels.
WindowChoice WindowOf(std::optional<int32_t> square, std::optional<int32_t> circle,
                      const std::optional<std::pair<int32_t, int32_t>>& ring, std::optional<double> gaussian)
{
    const int given = square.has_value() + circle.has_value() + ring.has_value() + gaussian.has_value();
    if (given == 0)
        throw py::value_error("one of square=RANGE or circle=RADIUS is required (or ring=(R1, R2), gaussian=SIGMA)");
    if (square && circle)
        throw py::value_error("square and circle exclude each other: give one of them");
    if (given > 1)
        throw py::value_error("give one window: square, circle, ring or gaussian");
    if (square)
        return PixelWindow(WindowKind::Square, *square);
    if (circle)
        return PixelWindow(WindowKind::Circle, *circle);
    if (ring)
        return PixelWindow(WindowKind::Ring, ring->second, ring->first);
    return PixelWindow(WindowKind::Gaussian, *gaussian);
}

// The request of the density of an image in memory, which declares no NoData,
// from its arguments; ValueError with the batch tool's reason for what it refuses.
DensityRequest ArrayRequest(SampleType samples, int32_t min, int32_t max, const WindowChoice& window, ValueType values,
                            bool centered, int32_t scale, std::optional<int32_t> nodata,
                            std::optional<int32_t> nodataOut, int32_t minValid, const std::optional<std::string>& edges,
                            int threads)
{
    DensityRequest r;
    r.Spelling = PythonSpelling();
    r.Classes = {{min, max}};
    r.Windows = {window};
    r.Values = values;
    r.Samples = samples;
    r.Count = centered ? Counting::Centered : Counting::AllConfigurations;
    r.Scale = ScaleOf(scale);
    r.EdgeRule = EdgesOf(edges);
    r.NoData = nodata ? NoDataChoice::Value : NoDataChoice::None;
    r.NoDataValue = nodata.value_or(0);
    r.NoDataOut = nodataOut;
    r.MinValid = minValid;
    r.Threads = threads;
    if (auto refusal = CheckDensityParameters(r))
        Raise(*refusal);
    return r;
}

// The lines of `array` into `input`, sample by sample (any strides).
void CopySamples(const py::array& array, SampleRaster& input)
{
    const auto* first = static_cast<const uint8_t*>(array.data());
    const py::ssize_t lines = array.shape(0), columns = array.shape(1);
    const py::ssize_t lineStep = array.strides(0), columnStep = array.strides(1);
    const int bytes = SampleBytes(input.Type());
    for (py::ssize_t i = 0; i < lines; ++i)
        for (py::ssize_t j = 0; j < columns; ++j)
            std::memcpy(input.Line(static_cast<int32_t>(i)) + j * bytes, first + i * lineStep + j * columnStep,
                        static_cast<size_t>(bytes));
}

// ValueError for nodata_out under a rule that leaves no NoData out, which
// would mark nothing.
void RefuseUnusedNoDataOut(bool aware, const std::optional<int32_t>& nodataOut)
{
    if (!aware && nodataOut)
        throw py::value_error("nodata_out needs NoData left out of the windows: give nodata=V or edges='partial'");
}

// The engine's options of a call: its threads, the cancel flag, and the
// progress into `shown` when the caller asked for it.
DensityOptions EngineOptions(int threads, const std::atomic<bool>& cancel, const py::object& progress,
                             const std::shared_ptr<Progress>& shown)
{
    DensityOptions options;
    options.Threads = threads;
    options.Cancel = &cancel;
    if (!progress.is_none())
        options.Progress = [shown](int64_t done, int64_t total) { shown->Set(done, total); };
    return options;
}

// The window of a request for an image in memory, whose sizes are pixels.
DensityWindow WindowInPixels(const DensityRequest& request)
{
    std::vector<DensityWindow> windows;
    if (auto refusal = WindowsInPixels(request, GeoReference{}, {}, windows))
        Raise(*refusal);
    return windows.front();
}

// Any window, sample and value type through the bands of the core: a uint8
// or float32 array of the image's shape.
py::array BandDensity(const py::array& array, const DensityRequest& request, const py::object& cancel,
                      const py::object& progress)
{
    auto shown = std::make_shared<Progress>();
    const py::object poll = ProgressPoll(cancel, progress, shown);
    DensityBands bands;
    bands.Samples = *request.Samples;
    if (auto refusal = NoDataRuleOf(request, GeoReference{}, bands.Samples, bands.Rule))
        Raise(*refusal);
    RefuseUnusedNoDataOut(bands.Rule.Aware(), request.NoDataOut);
    bands.Bands = BandsOf(request, {WindowInPixels(request)});
    std::string why;
    if (!DensityBandsServed(bands, &why))
        RaiseReason(why);
    const py::ssize_t lines = array.shape(0), columns = array.shape(1);
    if (lines > INT32_MAX || columns > INT32_MAX || lines * columns * 4 > kMaxImageSamples)
        throw py::value_error("an image of " + SizeText(lines, columns) + " samples is larger than the " +
                              std::to_string(kMaxImageSamples / 4) +
                              " samples the density computes in floats or 16 bits");
    const bool copy = !ReadInPlace(array);
    SampleRaster input = copy ? SampleRaster(bands.Samples, static_cast<int32_t>(columns), static_cast<int32_t>(lines))
                              : SampleRaster(bands.Samples, static_cast<int32_t>(columns),
                                             RasterView(static_cast<const uint8_t*>(array.data()),
                                                        static_cast<int32_t>(columns * SampleBytes(bands.Samples)),
                                                        static_cast<int32_t>(lines)));
    if (!input)
        RaiseReason("Not enough memory for an image of " + SizeText(lines, columns) + ".");
    std::vector<Raster> results;
    const bool computed = RunInterruptible(
        [&](const std::atomic<bool>& stop) {
            if (copy)
                CopySamples(array, input);
            return ComputeDensityBands(input, bands, results, EngineOptions(request.Threads, stop, progress, shown),
                                       &why);
        },
        poll);
    if (!computed)
        RaiseReason(why);
    ProgressDone(progress, *shown);
    if (request.Values == ValueType::Byte)
        return ArrayOwning<uint8_t>(std::move(results[0]));
    return ArrayOwning<float>(std::move(results[0]));
}

py::array Density(const py::object& image, int32_t min, int32_t max, std::optional<int32_t> square,
                  std::optional<int32_t> circle, const std::optional<std::pair<int32_t, int32_t>>& ring,
                  std::optional<double> gaussian, const py::object& dtype, bool centered, int32_t scale,
                  std::optional<int32_t> nodata, std::optional<int32_t> nodataOut, int32_t minValid,
                  const std::optional<std::string>& edges, int threads, const py::object& cancel,
                  const py::object& progress)
{
    const auto [array, samples] = SampleArrayOf(image);
    const ValueType values = ValuesOfDtype(dtype);
    const WindowChoice window = WindowOf(square, circle, ring, gaussian);
    const DensityRequest request =
        ArrayRequest(samples, min, max, window, values, centered, scale, nodata, nodataOut, minValid, edges, threads);
    if (samples != SampleType::UInt8 || values != ValueType::Byte || ring || gaussian)
        return BandDensity(array, request, cancel, progress);
    // 8-bit shares of a square or a disk: the classic engine, as always.
    auto shown = std::make_shared<Progress>();
    const py::object poll = ProgressPoll(cancel, progress, shown);
    NoDataRule rule;
    if (auto refusal = NoDataRuleOf(request, GeoReference{}, rule))
        Raise(*refusal);
    RefuseUnusedNoDataOut(rule.Aware(), nodataOut);
    const DensitySettings params = ParametersOf(request, request.Classes.front());
    const Samples samplesOf = SamplesOf(array);
    bool copy = true;
    Raster original = InputFor(array, samplesOf, copy);
    Raster result = RasterFor(samplesOf);
    std::string why;
    const bool computed = RunInterruptible(
        [&](const std::atomic<bool>& cancelled) {
            if (copy)
                CopyInto(samplesOf, original);
            return ComputeNoDataDensity(original, result, params, rule,
                                        EngineOptions(threads, cancelled, progress, shown), &why);
        },
        poll);
    if (!computed)
        RaiseReason(why);
    ProgressDone(progress, *shown);
    return ArrayOwning<uint8_t>(std::move(result));
}

py::tuple Colour(const py::object& density, int palette, bool smooth, int32_t scale)
{
    const py::array array = ArrayOf(density, "result");
    if (palette < 1 || palette > kPaletteCount)
        throw py::value_error("palette must be from 1 to " + std::to_string(kPaletteCount) + ", not " +
                              std::to_string(palette));
    const ShareScale share = ScaleOf(scale);
    const Samples s = SamplesOf(array);
    RefuseSize(s);
    std::array<bool, 256> seen{};
    RunInterruptible([&](const std::atomic<bool>& cancel) {
        for (int64_t i = 0; i < s.Lines && !cancel.load(std::memory_order_relaxed); ++i) {
            const uint8_t* line = s.First + i * s.LineStep;
            for (int64_t j = 0; j < s.Columns; ++j)
                seen[line[j * s.ColumnStep]] = true;
        }
        return true;
    });
    // As the batch tool colours its output.
    ColorTable classes;
    Palette colours;
    if (std::string why; !PaletteColours(palette, share, smooth, seen, classes, colours, &why))
        throw std::runtime_error(why);
    py::array_t<uint8_t> rgb({py::ssize_t{256}, py::ssize_t{3}});
    auto cells = rgb.mutable_unchecked<2>();
    for (py::ssize_t v = 0; v < 256; ++v) {
        const PaletteEntry& e = colours.Entries[static_cast<size_t>(v)];
        cells(v, 0) = e.Red;
        cells(v, 1) = e.Green;
        cells(v, 2) = e.Blue;
    }
    return py::make_tuple(array, rgb);
}

// The counts of every gray value, read strip by strip: the array is not copied whole.
GrayCounts CountsOf(const py::object& image)
{
    const py::array array = ArrayOf(image, "image");
    const Samples s = SamplesOf(array);
    if (s.Columns > INT32_MAX)
        throw py::value_error("an image of " + SizeText(s.Lines, s.Columns) + " samples has too many columns");
    GrayCounts counts{};
    std::string why;
    const bool done = RunInterruptible([&](const std::atomic<bool>& cancel) {
        StreamOptions options;
        options.Cancel = &cancel;
        const auto read = [&s](int64_t first, int64_t count, uint8_t* out, std::string*) {
            CopyLines(s, first, count, out);
            return true;
        };
        return StreamGrayCounts(s.Lines, static_cast<int32_t>(s.Columns), options, read, counts, &why);
    });
    if (!done)
        RaiseReason(why);
    return counts;
}

py::array_t<uint64_t> Histogram(const py::object& image, bool densityRules)
{
    return HistogramArray(CountsOf(image), densityRules);
}

int32_t GrayTones(const py::object& image) { return GrayToneCount(CountsOf(image)); }

py::array_t<bool> DiskMask(int32_t radius)
{
    Disk disk;
    std::string why;
    const int threads = CoreCount();
    if (!RunInterruptible([&](const std::atomic<bool>&) { return BuildDisk(radius, disk, &why, threads); }))
        RaiseReason(why);
    const py::ssize_t side = 2 * py::ssize_t{radius} + 1;
    py::array_t<bool> mask({side, side});
    bool* cells = mask.mutable_data();
    std::fill(cells, cells + side * side, false);
    for (const DiskRun& run : disk.Runs)
        std::fill(cells + (run.Line + radius) * side + (run.Left + radius),
                  cells + (run.Line + radius) * side + (run.Right + radius + 1), true);
    return mask;
}

}  // namespace

PYBIND11_MODULE(_densimap, m)
{
    m.doc() =
        "The density of an item in 8-bit gray-tone rasters: for every pixel, the share of item pixels (gray "
        "values from min to max) in a square or disk window centred on it. The results are the bytes "
        "densimap-cli writes for the same image and options.";
    g_cancelled = PyErr_NewExceptionWithDoc("densimap.Cancelled", "A treatment stopped by its cancel argument.",
                                            nullptr, nullptr);
    if (!g_cancelled)
        throw py::error_already_set();
    m.add_object("Cancelled", py::handle(g_cancelled));
    g_mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    AddJobs(m);

    m.def("density", &Density, py::arg("image"), py::arg("min"), py::arg("max"), py::kw_only(),
          py::arg("square") = py::none(), py::arg("circle") = py::none(), py::arg("ring") = py::none(),
          py::arg("gaussian") = py::none(), py::arg("dtype") = py::none(), py::arg("centered") = false,
          py::arg("scale") = 100, py::arg("nodata") = py::none(), py::arg("nodata_out") = py::none(),
          py::arg("min_valid") = 50, py::arg("edges") = py::none(), py::arg("threads") = 0,
          py::arg("cancel") = py::none(), py::arg("progress") = py::none(),
          R"(The density image of `image`, a 2-D numpy array of uint8, uint16 or int16 (any strides).

Item pixels have samples from `min` to `max` (inclusive). The window is a
square of (2 x square + 1) pixels on a side, the digital disk of radius
`circle`, the ring=(R1, R2) of the cells of the disk of R2 outside the disk of
R1 (0 <= R1 < R2; 0 is the centre cell), or Gaussian weights of sigma
`gaussian` pixels: give exactly one. dtype=numpy.float32 gives fractions (n / t
as a float, NaN for NoData) instead of uint8 shares. With `centered`, only pixels that are item pixels
themselves get a value (the others 0). `scale` is 100 (a percentage) or 255.
Pixels whose window leaves the image are 0, unless edges='partial'.

`nodata` (a sample of the image's type, or None: numpy arrays declare none) leaves those
cells out of the windows: a pixel then gets the share of the item in its
window's valid cells, and `nodata_out` (default 255; required on scale 255)
where it is NoData itself or fewer than `min_valid` percent of its window's
cells are valid. `edges` is 'zero' (windows that leave the image give 0) or
'partial' (the cells beyond the edges count as NoData); None gives 'partial'
with `nodata`, else 'zero'. `threads` is the number of worker threads (0: all
cores); the result does not depend on it. `cancel`, a threading.Event or a
callable, is polled every 20 ms: once it is set or returns true, the engine
stops and Cancelled is raised. `progress`, a callable, is called on the calling
thread now and then with (lines done, lines in all) while the engine runs, and
once more at the end.

Returns a new C-ordered uint8 array of the image's shape. The GIL is released
while the engine runs; Ctrl-C stops it and raises KeyboardInterrupt. Raises
ValueError for parameters the batch tool refuses, with its reason, TypeError for
an array that is not 2-D uint8, MemoryError when the memory cannot be had.)");

    m.def(
        "window_reach",
        [](std::optional<int32_t> square, std::optional<int32_t> circle,
           const std::optional<std::pair<int32_t, int32_t>>& ring, std::optional<double> gaussian) {
            DensityRequest request;
            request.Spelling = PythonSpelling();
            request.Windows = {WindowOf(square, circle, ring, gaussian)};
            return WindowReach(WindowInPixels(request));
        },
        py::kw_only(), py::arg("square") = py::none(), py::arg("circle") = py::none(), py::arg("ring") = py::none(),
        py::arg("gaussian") = py::none(),
        "How far the window of density() with these arguments reaches from its centre, in pixels: the halo a block "
        "computed apart needs.");

    m.def("colour", &Colour, py::arg("result"), py::arg("palette"), py::kw_only(), py::arg("smooth") = false,
          py::arg("scale") = 100,
          R"(The colouring of a density result with built-in colour table `palette` (1 to 5).

`smooth` blends the colours of neighbouring classes; `scale` (100 or 255) is
the scale the result was computed on. Returns (index image, colours): the
index image is `result` itself, and colours a 256 x 3 uint8 array whose line v
is the red, green and blue of value v, as the bitmap densimap-cli writes with
--palette holds them.)");

    m.def("histogram", &Histogram, py::arg("image"), py::kw_only(), py::arg("density_rules") = false,
          R"(How many pixels of `image` (2-D uint8) have each gray value, as a 256-entry uint64 array.

With `density_rules` the count of value 0 is 0, as in the histogram of a
density image (its border and the places without any item pixel).)");

    m.def("gray_tones", &GrayTones, py::arg("image"),
          "The number of gray values that occur in `image` (2-D uint8), 0 included.");

    m.def("disk", &DiskMask, py::arg("radius"),
          R"(The digital disk of `radius` (1 or more), the window of circle=radius, as a
(2 radius + 1) x (2 radius + 1) bool array centred on its middle cell.)");
}

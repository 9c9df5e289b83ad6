// The file-to-file jobs of the Python module: the density and the colouring
// of a file into a file, streamed by the core's job, with the batch tool's
// checks, memory budget and bytes.

#include <pybind11/stl.h>

#include <map>
#include <mutex>
#include <vector>

#include "job/ColourJob.h"
#include "job/CountJob.h"
#include "job/DensityJob.h"
#include "job/TreatmentRule.h"
#include "python/Module.h"
#include "raster/FileNames.h"

namespace densimap_py {

namespace {

// The keyword arguments of a call, each taken once; what is left is refused.
class Arguments {
public:
    // Copying a py::kwargs copies the reference, not the dict, so every pop below empties the
    // caller's kwargs too. The function name is held as a bare pointer and has to outlive this
    // object; the callers pass string literals.
    Arguments(const char* function, py::kwargs kwargs) : function_(function), kwargs_(std::move(kwargs)) {}

    bool Has(const char* name) const { return kwargs_.contains(name) && !kwargs_[name].is_none(); }

    // Absent and None both give an empty optional, so a caller's value_or default applies to
    // either. The key is popped before its value is looked at, which is how Finish later finds
    // only the names nobody asked for.
    template <class T>
    std::optional<T> Take(const char* name)
    {
        if (!kwargs_.contains(name))
            return std::nullopt;
        const py::object value = kwargs_.attr("pop")(name);
        if (value.is_none())
            return std::nullopt;
        try {
            return value.cast<T>();
        } catch (const py::cast_error&) {
            // Names the Python type that did not fit: scale="x" gives "scale must be a whole
            // number, not str".
            throw py::type_error(std::string(name) + " must be " + TypeName<T>() + ", not " +
                                 py::str(py::type::of(value).attr("__name__")).cast<std::string>());
        }
    }

    // Unlike Take, this keeps a given None apart from an absent keyword: the fallback is returned
    // only when the name is missing. It also leaves the type open, for arguments that accept
    // several kinds of value.
    py::object TakeObject(const char* name, py::object fallback = py::none())
    {
        return kwargs_.contains(name) ? py::object(kwargs_.attr("pop")(name)) : fallback;
    }

    // TypeError for a keyword the function does not take, as Python gives it.
    void Finish() const
    {
        // Throws on the first name still in the dict and does nothing on an empty one. It must run
        // after the last Take or TakeObject, or a valid keyword not yet taken would be refused.
        for (const auto& item : kwargs_)
            throw py::type_error(std::string(function_) + "() got an unexpected keyword argument '" +
                                 py::str(item.first).cast<std::string>() + "'");
    }

private:
    template <class T>
    static const char* TypeName()
    {
        // bool has to be tested before is_integral_v, which is true for bool as well. The last
        // branch serves the pairs and vectors of integers, so a new T of another kind needs its
        // own branch here.
        if constexpr (std::is_same_v<T, bool>)
            return "True or False";
        else if constexpr (std::is_same_v<T, std::string>)
            return "a string";
        else if constexpr (std::is_integral_v<T>)
            return "a whole number";
        else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>)
            return "a dict of texts";
        else
            return "a sequence of whole numbers";
    }

    const char* function_;
    py::kwargs kwargs_;
};

ShareScale ScaleArgument(Arguments& a) { return ScaleOf(a.Take<int>("scale").value_or(100)); }

// The item's classes: min and max, or classes=[(MIN, MAX), "MIN:MAX", ...].
void ClassesArgument(Arguments& a, DensityRequest& r)
{
    const py::object classes = a.TakeObject("classes");
    // Optionals, so that min=0 counts as given and is not mistaken for a missing bound.
    const std::optional<int32_t> min = a.Take<int32_t>("min"), max = a.Take<int32_t>("max");
    if (!classes.is_none() && (min || max))
        throw py::value_error("classes replaces min and max: give either");
    if (classes.is_none()) {
        // Names the first bound that is missing: with neither given the message asks for min, with
        // min alone it asks for max.
        if (!min || !max)
            throw py::value_error(std::string(min ? "max" : "min") +
                                  " is required (or give classes=[(MIN, MAX), ...])");
        r.Classes = {{*min, *max}};
        return;
    }
    // A str is itself iterable, so without this test the loop below would take "1:5" apart into
    // the items "1", ":" and "5".
    if (py::isinstance<py::str>(classes))
        throw py::type_error("classes must be a sequence of (MIN, MAX) pairs or \"MIN:MAX\" texts, not one text");
    // Pairs and texts may be mixed in one sequence, and r.Classes keeps the order given, which is
    // the order of the bands.
    for (const py::handle item : classes) {
        if (py::isinstance<py::str>(item)) {
            const std::string text = item.cast<std::string>();
            const std::optional<ItemClass> parsed = ParseItemClass(text);
            if (!parsed)
                throw py::value_error(ItemClassUsage(text));
            r.Classes.push_back(*parsed);
        } else {
            const auto pair = item.cast<std::pair<int32_t, int32_t>>();
            r.Classes.push_back({pair.first, pair.second});
        }
    }
    // Set for the classes form even when it holds a single class, so classes=[(1, 5)] stays
    // distinguishable from min=1, max=5, which leaves the flag alone.
    r.NamedClasses = true;
}

// A window size: a number of pixels, or a length with its unit ("1000m", "1.5km").
WindowLength SizeArgument(const py::handle& value, const char* name)
{
    if (py::isinstance<py::str>(value)) {
        const std::string text = value.cast<std::string>();
        if (const std::optional<WindowLength> length = ParseWindowLength(text))
            return *length;
        throw py::value_error(std::string(name) +
                              " must be a number of pixels or a length with its unit (1000m, "
                              "1.5km, 300ft), not '" +
                              text + "'");
    }
    // Whole numbers and fractions both travel as double, so 2.5 arrives unrounded. Nothing here
    // checks the range or whether the window kind accepts a fraction.
    if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value))
        return WindowLength{value.cast<double>(), ""};
    throw py::type_error(std::string(name) + " must be a number or a length such as '1000m', not " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
}

// The windows: square=, circle=, ring=(R1, R2) and gaussian=, each one size or
// a list of them, in that order; several give a band each.
void WindowChoices(Arguments& a, DensityRequest& r)
{
    // The order of this table, not the order of the keywords in the call, decides the order of
    // r.Windows and so of the bands: circle=5, square=[3, 7] gives square 3, square 7, circle 5.
    const struct {
        const char* name;
        WindowKind kind;
    } kinds[] = {{"square", WindowKind::Square},
                 {"circle", WindowKind::Circle},
                 {"ring", WindowKind::Ring},
                 {"gaussian", WindowKind::Gaussian}};
    for (const auto& k : kinds) {
        const py::object value = a.TakeObject(k.name);
        if (value.is_none())
            continue;
        // Only a list means several windows. A tuple is one value, because ring=(2, 5) is one
        // ring; for the same reason square=(3, 7) reaches SizeArgument whole and is a TypeError,
        // while ring=[(0, 2), (2, 5)] is two rings.
        const bool several = py::isinstance<py::list>(value);
        // A single value is wrapped in a list of one, so that both forms go through the same loop.
        py::list items = several ? py::list(value) : py::list();
        if (!several)
            items.append(value);
        for (const py::handle item : items) {
            WindowChoice choice;
            choice.Kind = k.kind;
            if (k.kind != WindowKind::Ring) {
                choice.Size = SizeArgument(item, k.name);
            } else if (py::isinstance<py::str>(item)) {
                const std::optional<WindowChoice> ring = ParseRing(item.cast<std::string>());
                if (!ring)
                    throw py::value_error("ring must be (R1, R2) or 'R1:R2', not '" + item.cast<std::string>() + "'");
                // Replaces the whole choice, the Kind set above included, with what ParseRing
                // returned.
                choice = *ring;
            } else {
                // The conversion takes any iterable, so inside a list a ring may also be written
                // as a list: ring=[[2, 5]].
                const py::tuple pair = py::tuple(py::reinterpret_borrow<py::object>(item));
                if (pair.size() != 2)
                    throw py::value_error("ring must be (R1, R2), its inner and outer radii");
                // The inner radius comes first and the outer one is kept in Size, the field the
                // other kinds use for their only length: ring=(2, 5) gives Inner 2 and Size 5.
                // Each radius is read on its own, so one may be pixels and the other a length.
                choice.Inner = SizeArgument(pair[0], k.name);
                choice.Size = SizeArgument(pair[1], k.name);
            }
            r.Windows.push_back(choice);
        }
    }
    // Reached with no window keyword at all, with each of them None, and also with an empty list
    // such as square=[].
    if (r.Windows.empty())
        throw py::value_error("one of square=RANGE or circle=RADIUS is required (or ring=(R1, R2), gaussian=SIGMA)");
}

// The windows are read first, so a call without a window hears of that before any complaint about
// its dtype or scale.
void WindowArguments(Arguments& a, DensityRequest& r)
{
    WindowChoices(a, r);
    r.Values = ValuesOfDtype(a.TakeObject("dtype"));
    r.Count = a.Take<bool>("centered").value_or(false) ? Counting::Centered : Counting::AllConfigurations;
    r.Scale = ScaleArgument(a);
}

void NoDataArguments(Arguments& a, DensityRequest& r)
{
    // The fallback text keeps an absent nodata apart from nodata=None: the first follows what the
    // input declares, the second leaves no cell out. Take would return an empty optional for both.
    const py::object nodata = a.TakeObject("nodata", py::str("declared"));
    if (nodata.is_none()) {
        r.NoData = NoDataChoice::None;
    } else if (py::isinstance<py::str>(nodata)) {
        // For 'declared' nothing is assigned, so r.NoData keeps the default that DensityRequest
        // gives it; changing that default would change what this keyword means.
        if (nodata.cast<std::string>() != "declared")
            throw py::value_error("nodata must be a gray value, None or 'declared', not '" +
                                  nodata.cast<std::string>() + "'");
    } else {
        r.NoData = NoDataChoice::Value;
        r.NoDataValue = nodata.cast<int32_t>();
    }
    // Stays empty when not given, so the job can tell a chosen output value from none; min_valid
    // below has a fixed default of 50 percent instead.
    r.NoDataOut = a.Take<int32_t>("nodata_out");
    r.MinValid = a.Take<int32_t>("min_valid").value_or(50);
    r.EdgeRule = EdgesOf(a.Take<std::string>("edges"));
}

// The memory budget: bytes, or a text such as "512M".
std::optional<int64_t> MemoryArgument(Arguments& a)
{
    // Taken as an object because a number and a text are both accepted. An empty result means no
    // budget was given and leaves the choice to the job.
    const py::object memory = a.TakeObject("memory");
    if (memory.is_none())
        return std::nullopt;
    if (!py::isinstance<py::str>(memory))
        return memory.cast<int64_t>();
    const std::optional<int64_t> bytes = ParseMemorySize(memory.cast<std::string>());
    if (!bytes)
        throw py::value_error("memory must be a number of bytes or a size as '512M' or '4G', not '" +
                              memory.cast<std::string>() + "'");
    return bytes;
}

// The input's band and whether it may be a mosaic, of a density or a colouring.
template <class Request>
void InputArguments(Arguments& a, Request& r)
{
    // 0 stands for no band given, since callers count bands from 1. That is why CountFile refuses
    // only negative numbers: its check must let this default through.
    r.Band = a.Take<int32_t>("band").value_or(0);
    r.AllowMosaic = a.Take<bool>("allow_vrt").value_or(false);
}

// The layout of a .tif output and the threads, of a density or a colouring.
template <class Request>
void OutputArguments(Arguments& a, Request& r)
{
    // Compression and level stay empty when absent, so the job can apply its own defaults and can
    // tell a level the caller chose from one nobody gave.
    r.Compression = a.Take<std::string>("compress");
    r.CompressionLevel = a.Take<int>("compress_level");
    r.Overviews = a.Take<bool>("overviews").value_or(false);
    r.Threads = a.Take<int>("threads").value_or(0);
}

void FileArguments(Arguments& a, DensityRequest& r)
{
    if (const auto size = a.Take<std::pair<int32_t, int32_t>>("size"))
        r.Size = RasterSize{size->first, size->second};
    InputArguments(a, r);
    // Read as a vector of any length rather than a fixed tuple, so that a wrong count gets its own
    // message: region=(0, 0, 10) is refused with "not 3 numbers". The length must be checked
    // before the four elements are indexed.
    if (const auto region = a.Take<std::vector<int64_t>>("region")) {
        if (region->size() != 4)
            throw py::value_error("region must be (LINE, COLUMN, LINES, COLUMNS), not " +
                                  std::to_string(region->size()) + " numbers");
        r.Part = Region{(*region)[0], (*region)[1], (*region)[2], (*region)[3]};
    }
    r.MemoryBudget = MemoryArgument(a);
    OutputArguments(a, r);
    r.Palette = a.Take<int>("palette");
    r.Smooth = a.Take<bool>("smooth").value_or(false);
    r.Style = a.Take<bool>("style").value_or(false);
}

OptionSpelling SpellingArgument(Arguments& a)
{
    return PythonSpelling(
        a.Take<std::map<std::string, std::string>>("names").value_or(std::map<std::string, std::string>{}));
}

// Builds the request that both run() and check() plan from, so the two read their options alike. A
// null cancel, progress or notes pointer means the function does not take that keyword: it stays
// in the dict and Finish refuses it, as for check(), which passes none of the three.
DensityRequest RequestOf(const char* function, const std::string& input, const std::string& output,
                         const py::kwargs& kwargs, py::object* cancel = nullptr, py::object* progress = nullptr,
                         py::object* notes = nullptr)
{
    Arguments a(function, kwargs);
    DensityRequest r;
    r.Spelling = SpellingArgument(a);
    r.Input = input;
    r.Output = output;
    ClassesArgument(a, r);
    WindowArguments(a, r);
    NoDataArguments(a, r);
    FileArguments(a, r);
    if (cancel)
        *cancel = a.TakeObject("cancel");
    if (progress)
        *progress = a.TakeObject("progress");
    if (notes)
        *notes = a.TakeObject("notes");
    // Comes last because each helper above removes its own keywords. A bad value is therefore
    // reported before an unknown name when a call has both.
    a.Finish();
    return r;
}

// Where a job's notes go: to `notes` when given, else to the "densimap" logger.
std::function<void(const std::string&)> NotesTo(const py::object& notes)
{
    // Checked here, before the job is planned, so that a wrong argument fails at once and not when
    // the first note arrives after a long run.
    if (!notes.is_none() && !PyCallable_Check(notes.ptr()))
        throw py::type_error("notes must be a callable taking the text of a note");
    // The logger's bound info method is looked up once. It gets the text as its only argument, and
    // logging applies % formatting only when there are further arguments, so a percent sign in a
    // note is harmless.
    py::object target =
        notes.is_none() ? py::module_::import("logging").attr("getLogger")("densimap").attr("info") : notes;
    // The closure owns a reference to a Python callable, so it may be called, copied and destroyed
    // only while the GIL is held.
    return [target](const std::string& text) { target(text); };
}

// Runs a planned job with the GIL released: Ctrl-C, `cancel` and `progress`
// as for density(); the notes of the run given once it ended.
template <class Work>
void RunJob(const Work& work, const py::object& cancel, const py::object& progress,
            const std::function<void(const std::string&)>& note)
{
    // Written by the work's threads and read by the poll on the calling thread; its atomics make
    // that possible without the GIL.
    auto shown = std::make_shared<Progress>();
    const py::object poll = ProgressPoll(cancel, progress, shown);
    // Guards notes while the work runs, as a note may come from another thread than this one. The
    // loop after RunInterruptible needs no lock, because the work has ended by then.
    std::mutex mutex;
    std::vector<std::string> notes;
    // RunInterruptible passes back only a bool, so the reason of a failure leaves the work through
    // this variable.
    std::optional<Refusal> refusal;
    // The work captures these locals by reference, which holds because RunInterruptible returns or
    // raises only after the work has stopped. When a poll or signal handler raises, the exception
    // leaves from here and the lines below are skipped, so the collected notes are not given.
    RunInterruptible(
        [&](const std::atomic<bool>& stop) {
            JobEvents events;
            events.Cancel = &stop;
            // Only stores the text: the GIL is released here, and `note` may call into Python.
            events.Note = [&](const std::string& text) {
                const std::lock_guard lock(mutex);
                notes.push_back(text);
            };
            events.Progress = [&shown](int64_t done, int64_t total) { shown->Set(done, total); };
            refusal = work(events);
            return !refusal;
        },
        poll);
    // Before the refusal is raised, so that the notes of a failed run still reach the caller.
    // ProgressDone comes after it, so the final progress call is made only for a run that
    // succeeded.
    for (const std::string& text : notes)
        note(text);
    if (refusal)
        Raise(*refusal);
    ProgressDone(progress, *shown);
}

std::vector<std::string> Run(const std::string& input, const std::string& output, const py::kwargs& kwargs)
{
    // Default-constructed py::objects are null, not None. RequestOf has to fill them before
    // NotesTo or RunJob looks at them.
    py::object cancel, progress, notes;
    const DensityRequest request = RequestOf("run", input, output, kwargs, &cancel, &progress, &notes);
    const auto note = NotesTo(notes);
    std::unique_ptr<DensityJob> job;
    JobEvents planning;
    // Planning runs on the calling thread with the GIL held, so its notes go straight to Python;
    // those of the run itself are collected by RunJob and given afterwards.
    planning.Note = note;
    if (auto refusal = DensityJob::Plan(request, planning, job))
        Raise(*refusal);
    // The job is captured by reference and outlives the call, since RunJob does not return before
    // the work has ended. Files() is asked only after a run without refusal.
    RunJob([&job](const JobEvents& events) { return job->Run(events); }, cancel, progress, note);
    return job->Files();
}

void Check(const std::string& input, const std::string& output, const py::kwargs& kwargs)
{
    const DensityRequest request = RequestOf("check", input, output, kwargs);
    std::unique_ptr<DensityJob> job;
    // The same planning as run() goes through, but with empty events, so its notes go nowhere, and
    // the planned job is dropped without being run.
    if (auto refusal = DensityJob::Plan(request, {}, job))
        Raise(*refusal);
}

// The palette is a parameter of its own and never appears in kwargs, whereas run() takes it as an
// optional keyword.
std::vector<std::string> RunColour(const std::string& input, const std::string& output, int palette,
                                   const py::kwargs& kwargs)
{
    Arguments a("run_colour", kwargs);
    ColourRequest r;
    r.Spelling = SpellingArgument(a);
    r.Input = input;
    r.Output = output;
    r.Palette = palette;
    r.Smooth = a.Take<bool>("smooth").value_or(false);
    r.Scale = ScaleArgument(a);
    r.Style = a.Take<bool>("style").value_or(false);
    InputArguments(a, r);
    OutputArguments(a, r);
    // There is no notes keyword here, so Finish refuses one, and the empty callable given to
    // RunJob below discards whatever the job notes.
    const py::object cancel = a.TakeObject("cancel"), progress = a.TakeObject("progress");
    a.Finish();
    RunJob([&r](const JobEvents& events) { return RunColourJob(r, events); }, cancel, progress, [](auto&) {});
    // RunColourJob hands back only a refusal, so the list is put together here: map.tif with style
    // gives map.tif and map.qml. It must stay in step with what the job writes.
    std::vector<std::string> files = {output};
    if (r.Style)
        files.push_back(ChangeFileExt(output, ".qml"));
    return files;
}

// The counts of the gray values of the file `input`.
GrayCounts CountFile(const char* function, const std::string& input, const py::kwargs& kwargs, bool* densityRules)
{
    Arguments a(function, kwargs);
    const OptionSpelling spelling = SpellingArgument(a);
    JobInput in;
    in.Path = input;
    InputArguments(a, in);
    if (const auto size = a.Take<std::pair<int32_t, int32_t>>("size"))
        in.Size = RasterSize{size->first, size->second};
    // A null pointer leaves density_rules in the dict for Finish to refuse, so
    // gray_tones_file(density_rules=True) is a TypeError while histogram_file accepts it.
    if (densityRules)
        *densityRules = a.Take<bool>("density_rules").value_or(false);
    const py::object cancel = a.TakeObject("cancel"), progress = a.TakeObject("progress");
    a.Finish();
    if (in.Band < 0)
        throw py::value_error("band must be 1 or more, not " + std::to_string(in.Band));
    // Starts with every count at zero; the job fills it through the reference captured below, and
    // it is returned only if RunJob did not raise.
    GrayCounts counts{};
    RunJob([&](const JobEvents& events) { return RunCountJob(in, spelling, events, counts); }, cancel, progress,
           [](auto&) {});
    return counts;
}

py::array_t<uint64_t> HistogramFile(const std::string& input, const py::kwargs& kwargs)
{
    bool densityRules = false;
    // A statement of its own, because CountFile also sets densityRules. Nested in the call below,
    // the flag could be read before it was set, as C++ leaves the order of a call's arguments
    // open.
    const GrayCounts counts = CountFile("histogram_file", input, kwargs, &densityRules);
    return HistogramArray(counts, densityRules);
}

// The jobs from file to file, as the batch tool runs them.
void AddFileJobs(py::module_& m)
{
    // Only the two paths are declared with py::arg; the options arrive in Run's py::kwargs. A new
    // option therefore needs a Take on the way through RequestOf, or Finish refuses it, and a
    // mention in this text, as the signature does not show it.
    m.def("run", &Run, py::arg("input"), py::arg("output"),
          R"(The density of the file `input` into the file `output`, as densimap-cli density writes it.

The input is a .raw file (its size from its .txt descriptor, or size=(LINES,
COLUMNS)), an 8-bit .bmp, or any raster GDAL reads (band=N of several); a VRT
mosaic only with allow_vrt=True. The output is a .raw (with its descriptor),
.bmp, .png or .tif file (a GeoTIFF on the input's grid), written whole once
complete: a failed or cancelled run leaves any file there as it was.

Keywords: min and max (the item's gray values) or classes=[(MIN, MAX), ...]
(up to MOST_CLASSES, read in one pass: one band each in a .tif, else
NAME-1.EXT, NAME-2.EXT ...); the windows square=RANGE, circle=RADIUS,
ring=(R1, R2) and gaussian=SIGMA, each a size or a list of them (pixels, or
lengths on the input's map such as '1000m'), several giving a band each (class
by class, window by window: square, circle, ring, gaussian); dtype=numpy.float32
for fractions in a .tif; centered, scale
(100 or 255); nodata ('declared', the default: the value the input declares;
None: every cell counts; V: cells of gray value V are left out), nodata_out,
min_valid, edges ('zero' or 'partial'), as density() takes them; region=(LINE,
COLUMN, LINES, COLUMNS) for a part of the result; memory (bytes, or '512M');
compress (a .tif's: 'deflate', 'zstd', 'lzw' or 'none') and compress_level
(1 to 9 for deflate, 1 to 22 for zstd; zstd's default 3 writes faster than
deflate's 6); overviews=True for a .tif with internal overviews in a
Cloud-Optimized layout (shares averaged, NoData left out); palette (1 to
PALETTES) with smooth and style (NAME.qml beside a .tif) for a coloured
result; threads; cancel and progress as for density(); notes, a callable
given each note (else they go to the "densimap" logger at INFO); names, a
dict of the names messages give the arguments, for a front end of its own
(the word for no NoData under "None").

Returns the files written. Raises ValueError for options densimap-cli refuses
(with its reason), OSError for a file that cannot be read or written,
MemoryError, Cancelled, or KeyboardInterrupt on Ctrl-C.)");

    m.def("check", &Check, py::arg("input"), py::arg("output"),
          R"(Raises what run() with the same arguments would raise before it reads a
pixel: ValueError for its options, OSError for an input that cannot be
opened or an output name that cannot be used. Nothing is written.)");

    m.def("run_colour", &RunColour, py::arg("input"), py::arg("output"), py::arg("palette"),
          R"(The density map `input` coloured with palette `palette` (1 to PALETTES)
into `output` (.bmp, .png or .tif), as densimap-cli colour writes it: the
file run() writes with the same palette.

Keywords: smooth, scale (the density's: 100 or 255), style (NAME.qml beside a
.tif), band, allow_vrt, compress, compress_level, overviews, threads, cancel,
progress. Returns the files
written; raises as run() does.)");
}

// The counts of a file's gray values.
void AddFileCounts(py::module_& m)
{
    m.def("histogram_file", &HistogramFile, py::arg("input"),
          R"(How many pixels of the file `input` have each gray value, as a 256-entry
uint64 array: the counts densimap-cli histogram prints, read by strips.

Keywords: density_rules (value 0 counted as 0), band, size (of a .raw input
without descriptor), allow_vrt, cancel, progress.)");

    m.def(
        "gray_tones_file",
        [](const std::string& input, const py::kwargs& kwargs) {
            return GrayToneCount(CountFile("gray_tones_file", input, kwargs, nullptr));
        },
        py::arg("input"),
        "The number of gray values that occur in the file `input`, as densimap-cli graytones gives it; keywords as "
        "histogram_file's.");
}

// The NoData values a raster declares and a result gets.
void AddNoDataRules(py::module_& m)
{
    m.def(
        "declared_nodata",
        [](std::optional<double> value, const py::object& dtype) -> std::optional<int32_t> {
            // numpy.dtype brings the spellings of a type to one name: numpy.uint16, "uint16" and
            // "u2" all become "uint16". A 16-bit type in the other byte order keeps a different
            // text and is refused below.
            const std::string type = py::str(py::module_::import("numpy").attr("dtype")(dtype)).cast<std::string>();
            const SampleType samples = type == "uint16"  ? SampleType::UInt16
                                       : type == "int16" ? SampleType::Int16
                                       : type == "uint8"
                                           ? SampleType::UInt8
                                           : throw py::type_error("dtype must be uint8, uint16 or int16, not " + type);
            // A georeference holding nothing but the NoData value is enough to apply the core's
            // own DeclaredNoData rule, so that rule is not repeated here.
            GeoReference place;
            place.NoData = value;
            return DeclaredNoData(place, samples);
        },
        py::arg("value"), py::arg("dtype") = "uint8",
        "A raster's declared NoData `value` as the density leaves it out: a whole number in the range of `dtype`'s "
        "samples, else None.");

    m.def(
        "result_nodata",
        [](std::optional<int32_t> nodata, std::optional<int32_t> nodataOut, std::optional<std::string> edges) {
            NoDataRule rule;
            rule.NoData = nodata ? std::optional<uint8_t>(static_cast<uint8_t>(*nodata)) : std::nullopt;
            // A given edges decides alone; without it, partial edges follow from nodata being
            // given. So nodata=0 alone gives true, nodata=0 with edges='zero' gives false, and
            // neither argument gives false.
            rule.PartialEdges = edges ? *edges == "partial" : nodata.has_value();
            if (nodataOut)
                rule.OutputNoData = static_cast<uint8_t>(*nodataOut);
            return ResultNoData(rule, nodataOut);
        },
        py::arg("nodata") = py::none(), py::arg("nodata_out") = py::none(), py::arg("edges") = py::none(),
        "The NoData value a result of density() with these arguments declares, or None.");
}

}  // namespace

// The module's initialisation calls this after setting g_cancelled and g_mainThread, which the
// jobs rely on once they are called. The limits are published from the core's constants, so Python
// code can read them instead of keeping its own copies.
void AddJobs(py::module_& m)
{
    m.attr("MOST_CLASSES") = kMostClasses;
    m.attr("MOST_THREADS") = kMostThreads;
    m.attr("PALETTES") = kPaletteNumbers;
    AddFileJobs(m);
    AddFileCounts(m);
    AddNoDataRules(m);
}

}  // namespace densimap_py

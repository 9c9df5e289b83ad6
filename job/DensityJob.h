#pragma once
// The density job, one thing for every front end: a request is checked once
// into a planned job (its input opened, its outputs named, its memory shared
// out) or a refusal, and the planned job streams the input into its outputs,
// class by class, in the colours of a palette where asked, putting every file
// in place once all is computed. Front ends only fill the request and show
// the events and the refusal their own way.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "density/Density.h"
#include "density/DensityBands.h"
#include "density/NoData.h"
#include "job/DensityRequest.h"
#include "job/Refusal.h"

struct JobEvents {
    // A note for the user ("INPUT declares 0 as NoData ..."), without the program's name.
    std::function<void(const std::string& note)> Note;
    // `done` of `total` units of work, from the thread that writes, one call at a time.
    std::function<void(int64_t done, int64_t total)> Progress;
    // When given, the work stops soon after it turns true, and nothing is written.
    const std::atomic<bool>* Cancel = nullptr;
    // Called once everything is computed, before the first file is put in
    // place: false stops the job there, and nothing is replaced.
    std::function<bool()> BeginCommit;
};

// A planned job. Plan checks a request, opens its input and shares out its
// memory: a refusal, or the job ready to run (notes on what the input
// declares go to `events.Note`). Run streams it to its end: every output in
// place, or none replaced.
class DensityJob {
public:
    ~DensityJob();
    DensityJob(const DensityJob&) = delete;
    DensityJob& operator=(const DensityJob&) = delete;

    static std::optional<Refusal> Plan(const DensityRequest& request, const JobEvents& events,
                                       std::unique_ptr<DensityJob>& job);
    std::optional<Refusal> Run(const JobEvents& events);

    // The memory budget the job shares out.
    int64_t Budget() const;
    // The files it writes: its outputs, and the style beside the first when asked for.
    std::vector<std::string> Files() const;

    struct State;

private:
    explicit DensityJob(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The NoData rule of `request` on an input of `samples` on `place`: its
// value, none, or what the input declares when it is one of its samples (said
// through `note`); a usage error for a value outside the samples' range or a
// combination that cannot mark the NoData pixels.
std::optional<Refusal> NoDataRuleOf(const DensityRequest& request, const GeoReference& place, SampleType samples,
                                    BandNoData& rule, const std::function<void(const std::string&)>& note = {});

// The bands of `request` with its windows in pixels (`windows`, in its
// order): class by class, window by window within a class.
std::vector<DensityBand> BandsOf(const DensityRequest& request, const std::vector<DensityWindow>& windows);

// The windows of `request` in pixels of the grid `place`: sizes given as
// lengths become pixels (each choice said through `note`), or the refusal.
std::optional<Refusal> WindowsInPixels(const DensityRequest& request, const GeoReference& place,
                                       const std::function<void(const std::string&)>& note,
                                       std::vector<DensityWindow>& windows);

// The names of `bands` of `request` with its `windows` windows, as a GeoTIFF's
// bands are described: "MIN-MAX, circle 33" with several windows, "MIN-MAX"
// with named classes, else none.
std::vector<std::string> BandNamesOf(const DensityRequest& request, const std::vector<DensityBand>& bands,
                                     size_t windows);

// The same rule for 8-bit samples, as the engine of one band takes it.
std::optional<Refusal> NoDataRuleOf(const DensityRequest& request, const GeoReference& place, NoDataRule& rule,
                                    const std::function<void(const std::string&)>& note = {});

// The NoData value a result declares: the rule's output NoData where NoData is
// left out of the windows, else the one the user gave (a GeoTIFF marks it), or none.
// `Rule`: a NoDataRule or a BandNoData.
template <class Rule>
std::optional<int32_t> ResultNoData(const Rule& rule, std::optional<int32_t> noDataOut)
{
    return rule.Aware() ? std::optional<int32_t>(rule.OutputNoData) : noDataOut;
}

// The engine's settings of `request` for its class `item`, with its first
// window, which must be a square or a circle in pixels.
DensitySettings ParametersOf(const DensityRequest& request, const ItemClass& item);

// Plans and runs `request`.
std::optional<Refusal> RunDensityJob(const DensityRequest& request, const JobEvents& events);

// The usage errors of a request, before any file is opened.
std::optional<Refusal> CheckDensityRequest(const DensityRequest& request);

// Those of its parameters alone (classes, window, bounds), whatever its files:
// what an image held in memory is computed with.
std::optional<Refusal> CheckDensityParameters(const DensityRequest& request);

// The file-to-file jobs of the package: the density, the colouring and the
// counts of a file, streamed by the core's job with the batch tool's checks,
// memory budget and bytes. Nothing here opens or writes a file itself.

#include "Module.h"

#include "job/ColourJob.h"
#include "job/CountJob.h"
#include "raster/FileNames.h"

using namespace densimap_r;

namespace {

// Missing names and NULL names come to the same thing, since RSpelling takes NULL as no renaming.
// DensityFile gets its spelling from RequestOf instead.
OptionSpelling SpellingOf(const Rcpp::List& args)
{
    return RSpelling(args.containsElementNamed("names") ? SEXP(args["names"]) : R_NilValue);
}

}  // namespace

Rcpp::List densimap_r::CountsValue(const GrayCounts& counts)
{
    // Doubles hold whole counts exactly up to 2^53, where an R integer would end at 2^31 - 1.
    Rcpp::NumericVector values(256);
    for (int v = 0; v < 256; ++v)
        values[v] = static_cast<double>(counts[static_cast<size_t>(v)]);
    return Rcpp::List::create(Rcpp::Named("counts") = values, Rcpp::Named("tones") = GrayToneCount(counts));
}

// [[Rcpp::export(.density_file)]]
Rcpp::List DensityFile(const Rcpp::List& args, SEXP progress)
{
    DensityRequest request;
    // Refused arguments return before a thread starts; with no events yet, the outcome has empty
    // notes.
    if (auto refusal = RequestOf(args, request))
        return Outcome(R_NilValue, nullptr, refusal);
    Events events;
    // Job and refusal live outside the lambda because the worker sets them and R's thread reads
    // them later. RunInterruptible joins the worker before it returns, so these reads need no
    // lock.
    std::unique_ptr<DensityJob> job;
    std::optional<Refusal> refusal;
    // Planned on the work's thread too: opening an input may take a while, and Ctrl-C is heard meanwhile.
    RunInterruptible(
        [&](const std::atomic<bool>& cancel) {
            const JobEvents jobEvents = events.Job(cancel);
            refusal = DensityJob::Plan(request, jobEvents, job);
            // The job runs only when planning gave no refusal; a refusal from either step ends up
            // in the same variable.
            if (!refusal)
                refusal = job->Run(jobEvents);
        },
        events, progress);
    if (refusal)
        return Outcome(R_NilValue, &events, refusal);
    return Outcome(Rcpp::wrap(job->Files()), &events);
}

// [[Rcpp::export(.colour_file)]]
Rcpp::List ColourFile(const Rcpp::List& args, SEXP progress)
{
    // Every argument is read from the R list here, before the work starts, because R's objects may
    // be touched only from R's thread. The worker sees just this plain request.
    ColourRequest r;
    r.Spelling = SpellingOf(args);
    r.Input = Rcpp::as<std::string>(args["input"]);
    r.Output = Rcpp::as<std::string>(args["output"]);
    r.Palette = Rcpp::as<int>(args["palette"]);
    r.Smooth = Take<bool>(args, "smooth").value_or(false);
    r.Scale = Take<int32_t>(args, "scale").value_or(100) == 255 ? ShareScale::Byte : ShareScale::Percent;
    r.Style = Take<bool>(args, "style").value_or(false);
    r.Band = Take<int32_t>(args, "band").value_or(0);
    r.AllowMosaic = Take<bool>(args, "allow_vrt").value_or(false);
    r.Compression = Take<std::string>(args, "compress");
    r.Threads = Take<int32_t>(args, "threads").value_or(0);
    Events events;
    std::optional<Refusal> refusal;
    RunInterruptible([&](const std::atomic<bool>& cancel) { refusal = RunColourJob(r, events.Job(cancel)); }, events,
                     progress);
    if (refusal)
        return Outcome(R_NilValue, &events, refusal);
    // The list is built from the request after success: the output, then its .qml name if style
    // was asked for.
    std::vector<std::string> files = {r.Output};
    if (r.Style)
        files.push_back(ChangeFileExt(r.Output, ".qml"));
    return Outcome(Rcpp::wrap(files), &events);
}

// [[Rcpp::export(.count_file)]]
Rcpp::List CountFile(const Rcpp::List& args, SEXP progress)
{
    JobInput input{Rcpp::as<std::string>(args["input"]), std::nullopt, Take<int32_t>(args, "band").value_or(0),
                   Take<bool>(args, "allow_vrt").value_or(false)};
    // The two values keep R's order, lines before columns as messages spell it; without size the
    // input keeps nullopt.
    if (const auto size = Take<std::vector<int32_t>>(args, "size"))
        input.Size = RasterSize{(*size)[0], (*size)[1]};
    const OptionSpelling spelling = SpellingOf(args);
    Events events;
    GrayCounts counts{};
    std::optional<Refusal> refusal;
    RunInterruptible(
        [&](const std::atomic<bool>& cancel) { refusal = RunCountJob(input, spelling, events.Job(cancel), counts); },
        events, progress);
    if (refusal)
        return Outcome(R_NilValue, &events, refusal);
    // Applied after the work and before CountsValue, so that counts and tones both describe the
    // converted histogram.
    if (Take<bool>(args, "density_rules").value_or(false))
        counts = DensityHistogram(counts);
    return Outcome(CountsValue(counts), &events);
}

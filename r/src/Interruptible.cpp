// What every call of the package that runs long shares: the work on a thread
// of its own while R's thread watches for Ctrl-C and shows the progress, and
// the outcome handed back to R.

#include "Module.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <system_error>
#include <thread>

namespace densimap_r {

void Events::Note(const std::string& text)
{
    const std::lock_guard lock(Mutex);
    Notes.push_back(text);
}

JobEvents Events::Job(const std::atomic<bool>& cancel)
{
    JobEvents events;
    events.Cancel = &cancel;
    events.Note = [this](const std::string& text) { Note(text); };
    events.Progress = [this](int64_t done, int64_t total) {
        Total.store(total);
        Done.store(done);
    };
    return events;
}

namespace {

// Hands the progress to the R function `progress` when it changed since `shown`.
void ShowProgress(Events& events, SEXP progress, int64_t& shown)
{
    const int64_t done = events.Done.load(), total = events.Total.load();
    if (Rf_isNull(progress) || total <= 0 || done == shown)
        return;
    shown = done;
    const Rcpp::Function show(progress);
    show(static_cast<double>(done), static_cast<double>(total));
}

}  // namespace

void RunInterruptible(const std::function<void(const std::atomic<bool>&)>& work, Events& events, SEXP progress)
{
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure, stop;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work(cancel);
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the work runs here, and Ctrl-C waits for it.
        work(cancel);
        return;
    }
    int64_t shown = -1;
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
        if (stop)
            continue;
        lock.unlock();
        // R's own calls may only come from its thread: here, never from the work's.
        try {
            Rcpp::checkUserInterrupt();
            ShowProgress(events, progress, shown);
        } catch (...) {
            stop = std::current_exception();
            cancel = true;
        }
        lock.lock();
    }
    lock.unlock();
    worker.join();
    if (stop)
        std::rethrow_exception(stop);
    if (failure)
        std::rethrow_exception(failure);
    if (!Rf_isNull(progress) && events.Total.load() > 0) {
        events.Done.store(events.Total.load());
        ShowProgress(events, progress, shown);
    }
}

Rcpp::List Outcome(SEXP value, const Events* events, const std::optional<Refusal>& refusal)
{
    static const char* const kinds[] = {"usage", "file", "memory", "stopped"};
    Rcpp::CharacterVector notes;
    if (events)
        for (const std::string& note : events->Notes)
            notes.push_back(note);
    SEXP refused = R_NilValue;
    Rcpp::List reason;
    if (refusal) {
        reason = Rcpp::List::create(Rcpp::Named("kind") = kinds[static_cast<int>(refusal->Kind)],
                                    Rcpp::Named("message") = refusal->Message);
        refused = reason;
    }
    return Rcpp::List::create(Rcpp::Named("value") = value, Rcpp::Named("notes") = notes,
                              Rcpp::Named("refusal") = refused);
}

OptionSpelling RSpelling(SEXP names)
{
    std::map<std::string, std::string> renamed;
    if (!Rf_isNull(names)) {
        const Rcpp::CharacterVector given(names);
        const Rcpp::CharacterVector keys = given.names();
        for (R_xlen_t k = 0; k < given.size(); ++k)
            renamed[std::string(keys[k])] = std::string(given[k]);
    }
    OptionSpelling spelling;
    spelling.Name = [renamed](JobOption option, const std::string& value) {
        std::string name = ArgumentName(option);
        if (const auto given = renamed.find(name); given != renamed.end())
            name = given->second;
        if (value.empty())
            return option == JobOption::AllowVrt ? name + " = TRUE" : name;
        if (option == JobOption::Size)
            return name + " = c(LINES, COLUMNS)";
        // Numbers, placeholders (V, N) and R's own words stand as they are; other texts are strings.
        const bool bare = value.find_first_not_of("0123456789") == std::string::npos ||
                          value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos ||
                          value.front() == '"';
        return name + " = " + (bare ? value : "\"" + value + "\"");
    };
    spelling.None = "\"none\"";
    return spelling;
}

}  // namespace densimap_r

/*
 * Counts the gray values of one input by lending its opened reader to the streaming counter; a
 * failure becomes stopped work if the cancel flag is set, otherwise a refusal that starts with the
 * input's path.
 */
#include "job/CountJob.h"

#include "density/Streaming.h"

std::optional<Refusal> RunCountJob(const JobInput& input, const OptionSpelling& spelling, const JobEvents& events,
                                   GrayCounts& counts)
{
    std::unique_ptr<StripReader> reader;
    if (auto refusal = OpenJobInput(input, spelling, reader))
        return refusal;
    StreamOptions options;
    options.Cancel = events.Cancel;
    options.Progress = events.Progress;
    // Captures the reader by reference, as it outlives the streaming call.
    const auto read = [&reader](int64_t first, int64_t count, uint8_t* out, std::string* why) {
        return reader->Read(first, count, out, why);
    };
    std::string why;
    if (!StreamGrayCounts(reader->Lines(), reader->Columns(), options, read, counts, &why)) {
        if (events.Cancel && events.Cancel->load())
            return StoppedWork();
        return CoreRefusal(input.Path + ": " + why, why);
    }
    return std::nullopt;
}

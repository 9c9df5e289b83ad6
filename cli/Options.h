#pragma once
// Checks of option values that say plainly what is wrong with a value, run by
// the parser before it converts the text.

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/DensityRequest.h"
#include "raster/OutputFormats.h"

namespace cli {

// A whole number from `low` to `high`: "'abc' is not a number", "0 is out of range: ...".
inline CLI::Validator WholeNumber(int64_t low, int64_t high)
{
    auto check = [low, high](std::string& text) -> std::string {
        const bool plus = !text.empty() && text[0] == '+';
        const char* begin = text.data() + plus;
        const char* end = text.data() + text.size();
        if (plus && begin != end && *begin == '-')
            return "'" + text + "' is not a number";
        int64_t value = 0;
        const auto [stop, error] = std::from_chars(begin, end, value);
        if (begin == end || stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
            return "'" + text + "' is not a number";
        if (error == std::errc::result_out_of_range || value < low || value > high)
            return text + " is out of range: give a number from " + std::to_string(low) + " to " + std::to_string(high);
        return {};
    };
    return CLI::Validator(check, "", "NUMBER");
}

// One of a few numbers: "give 100 or 255, not 'abc'".
inline CLI::Validator OneOf(const std::vector<int>& values)
{
    std::string list;
    for (size_t k = 0; k < values.size(); ++k)
        list += (k == 0 ? "" : k + 1 == values.size() ? " or " : ", ") + std::to_string(values[k]);
    auto check = [values, list](std::string& text) -> std::string {
        for (int v : values)
            if (text == std::to_string(v))
                return {};
        return "give " + list + ", not '" + text + "'";
    };
    return CLI::Validator(check, "", "ONE OF");
}

// A memory size of at least `low` bytes, as ParseMemorySize reads it.
inline CLI::Validator MemorySize(int64_t low)
{
    auto check = [low](std::string& text) -> std::string {
        const auto bytes = ParseMemorySize(text);
        if (!bytes)
            return "'" + text + "' is not a size: give a number of bytes with K, M, G or T, as 512M or 4G";
        if (*bytes < low)
            return text + " is too small: give at least " + std::to_string(low >> 20) + "M";
        return {};
    };
    return CLI::Validator(check, "", "SIZE");
}

// --compress-level and --overviews, the same for every command that writes a .tif.
inline void AddTiffLayoutOptions(CLI::App& command, std::optional<int>& level, bool& overviews)
{
    command
        .add_option("--compress-level", level,
                    "the level of a .tif output's compression: " + CompressionLevelsText() +
                        "; lower levels write faster, larger files (zstd at its default writes faster than deflate "
                        "at its own)")
        ->check(WholeNumber(1, 22))
        ->type_name("N");
    command.add_flag("--overviews", overviews,
                     "write a .tif output with internal overviews in a Cloud-Optimized layout, so that the map opens "
                     "fast at every scale: shares averaged over the cells of each overview pixel, NoData left out "
                     "(colours: the nearest cell)");
}

}  // namespace cli

// What the subcommands read from their options' texts.

#include "cli/Files.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

namespace cli {

// "LINESxCOLUMNS", both decimal, not negative and at most INT32_MAX; whether
// an image may have that many samples is the opener's rule.
std::optional<RasterSize> ParseSize(const std::string& text)
{
    const size_t x = text.find_first_of("xX");
    // Both sides of the first x must hold text. A second x ends up in the columns part and fails
    // the digit test there, as in "10x20x3".
    if (x == std::string::npos || x == 0 || x + 1 == text.size())
        return std::nullopt;
    auto number = [](const std::string& s) -> std::optional<int64_t> {
        // INT32_MAX has ten digits, so a longer text is refused before the conversion; ten digits
        // always fit std::stoll, which therefore cannot throw here. Leading zeros count towards
        // the ten.
        if (s.empty() || s.size() > 10 ||
            !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        return std::stoll(s);
    };
    const auto lines = number(text.substr(0, x));
    const auto columns = number(text.substr(x + 1));
    // Ten digits can still pass INT32_MAX, as 9999999999 does, so the values are compared as
    // 64-bit numbers before the casts narrow them.
    if (!lines || !columns || *lines > INT32_MAX || *columns > INT32_MAX)
        return std::nullopt;
    return RasterSize{static_cast<int32_t>(*lines), static_cast<int32_t>(*columns)};
}

Refusal SizeUsage(const std::string& sizeText)
{
    // Read by strips, an image of any number of samples is served.
    return UsageError("--size must be LINESxCOLUMNS, each from 0 to " + std::to_string(INT32_MAX) + ", not '" +
                      sizeText + "'");
}

}  // namespace cli

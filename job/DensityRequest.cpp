/*
 * Turns text typed by a user into the values of a request and turns values back into the text that
 * messages show. The parsers return none instead of a partial result, so a caller must test the
 * optional before using it. Option names come from tables indexed by the option's enum value. The
 * default memory budget is worked out from the machine at the moment of the call.
 */
#include "job/DensityRequest.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "raster/GdalWriteResources.h"

OptionSpelling BatchToolSpelling()
{
    OptionSpelling spelling;
    spelling.Name = [](JobOption option, const std::string& value) {
        // Indexed by the enum's value, so the entries must stay in the order of JobOption: an
        // option added in the middle of one and not the other shifts the names after it.
        static const char* const names[] = {
            "--min",       "--max",    "--class",    "--square", "--circle",         "--centered",  "--scale",
            "--palette",   "--smooth", "--style",    "--band",   "--size",           "--nodata",    "--nodata-out",
            "--min-valid", "--edges",  "--region",   "--memory", "--compress",       "--threads",   "OUTPUT",
            "--allow-vrt", "--ring",   "--gaussian", "--type",   "--compress-level", "--overviews",
        };
        const std::string name = names[static_cast<int>(option)];
        return value.empty() ? name : name + " " + value;
    };
    return spelling;
}

std::string ArgumentName(JobOption option)
{
    // Follows the order of JobOption too, and must change together with it.
    static const char* const arguments[] = {
        "min",       "max",    "classes",  "square", "circle",         "centered",  "scale",
        "palette",   "smooth", "style",    "band",   "size",           "nodata",    "nodata_out",
        "min_valid", "edges",  "region",   "memory", "compress",       "threads",   "output",
        "allow_vrt", "ring",   "gaussian", "type",   "compress_level", "overviews",
    };
    return arguments[static_cast<int>(option)];
}

int64_t DefaultMemoryBudget()
{
    constexpr int64_t kMost = int64_t{2} << 30;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for what it cannot tell, and the budget then starts at the 2G ceiling. A
    // machine of 4G gets 1G; one of 16G would get 4G and is cut to 2G.
    int64_t budget = pages > 0 && pageSize > 0 ? int64_t{pages} * pageSize / 4 : kMost;
    budget = std::clamp(budget, int64_t{64} << 20, kMost);
    // Applied after the clamp, so a tight address space limit can take the budget below 64M.
    if (const auto left = AddressSpaceLeft())
        budget = std::min(budget, *left / 2);
    return budget;
}

std::optional<int64_t> ParseMemorySize(const std::string& text)
{
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" stop at the beginning
    // and give none.
    if (stop == begin || error != std::errc() || value < 0)
        return std::nullopt;
    const std::string unit = text.substr(static_cast<size_t>(stop - begin));
    int shift = 0;
    // What follows the digits is at most one letter: "1.5G" leaves ".5G" and "512MB" leaves "MB",
    // both refused.
    if (unit.size() > 1)
        return std::nullopt;
    if (unit.size() == 1) {
        const auto units = std::string("KMGT");
        const size_t k = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0]))));
        if (k == std::string::npos)
            return std::nullopt;
        // The place in "KMGT" gives the power of 1024: M is at 1, so the shift is 20 and "512M"
        // becomes 536870912.
        shift = 10 * static_cast<int>(k + 1);
    }
    // Compared before shifting, so that the shift cannot overflow: with T, the value may be at
    // most 2^22.
    if (value > (int64_t{1} << (62 - shift)))
        return std::nullopt;
    return value << shift;
}

std::string MemoryText(int64_t bytes)
{
    const char* units[] = {"", "K", "M", "G", "T"};
    double value = static_cast<double>(bytes);
    int k = 0;
    while (value >= 1024 && k < 4) {
        value /= 1024;
        ++k;
    }
    char text[32];
    // One decimal is kept only for a scaled value below 10 that is not whole: 1536M gives "1.5G",
    // 2048M gives "2G".
    std::snprintf(text, sizeof text, value < 10 && k > 0 && value != static_cast<int>(value) ? "%.1f%s" : "%.0f%s",
                  value, units[k]);
    return text;
}

namespace {

// A whole number of int32, with an optional sign; none for any other text.
std::optional<int32_t> WholeInt32(const std::string& text)
{
    // from_chars reads a minus sign but not a plus, so the plus is stepped over here, and "+-5"
    // must then be refused by hand.
    const bool plus = !text.empty() && text[0] == '+';
    const char* begin = text.data() + plus;
    const char* end = text.data() + text.size();
    if (begin == end || (plus && *begin == '-'))
        return std::nullopt;
    int32_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (stop != end || error != std::errc())
        return std::nullopt;
    return value;
}

}  // namespace

WindowChoice PixelWindow(WindowKind kind, double size, double inner)
{
    WindowChoice w;
    w.Kind = kind;
    w.Size.Value = size;
    w.Inner.Value = inner;
    return w;
}

std::optional<WindowChoice> ParseRing(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const auto inner = ParseWindowLength(text.substr(0, colon)), outer = ParseWindowLength(text.substr(colon + 1));
    if (!inner || !outer)
        return std::nullopt;
    // Size holds the outer radius: "10:33" gives Inner 10 and Size 33. The two are not compared
    // here.
    WindowChoice w;
    w.Kind = WindowKind::Ring;
    w.Inner = *inner;
    w.Size = *outer;
    return w;
}

std::string LengthText(const WindowLength& length)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.10g%s", length.Value, length.Unit.c_str());
    return text;
}

std::optional<ItemClass> ParseItemClass(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const auto low = WholeInt32(text.substr(0, colon)), high = WholeInt32(text.substr(colon + 1));
    if (!low || !high)
        return std::nullopt;
    // "5:3" passes, as the order of the bounds is not looked at here.
    return ItemClass{*low, *high};
}

std::string ItemClassUsage(const std::string& text)
{
    return "give a class as MIN:MAX, two whole numbers, not '" + text + "'";
}

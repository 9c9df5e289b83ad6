// The density job's request from the arguments of the R functions. The R side
// has checked their types (a whole number, a text, TRUE or FALSE) under R's
// names; the bounds and the rules are the job's.

#include "Module.h"

#include <cmath>

namespace densimap_r {

namespace {

// A whole number held in a double, as R gives region's values past 2^31.
int64_t Whole64(double value)
{
    constexpr double kMost = 9.2e18;
    return std::isfinite(value) && std::fabs(value) < kMost ? static_cast<int64_t>(value) : INT64_MIN;
}

std::optional<Refusal> Classes(const Rcpp::List& args, DensityRequest& r)
{
    // "MIN:MAX" texts; min and max come as one of them.
    for (const std::string& text : Rcpp::as<std::vector<std::string>>(args["classes"])) {
        const std::optional<ItemClass> item = ParseItemClass(text);
        if (!item)
            return UsageError(ItemClassUsage(text));
        r.Classes.push_back(*item);
    }
    r.NamedClasses = Take<bool>(args, "named_classes").value_or(false);
    return std::nullopt;
}

void Window(const Rcpp::List& args, DensityRequest& r)
{
    const std::optional<int32_t> square = Take<int32_t>(args, "square"), circle = Take<int32_t>(args, "circle");
    r.Window = square ? WindowKind::Square : WindowKind::Circle;
    r.WindowSize = square ? *square : circle.value_or(0);
    r.Count = Take<bool>(args, "centered").value_or(false) ? Counting::Centered : Counting::AllConfigurations;
    r.Scale = Take<int32_t>(args, "scale").value_or(100) == 255 ? ShareScale::Byte : ShareScale::Percent;
}

void NoData(const Rcpp::List& args, DensityRequest& r)
{
    if (Given(args, "nodata")) {
        const SEXP nodata = args["nodata"];
        if (TYPEOF(nodata) == STRSXP) {
            r.NoData = Rcpp::as<std::string>(nodata) == "none" ? NoDataChoice::None : NoDataChoice::Declared;
        } else {
            r.NoData = NoDataChoice::Value;
            r.NoDataValue = Rcpp::as<int32_t>(nodata);
        }
    }
    r.NoDataOut = Take<int32_t>(args, "nodata_out");
    r.MinValid = Take<int32_t>(args, "min_valid").value_or(50);
    const std::optional<std::string> edges = Take<std::string>(args, "edges");
    r.EdgeRule = !edges ? Edges::Default : *edges == "partial" ? Edges::Partial : Edges::Zero;
}

std::optional<Refusal> Files(const Rcpp::List& args, DensityRequest& r)
{
    r.Input = Take<std::string>(args, "input").value_or("");
    r.Output = Take<std::string>(args, "output").value_or("");
    if (const auto size = Take<std::vector<int32_t>>(args, "size"))
        r.Size = RasterSize{(*size)[0], (*size)[1]};
    r.Band = Take<int32_t>(args, "band").value_or(0);
    r.AllowMosaic = Take<bool>(args, "allow_vrt").value_or(false);
    if (const auto region = Take<std::vector<double>>(args, "region"))
        r.Part = Region{Whole64((*region)[0]), Whole64((*region)[1]), Whole64((*region)[2]), Whole64((*region)[3])};
    if (Given(args, "memory")) {
        const SEXP memory = args["memory"];
        if (TYPEOF(memory) == STRSXP) {
            const std::string text = Rcpp::as<std::string>(memory);
            r.MemoryBudget = ParseMemorySize(text);
            if (!r.MemoryBudget)
                return UsageError("memory must be a number of bytes or a size as \"512M\" or \"4G\", not \"" + text +
                                  "\"");
        } else {
            r.MemoryBudget = Whole64(Rcpp::as<double>(memory));
        }
    }
    r.Compression = Take<std::string>(args, "compress");
    r.Threads = Take<int32_t>(args, "threads").value_or(0);
    r.Palette = Take<int32_t>(args, "palette");
    r.Smooth = Take<bool>(args, "smooth").value_or(false);
    r.Style = Take<bool>(args, "style").value_or(false);
    return std::nullopt;
}

}  // namespace

std::optional<Refusal> RequestOf(const Rcpp::List& args, DensityRequest& r)
{
    r.Spelling = RSpelling(Given(args, "names") ? SEXP(args["names"]) : R_NilValue);
    if (auto refusal = Classes(args, r))
        return refusal;
    Window(args, r);
    NoData(args, r);
    return Files(args, r);
}

}  // namespace densimap_r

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
    // Just under 2^63, about 9.223e18: converting a double beyond the range of int64_t is
    // undefined, so the bound is tested before the cast.
    constexpr double kMost = 9.2e18;
    // NaN (R's NA too), infinities and values too large become INT64_MIN, a mark the job's own
    // bounds can meet. Others lose any fraction: 3000000000.0 gives 3000000000.
    return std::isfinite(value) && std::fabs(value) < kMost ? static_cast<int64_t>(value) : INT64_MIN;
}

// Appends the classes in the order given and stops at the first text that does not parse. The
// classes element is read without a Given test, so the R side must always supply it.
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

// A window size: a number of pixels, or a length with its unit ("1000m").
std::optional<Refusal> LengthOf(SEXP sizes, R_xlen_t k, const DensityRequest& r, JobOption option, WindowLength& length)
{
    // Sizes that are not text must be a double vector, because REAL does not accept R integers.
    // The empty unit marks a plain number of pixels: 15 becomes {15, ""}, while "1000m" goes
    // through ParseWindowLength.
    if (TYPEOF(sizes) != STRSXP) {
        length = WindowLength{REAL(sizes)[k], ""};
        return std::nullopt;
    }
    const std::string text = Rcpp::as<std::string>(STRING_ELT(sizes, k));
    if (const std::optional<WindowLength> parsed = ParseWindowLength(text)) {
        length = *parsed;
        return std::nullopt;
    }
    // An empty value makes Name return the bare argument name, renamed if the caller asked for it,
    // so the message starts with what the user typed.
    return UsageError(r.Spelling.Name(option, "") +
                      " must be a number of pixels or a length with its unit (1000m, 1.5km, 300ft), not \"" + text +
                      "\"");
}

// The windows: list(kind, size, inner) each, in the order of the bands (sizes
// numbers, or texts with a unit; a ring's inner radius beside its outer one).
std::optional<Refusal> Windows(const Rcpp::List& args, DensityRequest& r)
{
    // Ties the name R uses to the window kind and to the option that messages name. A window is
    // added only when its kind equals one of these names.
    static const struct {
        const char* Name;
        WindowKind Kind;
        JobOption Option;
    } kinds[] = {{"square", WindowKind::Square, JobOption::Square},
                 {"circle", WindowKind::Circle, JobOption::Circle},
                 {"ring", WindowKind::Ring, JobOption::Ring},
                 {"gaussian", WindowKind::Gaussian, JobOption::Gaussian}};
    if (!Given(args, "windows"))
        return std::nullopt;
    for (const Rcpp::List window : Rcpp::List(args["windows"])) {
        const std::string kind = Rcpp::as<std::string>(window["kind"]);
        for (const auto& k : kinds) {
            if (kind != k.Name)
                continue;
            WindowChoice choice;
            choice.Kind = k.Kind;
            // The text form holds both radii, so ParseRing builds the whole choice and the size
            // and inner elements are not read.
            if (Given(window, "text")) {
                // A ring as "R1:R2".
                const std::string text = Rcpp::as<std::string>(window["text"]);
                const std::optional<WindowChoice> ring = ParseRing(text);
                if (!ring)
                    return UsageError(r.Spelling.Name(k.Option, "") + " must be c(R1, R2) or \"R1:R2\", not \"" + text +
                                      "\"");
                r.Windows.push_back(*ring);
                continue;
            }
            // LengthOf writes straight into the choice, which joins the request only once its
            // lengths have parsed.
            if (auto refusal = LengthOf(window["size"], 0, r, k.Option, choice.Size))
                return refusal;
            if (k.Kind == WindowKind::Ring)
                if (auto refusal = LengthOf(window["inner"], 0, r, k.Option, choice.Inner))
                    return refusal;
            r.Windows.push_back(choice);
        }
    }
    return std::nullopt;
}

// Nothing here can be refused: each setting is matched against one value and everything else takes
// the default. Scale 255 gives Byte, while 100 or a missing scale gives Percent.
void Counts(const Rcpp::List& args, DensityRequest& r)
{
    r.Count = Take<bool>(args, "centered").value_or(false) ? Counting::Centered : Counting::AllConfigurations;
    r.Scale = Take<int32_t>(args, "scale").value_or(100) == 255 ? ShareScale::Byte : ShareScale::Percent;
    r.Values = Take<std::string>(args, "type").value_or("byte") == "float32" ? ValueType::Float32 : ValueType::Byte;
}

// The R type of nodata decides its meaning: the text "none" gives None, another text Declared, and
// a number becomes the value itself. When it is missing or NULL, the request keeps the choice it
// started with.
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
    // Missing edges stay Default, distinct from an explicit choice; "partial" gives Partial and
    // any other text Zero.
    r.EdgeRule = !edges ? Edges::Default : *edges == "partial" ? Edges::Partial : Edges::Zero;
}

// Input and output may be missing and are then empty texts. Where size or region is given, it must
// hold two or four values, as they are taken by position.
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
    // A text such as "512M" is parsed and can be refused here. A number comes as a double, so a
    // budget of 4294967296 bytes, past R's integers, still fits; one that Whole64 cannot convert
    // arrives as INT64_MIN.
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

// Fills the request step by step and returns the first refusal, so a bad class is reported before
// a bad window or memory size. After a refusal the request is only partly filled and must not be
// used.
std::optional<Refusal> RequestOf(const Rcpp::List& args, DensityRequest& r)
{
    // Set before the other steps because LengthOf and Windows word their refusals with it.
    r.Spelling = RSpelling(Given(args, "names") ? SEXP(args["names"]) : R_NilValue);
    if (auto refusal = Classes(args, r))
        return refusal;
    if (auto refusal = Windows(args, r))
        return refusal;
    Counts(args, r);
    NoData(args, r);
    return Files(args, r);
}

}  // namespace densimap_r

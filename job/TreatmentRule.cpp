/*
 * Turns the NoData an image declares, and the chosen scale, into the rule of its treatment.
 * TreatmentRule and NoDataCountedNote both start from GrayNoData, so the note appears just when a
 * gray NoData is declared and the rule does not use it. The last two functions answer for single
 * pixels of the document.
 */
#include "job/TreatmentRule.h"

namespace {

bool ValueAt(const Raster& r, int64_t line, int64_t column, std::optional<uint8_t> value)
{
    // The value, the raster and the bounds are tested before the pixel is read, so a position
    // outside the raster gives false.
    return value && r && line >= 0 && line < r.Lines() && column >= 0 && column < r.Columns() &&
           r[static_cast<int32_t>(line)][column] == *value;
}

}  // namespace

std::optional<int32_t> DeclaredNoData(const GeoReference& place, SampleType samples)
{
    if (!place.NoData)
        return std::nullopt;
    const double declared = *place.NoData;
    // The range comes first because converting a double that int32 cannot hold is undefined; NaN
    // fails it too. A declared 12.5 is cut to 12, differs from it, and is refused.
    if (declared >= LeastSample(samples) && declared <= MostSample(samples) &&
        declared == static_cast<double>(static_cast<int32_t>(declared)))
        return static_cast<int32_t>(declared);
    return std::nullopt;
}

std::optional<uint8_t> GrayNoData(const GeoReference& place)
{
    const std::optional<int32_t> gray = DeclaredNoData(place, SampleType::UInt8);
    return gray ? std::optional<uint8_t>(static_cast<uint8_t>(*gray)) : std::nullopt;
}

NoDataRule TreatmentRule(const GeoReference& place, const DensitySettings& params)
{
    NoDataRule rule;
    const std::optional<uint8_t> noData = GrayNoData(place);
    if (!noData || params.Scale != ShareScale::Percent)
        return rule;
    rule.NoData = noData;
    rule.PartialEdges = true;
    rule.MinValidPercent = 50;
    rule.OutputNoData = 255;
    return rule;
}

std::string NoDataCountedNote(const GeoReference& place, const DensitySettings& params)
{
    const std::optional<uint8_t> noData = GrayNoData(place);
    if (!noData || TreatmentRule(place, params).Aware())
        return {};
    const std::string value = std::to_string(*noData);
    return "The image declares " + value +
           " as NoData. On the 0 - 255 scale every value is a possible share, so none is left to mark "
           "NoData pixels: the cells of gray value " +
           value +
           " were counted as any other gray value, and the border stays 0.\n\n"
           "Choose the 0 - 100 scale to leave them out of the windows (their pixels are then 255).";
}

bool OriginalNoDataAt(const Document& doc, int64_t line, int64_t column)
{
    return ValueAt(doc.OriginalRaster, line, column, GrayNoData(doc.OriginalPlace));
}

bool ResultNoDataAt(const Document& doc, int64_t line, int64_t column)
{
    // Uses the value kept with the result, not the one the original's place declares.
    return ValueAt(doc.ResultRaster, line, column, doc.ResultNoData);
}

#include "density/Density.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "density/Disk.h"
#include "density/Engines.h"
#include "density/ScaledShare.h"
#include "density/Workers.h"

bool DensitySettingsServed(const DensitySettings& params, std::string* why)
{
    const char* refusal = nullptr;
    if (params.Window == SquareOrDisk::Square && params.Size < 0)
        refusal = "The range of the square must be 0 or more.";
    else if (params.Window == SquareOrDisk::Circle && params.Size < 1)
        refusal = "The radius of the circle must be at least 1.";
    if (refusal && why)
        *why = refusal;
    return refusal == nullptr;
}

bool ComputeDensity(const Raster& original, Raster& result, const DensitySettings& params,
                    const DensityOptions& options, std::string* why)
{
    auto fail = [why](const char* message) {
        if (why)
            *why = message;
        return false;
    };
    if (result.Lines() != original.Lines() || result.Columns() != original.Columns())
        return fail("The result image must have the size of the original image.");
    if (!DensitySettingsServed(params, why))
        return false;
    const bool square = params.Window == SquareOrDisk::Square;
    const bool circle = params.Window == SquareOrDisk::Circle;
    const int32_t lines = original.Lines();
    const int32_t columns = original.Columns();
    if (int64_t{lines} * columns == 0)
        return true;
    if (!original || !result)
        return fail("There is no image to compute the density of.");
    if (original.Data() == result.Data())
        return fail("The result must be held apart from the original image.");

    // Half side of the window in 64 bits: 2h + 1 must not wrap for any parameter.
    const int64_t h = square || circle ? params.Size : 0;
    const int64_t side = 2 * h + 1;
    const ItemTest item = MakeItemTest(params.MinThreshold, params.MaxThreshold);
    // No window, a window larger than the image, or no item pixel anywhere:
    // every count is 0 and so is every value.
    if ((!square && !circle) || side > lines || side > columns || !item.Any) {
        result.Fill(0);
        return true;
    }

    const int32_t scale = ScaleMaximum(params.Scale);
    Disk disk;
    if (circle && !BuildDisk(static_cast<int32_t>(h), disk, why, WorkerCount(options, h)))
        return false;
    const std::vector<uint8_t> table = BuildShareTable(square ? side * side : DiskPixelCount(disk), scale);
    if (table.empty())
        return fail("Not enough memory for the density computation.");
    const DensityPlan plan{original,
                           result,
                           static_cast<int32_t>(h),
                           params.Count == Counting::Centered,
                           item.Lo,
                           item.Span,
                           table,
                           MakeShareRule(table),
                           &disk,
                           options,
                           why};
    if (square)
        return SquareDensity(plan);
    return disk.Radius >= kBitDiskRadius ? BitDiskDensity(plan) : SmallDiskDensity(plan);
}

namespace {

// The disks of the last radii counted: the counts are asked for band after
// band of an image, and the large disks take milliseconds to draw.
std::shared_ptr<const Disk> KeptDisk(int32_t radius, int threads, std::string* why)
{
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const Disk>> kept;
    {
        const std::lock_guard lock(mutex);
        for (const auto& disk : kept)
            if (disk->Radius == radius)
                return disk;
    }
    std::shared_ptr<Disk> disk;
    try {
        disk = std::make_shared<Disk>();
    } catch (const std::bad_alloc&) {
        if (why)
            *why = "Not enough memory to draw the disk.";
        return nullptr;
    }
    if (!BuildDisk(radius, *disk, why, threads))
        return nullptr;
    const std::lock_guard lock(mutex);
    try {
        if (kept.size() >= 4)
            kept.erase(kept.begin());
        kept.push_back(disk);
    } catch (const std::bad_alloc&) {
        // Drawn again next time.
    }
    return disk;
}

}  // namespace

bool ComputeWindowCounts(const Raster& original, const DensitySettings& params, uint8_t lo, uint8_t span,
                         const DensityOptions& options, const CountSink& sink, std::string* why)
{
    const bool square = params.Window == SquareOrDisk::Square;
    const int64_t h = params.Size;
    if (!DensitySettingsServed(params, why) || (!square && params.Window != SquareOrDisk::Circle))
        return false;
    if (2 * h + 1 > original.Lines() || 2 * h + 1 > original.Columns()) {
        if (why)
            *why = "The window does not fit in the image whose counts are asked for.";
        return false;
    }
    std::shared_ptr<const Disk> disk;
    if (!square && !(disk = KeptDisk(static_cast<int32_t>(h), WorkerCount(options, h), why)))
        return false;
    // Neither the table nor the result is used: the counts go to the sink.
    const std::vector<uint8_t> table(1, 0);
    Raster none;
    const DensityPlan plan{
        original, none, static_cast<int32_t>(h), false, lo, span, table, ShareRule{}, disk.get(), options, why, &sink};
    if (square)
        return SquareDensity(plan);
    return disk->Radius >= kBitDiskRadius ? BitDiskDensity(plan) : SmallDiskDensity(plan);
}

// The GeoTIFF strip writer: tiles through GDAL into AtomicFile's temporary file.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "raster/AtomicFile.h"
#include "raster/CogLayout.h"
#include "raster/GdalWriteResources.h"
#include "raster/OutputFormats.h"
#include "raster/StripWriterBase.h"
#include "raster/gdal/GdalModule.h"
#include "raster/gdal/GdalSide.h"

using namespace strip_writer;

namespace {

// What GDAL said of a failed write, as the user is told it: short of memory
// under an address-space limit (libtiff and zlib say "No space for output
// buffer", "insufficient memory"), the limit's message; else GDAL's words.
std::string WriteFailure(const std::string& path, const GdalErrors& errors)
{
    const std::string what = path + " cannot be written as GeoTIFF";
    const std::string said = errors.Explain(what), gdal = said.substr(what.size());
    const std::optional<int64_t> left = AddressSpaceLeft();
    if (left && (gdal.find("memory") != std::string::npos || gdal.find("No space for") != std::string::npos))
        return path + ": not enough memory to write it as GeoTIFF in the " + std::to_string(*left >> 20) +
               " MB the memory limit leaves" + gdal +
               "; raise the limit (ulimit -v) or free memory, or write a .raw output instead";
    return said;
}

class TiffWriter final : public Writer {
public:
    explicit TiffWriter(const StripOutput& output)
        : Writer(output),
          out_(output.Path),
          stage_(output.Path),
          overviews_(output.Overviews),
          bytes_(ValueBytes(output.Values))
    {
    }
    ~TiffWriter() override
    {
        if (ds_) {
            GdalErrors quiet;  // the file is discarded: what closing it says does not matter
            ds_.reset();
        }
    }

    bool Open(const StripOutput& output, const std::string& compression, std::string* why)
    {
        // GDAL set up as for every raster of the program: no file beside the
        // output, its worker threads' reports collected.
        RegisterDrivers();
        GdalErrors errors;
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        if (!driver)
            return Refuse(why, "this GDAL has no GeoTIFF driver");
        const int64_t across = (int64_t{columns_} + kTile - 1) / kTile;
        bands_ = std::max(output.Bands, 1);
        row_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bands_ * kTile * int64_t{columns_} * bytes_)]);
        tile_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(kTile * kTile * bytes_)]);
        if (!row_ || !tile_)
            return Refuse(
                why, NotEnoughMemoryToWrite(path_, "GeoTIFF", kTile * across * kTile, AddressSpaceLeft().value_or(0)));

        // Under an address-space limit, only threads that start and fit.
        GdalWriteNeeds needs;
        needs.WorstOutput = 1;  // the file goes to disk: no room for it in memory
        needs.Buffers = int64_t{4} << 20;
        needs.PerThread = int64_t{2} << 20;
        needs.WantedThreads = GeoTiffThreads(output, TiffFixedBytes(output), TiffThreadBytes(output));
        GdalWritePlan plan;
        if (!PlanGdalWrite(needs, plan))
            return Refuse(why, NotEnoughMemoryToWrite(path_, "GeoTIFF", plan.Need, plan.Left));

        if (!out_.OpenForOutsideWriter())
            return Refuse(why, out_.Error());
        // With overviews GDAL writes the map and its levels beside the output,
        // and their tiles are then moved into the output's layout.
        if (output.Overviews && !stage_.OpenForOutsideWriter())
            return Refuse(why, stage_.Error());
        const std::string& file = output.Overviews ? stage_.OutsidePath() : out_.OutsidePath();
        GeoTiffLayout layout;
        layout.Compression = compression;
        layout.BigTiff =
            output.Overviews ? OverviewsNeedBigTiff(compression) : NeedsBigTiff(lines_, columns_, compression, bands_);
        layout.Bands = bands_;
        layout.Threads = plan.Threads;
        layout.Floats = output.Values == ValueType::Float32;
        layout.Level = output.CompressionLevel;
        const std::vector<std::string> texts = GeoTiffCreationOptions(layout);
        std::vector<const char*> options;
        for (const std::string& text : texts)
            options.push_back(text.c_str());
        options.push_back(nullptr);
        // GDAL would measure the free space of /proc, where OutsidePath() lies,
        // and refuse every uncompressed file of a gigabyte and more; a full disk
        // fails the writes themselves.
        const ThreadOption noSpaceCheck("CHECK_DISK_FREE_SPACE", "FALSE");
        const GDALDataType type = output.Values == ValueType::Float32 ? GDT_Float32 : GDT_Byte;
        ds_.reset(driver->Create(file.c_str(), columns_, static_cast<int>(lines_), bands_, type,
                                 const_cast<char**>(options.data())));
        if (!ds_)
            return Refuse(why, WriteFailure(path_, errors));
        band_ = ds_->GetRasterBand(1);
        const GeoReference& place = output.Place;
        if (place.Transform) {
            GeoTransform t = *place.Transform;
            if (ds_->SetGeoTransform(t.data()) != CE_None)
                return Refuse(why, errors.Explain("the geotransform cannot be written"));
        }
        if (!place.ReferenceSystem.empty()) {
            OGRSpatialReference srs;
            srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (srs.importFromWkt(place.ReferenceSystem.c_str()) != OGRERR_NONE || ds_->SetSpatialRef(&srs) != CE_None)
                return Refuse(why, errors.Explain("the reference system cannot be written: its WKT is not valid"));
        }
        for (int b = 0; b < bands_; ++b) {
            GDALRasterBand* band = ds_->GetRasterBand(b + 1);
            if (place.NoData && band->SetNoDataValue(*place.NoData) != CE_None)
                return Refuse(why, errors.Explain("the NoData value cannot be written"));
            if (static_cast<size_t>(b) < output.BandNames.size())
                band->SetDescription(output.BandNames[static_cast<size_t>(b)].c_str());
        }
        for (const auto& [name, value] : output.Metadata)
            if (band_->SetMetadataItem(name.c_str(), value.c_str()) != CE_None)
                return Refuse(why, errors.Explain("the metadata item " + name + " cannot be written"));
        if (output.Colours) {
            GDALColorTable table;
            for (int e = 0; e < 256; ++e) {
                const PaletteEntry& c = output.Colours->Entries[static_cast<size_t>(e)];
                const GDALColorEntry entry = {c.Red, c.Green, c.Blue, 255};
                table.SetColorEntry(e, &entry);
            }
            band_->SetColorInterpretation(GCI_PaletteIndex);
            if (band_->SetColorTable(&table) != CE_None)
                return Refuse(why, errors.Explain("the palette cannot be written"));
        }
        if (output.Overviews && !AddLevels(output, layout, errors, why))
            return false;
        return !errors.Failed() || Refuse(why, WriteFailure(path_, errors));
    }

private:
    bool Put(const uint8_t* const* bands, int64_t count, std::string* why) override
    {
        if (pyramids_.empty())
            return PutMap(bands, count, why);
        // A row of tiles at a time, its levels made on a thread of their own
        // while its tiles go to GDAL's compression, which would else wait.
        const int64_t lineBytes = columns_ * bytes_;
        std::vector<const uint8_t*> at(bands, bands + bands_);
        for (int64_t done = 0; done < count; done += kTile) {
            const int64_t n = std::min<int64_t>(kTile, count - done);
            bool made = false;
            std::thread levels;
            try {
                levels = std::thread([&] { made = MakeLevels(at.data(), n); });
            } catch (const std::exception&) {
                made = MakeLevels(at.data(), n);
            }
            const bool put = PutMap(at.data(), n, why);
            if (levels.joinable())
                levels.join();
            if (!put)
                return false;
            if (!made)
                return Refuse(why, path_ + ": not enough memory for the overviews");
            if (!WriteLevels(why))
                return false;
            for (const uint8_t*& lines : at)
                lines += n * lineBytes;
        }
        return true;
    }

    // Lines go to GDAL a row of tiles at a time, each tile whole, straight to
    // the driver: no tile waits half-filled in GDAL's block cache, which the
    // process shares with its readers.
    bool PutMap(const uint8_t* const* bands, int64_t count, std::string* why)
    {
        const int64_t lineBytes = columns_ * bytes_, rowBytes = kTile * lineBytes;
        std::vector<const uint8_t*> at(bands, bands + bands_);
        while (count > 0) {
            if (held_ == 0 && (count >= kTile || count == lines_ - RowTop())) {
                const int64_t n = std::min<int64_t>(count, kTile);
                if (!EmitRow(at.data(), n, why))
                    return false;
                for (const uint8_t*& lines : at)
                    lines += n * lineBytes;
                count -= n;
                continue;
            }
            const int64_t n = std::min<int64_t>(count, kTile - held_);
            for (int b = 0; b < bands_; ++b) {
                std::memcpy(row_.get() + b * rowBytes + held_ * lineBytes, at[static_cast<size_t>(b)],
                            static_cast<size_t>(n * lineBytes));
                at[static_cast<size_t>(b)] += n * lineBytes;
            }
            held_ += n;
            count -= n;
            if (held_ == kTile || RowTop() + held_ == lines_) {
                std::vector<const uint8_t*> rows(static_cast<size_t>(bands_));
                for (int b = 0; b < bands_; ++b)
                    rows[static_cast<size_t>(b)] = row_.get() + b * rowBytes;
                if (!EmitRow(rows.data(), held_, why))
                    return false;
                held_ = 0;
            }
        }
        return true;
    }

    int64_t RowTop() const { return rowIndex_ * kTile; }

    bool EmitRow(const uint8_t* const* bands, int64_t n, std::string* why)
    {
        GdalErrors errors;
        for (int b = 0; b < bands_; ++b)
            if (!WriteTileRow(ds_->GetRasterBand(b + 1), bands[b], n, columns_, rowIndex_, errors, why))
                return false;
        ++rowIndex_;
        return true;
    }

    // Row `rowIndex` of `band`'s tiles from its `n` lines of `columns` values,
    // each tile zero beyond them.
    bool WriteTileRow(GDALRasterBand* band, const uint8_t* lines, int64_t n, int64_t columns, int64_t rowIndex,
                      const GdalErrors& errors, std::string* why)
    {
        const int64_t tileLine = kTile * bytes_, lineBytes = columns * bytes_;
        for (int64_t left = 0; left < columns; left += kTile) {
            const int64_t width = std::min<int64_t>(kTile, columns - left);
            if (width < kTile || n < kTile)
                std::memset(tile_.get(), 0, static_cast<size_t>(kTile * tileLine));
            for (int64_t i = 0; i < n; ++i)
                std::memcpy(tile_.get() + i * tileLine, lines + i * lineBytes + left * bytes_,
                            static_cast<size_t>(width * bytes_));
            if (band->WriteBlock(static_cast<int>(left / kTile), static_cast<int>(rowIndex), tile_.get()) != CE_None ||
                errors.Failed())
                return Refuse(why, WriteFailure(path_, errors));
        }
        return true;
    }

    bool Finish(std::string* why) override
    {
        {
            // Closing writes the last tiles and the directory: its errors count too.
            GdalErrors errors;
            ds_.reset();
            if (errors.Failed())
                return Refuse(why, WriteFailure(path_, errors));
        }
        if (overviews_ && !MoveIntoLayout(why))
            return false;
        if (out_.Commit())
            return true;
        return Refuse(why, out_.Error());
    }

    // A level's lines of a band gathered into rows of tiles.
    struct LevelRows {
        GDALRasterBand* Band = nullptr;
        int64_t Lines = 0, Columns = 0;
        std::vector<uint8_t> Row;
        int64_t Held = 0, RowIndex = 0, Done = 0;
    };

    // Worst cases of the map and of every level, as for the map alone.
    bool OverviewsNeedBigTiff(const std::string& compression) const
    {
        int64_t worst = WorstGeoTiffBytes(lines_, columns_, compression);
        for (const OverviewSize& level : OverviewLevels(lines_, columns_, kTile))
            worst += WorstGeoTiffBytes(level.Lines, static_cast<int32_t>(level.Columns), compression);
        return worst > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()) / bands_;
    }

    // The levels' empty directories in the file, compressed as the map is,
    // and a pyramid of each band to fill them.
    bool AddLevels(const StripOutput& output, const GeoTiffLayout& layout, GdalErrors& errors, std::string* why)
    {
        const std::vector<OverviewSize> levels = OverviewLevels(lines_, columns_, kTile);
        if (levels.empty())
            return true;
        std::vector<int> factors;
        for (size_t k = 0; k < levels.size(); ++k)
            factors.push_back(2 << k);
        const ThreadOption compress("COMPRESS_OVERVIEW", layout.Compression.c_str());
        const std::string predictor = layout.Compression == "NONE" ? "1" : layout.Floats ? "3" : "2";
        const ThreadOption predict("PREDICTOR_OVERVIEW", predictor.c_str());
        const std::vector<std::string> texts = GeoTiffCreationOptions(layout);
        std::string zlevel, zstdLevel;
        for (const std::string& text : texts) {
            if (text.rfind("ZLEVEL=", 0) == 0)
                zlevel = text.substr(7);
            if (text.rfind("ZSTD_LEVEL=", 0) == 0)
                zstdLevel = text.substr(11);
        }
        const ThreadOption zlevelOption("ZLEVEL_OVERVIEW", zlevel.empty() ? nullptr : zlevel.c_str());
        const ThreadOption zstdOption("ZSTD_LEVEL_OVERVIEW", zstdLevel.empty() ? nullptr : zstdLevel.c_str());
        if (ds_->BuildOverviews("NONE", static_cast<int>(factors.size()), factors.data(), 0, nullptr, nullptr,
                                nullptr) != CE_None)
            return Refuse(why, WriteFailure(path_, errors));
        const OverviewRule rule = output.Colours ? OverviewRule::Nearest : OverviewRule::Average;
        for (int b = 0; b < bands_; ++b) {
            GDALRasterBand* band = ds_->GetRasterBand(b + 1);
            if (band->GetOverviewCount() != static_cast<int>(levels.size()))
                return Refuse(why, WriteFailure(path_, errors));
            pyramids_.emplace_back(lines_, columns_, kTile, output.Values, rule, output.Place.NoData, output.Threads);
            for (size_t k = 0; k < levels.size(); ++k) {
                LevelRows rows;
                rows.Band = band->GetOverview(static_cast<int>(k));
                rows.Lines = levels[k].Lines;
                rows.Columns = levels[k].Columns;
                rows.Row.resize(static_cast<size_t>(kTile * rows.Columns * bytes_));
                levelRows_.push_back(std::move(rows));
            }
        }
        made_.resize(levelRows_.size());
        return true;
    }

    // Each level's lines that these lines of the map finish, into made_; no GDAL call.
    bool MakeLevels(const uint8_t* const* bands, int64_t count)
    {
        try {
            const size_t levels = levelRows_.size() / pyramids_.size();
            for (size_t b = 0; b < pyramids_.size(); ++b) {
                const bool made = pyramids_[b].Add(bands[b], count, [&](size_t k, const uint8_t* lines, int64_t n) {
                    Made& into = made_[b * levels + k];
                    const int64_t bytes = n * levelRows_[b * levels + k].Columns * bytes_;
                    into.Values.insert(into.Values.end(), lines, lines + bytes);
                    into.Lines += n;
                    return true;
                });
                if (!made)
                    return false;
            }
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    bool WriteLevels(std::string* why)
    {
        for (size_t k = 0; k < made_.size(); ++k) {
            if (made_[k].Lines > 0 && !PutLevel(levelRows_[k], made_[k].Values.data(), made_[k].Lines, why))
                return false;
            made_[k].Values.clear();
            made_[k].Lines = 0;
        }
        return true;
    }

    bool PutLevel(LevelRows& level, const uint8_t* lines, int64_t count, std::string* why)
    {
        const int64_t lineBytes = level.Columns * bytes_;
        while (count > 0) {
            const int64_t n = std::min(count, kTile - level.Held);
            std::memcpy(level.Row.data() + level.Held * lineBytes, lines, static_cast<size_t>(n * lineBytes));
            lines += n * lineBytes;
            level.Held += n;
            level.Done += n;
            count -= n;
            if (level.Held < kTile && level.Done < level.Lines)
                continue;
            GdalErrors errors;
            if (!WriteTileRow(level.Band, level.Row.data(), level.Held, level.Columns, level.RowIndex, errors, why))
                return false;
            level.Held = 0;
            ++level.RowIndex;
        }
        return true;
    }

    // The closed file's tiles moved into the output in the Cloud-Optimized layout.
    bool MoveIntoLayout(std::string* why)
    {
        const int from = ::open(stage_.OutsidePath().c_str(), O_RDONLY | O_CLOEXEC);
        const int to = ::open(out_.OutsidePath().c_str(), O_WRONLY | O_CLOEXEC);
        std::string reason;
        bool moved = from >= 0 && to >= 0;
        if (!moved)
            reason = std::strerror(errno);
        else
            moved = WriteCogLayout(from, to, &reason);
        if (from >= 0)
            ::close(from);
        if (to >= 0 && ::close(to) != 0 && moved) {
            moved = false;
            reason = std::strerror(errno);
        }
        return moved || Refuse(why, path_ + " cannot be written as GeoTIFF: " + reason);
    }

    AtomicFile out_;
    AtomicFile stage_;  // with overviews: the file GDAL writes, never put in place
    const bool overviews_;
    std::vector<OverviewPyramid> pyramids_;  // with overviews: each band's
    std::vector<LevelRows> levelRows_;       // band by band, level by level
    struct Made {
        std::vector<uint8_t> Values;
        int64_t Lines = 0;
    };
    std::vector<Made> made_;          // as levelRows_: the lines made of the last row of tiles
    GDALDatasetUniquePtr ds_;         // closed before out_ goes
    GDALRasterBand* band_ = nullptr;  // the first band, which carries the palette
    int bands_ = 1;
    const int64_t bytes_;              // of a value
    std::unique_ptr<uint8_t[]> row_;   // the lines of a row of tiles still incomplete
    std::unique_ptr<uint8_t[]> tile_;  // one tile, zero beyond the image
    int64_t held_ = 0;                 // lines in row_
    int64_t rowIndex_ = 0;             // the row of tiles they belong to
};

}  // namespace

std::unique_ptr<StripWriter> gdal_side::OpenTiffWriter(const StripOutput& output, const std::string& compression,
                                                       std::string* why)
{
    auto writer = std::make_unique<TiffWriter>(output);
    if (!writer->Open(output, compression, why))
        return nullptr;
    return writer;
}

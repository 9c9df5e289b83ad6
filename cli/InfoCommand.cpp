// densimap-cli info: what an input file holds, and whether it can be analysed.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/Command.h"
#include "cli/Files.h"
#include "job/JobInput.h"
#include "raster/BmpFiles.h"
#include "raster/FileNames.h"
#include "raster/ForeignRaster.h"
#include "raster/RawImage.h"

namespace cli {

namespace {

// What `info` prints, whatever reader described the file.
struct Description {
    std::string Format;
    int32_t Lines = 0;
    int32_t Columns = 0;
    std::vector<std::string> Bands;  // one line each
    std::string Transform = "none";
    std::string ReferenceSystem = "none";
    std::string Verdict;  // "yes", or "no: " and the reason
};

// The shortest text that reads back as the same double.
std::string Number(double v)
{
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room and its error code is not looked at.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    // to_chars writes no terminating null; the end pointer alone gives the length.
    return std::string(text, end);
}

// An empty refusal means the image is accepted, so a caller that has a reason must pass it
// non-empty.
std::string Verdict(const std::string& refusal) { return refusal.empty() ? "yes" : "no: " + refusal; }

const char* const kByteBand = "Byte (8-bit unsigned integers)";

// Compares the size the descriptor promises with the size of the file, without reading any sample.
// A mismatch does not fail: it only adds a note to the "yes".
std::optional<Refusal> DescribeRaw(const std::string& path, Description& d)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return FileError(path + ": the file cannot be opened (" + std::strerror(errno) + ")");
    // stat follows symbolic links, so a link to a regular file passes. The test comes before
    // st_size is used, which tells the length of the data only for a regular file.
    if (!S_ISREG(st.st_mode))
        return FileError(path + ": the file cannot be read as a raw image: it is not a regular file");
    const std::string descriptor = ChangeFileExt(path, ".txt");
    std::string why;
    if (ReadDescriptor(descriptor, d.Lines, d.Columns, &why) != DescriptorStatus::Ok)
        return FileError(path + ": " + why);
    d.Format = "raw samples, size from " + descriptor;
    d.Bands = {std::string(kByteBand) + ", Gray, no NoData"};
    // Widened before the multiplication: 50000 lines of 50000 columns need 2500000000 bytes, more
    // than an int32_t holds.
    const int64_t need = int64_t{d.Lines} * d.Columns;
    const int64_t have = st.st_size;
    d.Verdict = "yes";
    // For 400 x 600 the need is 240000 bytes: a file of 239000 is reported with its missing
    // samples, one of 240010 with 10 ignored bytes, and one of exactly 240000 with a bare "yes".
    if (have < need)
        d.Verdict += " (the file holds " + std::to_string(have) + " of its " + std::to_string(need) +
                     " bytes: the missing samples read as 0)";
    else if (have > need)
        d.Verdict +=
            " (the " + std::to_string(have - need) + " bytes after its " + std::to_string(need) + " are ignored)";
    return std::nullopt;
}

// A header can be refused and still be described: once the width is known, the refusal becomes the
// verdict instead of ending the command with an error.
std::optional<Refusal> DescribeBmp(const std::string& path, Description& d)
{
    // The -1 marks a size that was not read; the test after the call depends on it.
    int32_t width = -1, height = -1;
    int bits = 0;
    std::string why;
    const bool accepted = ReadBmpHeader(path, width, height, bits, &why);
    // Without its size the file cannot be described at all.
    if (width < 0)
        return FileError(path + ": " + why);
    d.Lines = height;
    d.Columns = width;
    const bool eightBit = bits == 8;
    if (eightBit) {
        d.Format = "BMP, 8 bits per pixel with a palette of 256 colours";
        d.Bands = {std::string(kByteBand) + ", Palette (256 colours; the indices are analysed), no NoData"};
    } else {
        d.Format = "BMP, 24 bits per pixel";
        for (const char* colour : {"Blue", "Green", "Red"})
            d.Bands.push_back(std::string(kByteBand) + ", " + colour + ", no NoData");
    }
    // The header's own reason takes precedence; the one about the bit depth is given only for a
    // header that was accepted.
    if (!accepted)
        d.Verdict = Verdict(why);
    else if (!eightBit)
        d.Verdict = Verdict(kNot8BitBitmap);
    else
        d.Verdict = "yes";
    return std::nullopt;
}

// Turns the header read by ReadForeignHeader into text, then finds the verdict in one of two ways:
// a list of usable bands when the image has several, or a plain yes or no with its reason.
std::optional<Refusal> DescribeForeign(const std::string& path, bool allowMosaic, Description& d)
{
    ForeignHeader h;
    std::string why;
    if (!ReadForeignHeader(path, h, &why, allowMosaic))
        return FileError(ForeignInputError(path, why, BatchToolSpelling()));
    d.Format = h.DriverName.empty() ? h.Driver : h.DriverName + " (" + h.Driver + ")";
    d.Lines = h.Lines;
    d.Columns = h.Columns;
    for (const ForeignBand& b : h.Bands) {
        std::string line = b.TypeName + " (" + b.TypeWords + "), " + b.Colour;
        if (b.PaletteEntries > 0)
            line += " (" + std::to_string(b.PaletteEntries) + " colours; the indices are analysed)";
        // NoData is optional, so a band whose NoData value is 0 still prints "NoData 0", unlike a
        // band without one.
        line += b.NoData ? ", NoData " + Number(*b.NoData) : ", no NoData";
        d.Bands.push_back(std::move(line));
    }
    if (h.Transform) {
        // Removes the default "none", which would otherwise stay in front of the coefficients and
        // defeat the emptiness test that places the spaces between them.
        d.Transform.clear();
        for (double c : *h.Transform)
            d.Transform += (d.Transform.empty() ? "" : " ") + Number(c);
    }
    if (!h.ReferenceSystem.empty()) {
        // A reference system that is present but yields no name is reported as such, so that it is
        // not mistaken for the "none" of an image without one.
        const std::string name = ReferenceSystemName(h.ReferenceSystem);
        d.ReferenceSystem = name.empty() ? "given, but not readable" : name;
    }
    // Whether the density analyses it: 16-bit bands too.
    const bool several = h.Bands.size() > 1;
    // Left empty for a single band too, so that such an image takes the yes-or-no branch below and
    // is not described as "one band at a time".
    const std::vector<int32_t> usable = several ? AnalysableBands(h, true) : std::vector<int32_t>();
    if (usable.empty()) {
        std::string refusal;
        // When none of several bands is usable, the reason given is that of band 1; a single-band
        // image is asked about with band 0. The call is the condition, so it has filled refusal
        // before refusal is read.
        d.Verdict = Verdict(BandAnalysable(h, several ? 1 : 0, &refusal, false, true) ? std::string() : refusal);
        return std::nullopt;
    }
    d.Verdict = "one band at a time: band";
    if (usable.size() > 1)
        d.Verdict += 's';
    // Usable bands 1, 2 and 4 give "bands 1, 2 and 4"; a single usable band 3 gives "band 3". The
    // last separator is " and ", with no comma before it.
    for (size_t k = 0; k < usable.size(); ++k)
        d.Verdict += (k == 0 ? " " : k + 1 == usable.size() ? " and " : ", ") + std::to_string(usable[k]);
    return std::nullopt;
}

// Picks the reader by the file's name, then lays out the Description in the same order for each
// kind. The text is put together in full before it is written, so a failed description leaves
// nothing on standard output.
std::optional<Refusal> RunInfo(const std::string& path, bool allowMosaic)
{
    Description d;
    std::optional<Refusal> failure;
    switch (KindByName(path)) {
    case RasterKind::Raw:
        failure = DescribeRaw(path, d);
        break;
    case RasterKind::Bitmap:
        failure = DescribeBmp(path, d);
        break;
    case RasterKind::ByName:
    case RasterKind::Other:
        failure = DescribeForeign(path, allowMosaic, d);
        break;
    }
    if (failure)
        return failure;
    std::string text = "File: " + path + "\nFormat: " + d.Format + "\nLines: " + std::to_string(d.Lines) +
                       "\nColumns: " + std::to_string(d.Columns) + "\nBands: " + std::to_string(d.Bands.size()) + "\n";
    // Bands are numbered from 1 in the output, while the vector counts from 0.
    for (size_t k = 0; k < d.Bands.size(); ++k)
        text += "Band " + std::to_string(k + 1) + ": " + d.Bands[k] + "\n";
    text += "Geotransform: " + d.Transform + "\nReference system: " + d.ReferenceSystem + "\nAnalysable: " + d.Verdict +
            "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::nullopt;
}

}  // namespace

Command AddInfoCommand(CLI::App& app)
{
    // Static because the parser keeps references to both variables and the callback, which
    // captures nothing, reads them after this function has returned.
    static std::string input;
    static bool allowMosaic = false;
    CLI::App* info = app.add_subcommand(
        "info",
        "Describe INPUT: its size, bands, sample types, georeferencing and NoData, and whether it can be "
        "analysed.");
    info->add_option("INPUT", input, "an image: .raw (size from its .txt descriptor), .bmp, or any raster GDAL reads")
        ->required();
    info->add_flag("--allow-vrt", allowMosaic, kAllowVrtHelp);
    return {info, [] { return RunInfo(input, allowMosaic); }};
}

}  // namespace cli

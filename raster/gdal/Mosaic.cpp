/*
 * Turns the XML text of a GDAL mosaic into a checked copy, or refuses it with a reason in `why`.
 * ConfinedMosaic parses the text into a tree, Confine walks it depth first against the list of
 * known elements, and SourcePath resolves each source and asks the caller's MosaicSourceCheck for
 * the name to write in its place. The tree is edited in place and serialized last, so the returned
 * text holds the names the check gave, not the ones that were read. The first refusal ends the
 * walk, and the half-edited tree is dropped.
 */
#include "raster/gdal/Mosaic.h"
#include "raster/Refuse.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <sys/stat.h>

#include <cpl_conv.h>
#include <cpl_minixml.h>

namespace {

// The elements of a mosaic of files, as gdalbuildvrt writes them, with the
// settings of a source's pixels. Everything else (derived or warped datasets,
// kernels, masks, overviews, open options of a source) is refused.
constexpr std::array<std::string_view, 30> kElements = {"VRTDataset",
                                                        "SRS",
                                                        "GeoTransform",
                                                        "Metadata",
                                                        "MDI",
                                                        "VRTRasterBand",
                                                        "ColorInterp",
                                                        "NoDataValue",
                                                        "HideNoDataValue",
                                                        "ColorTable",
                                                        "Entry",
                                                        "Description",
                                                        "UnitType",
                                                        "Offset",
                                                        "Scale",
                                                        "CategoryNames",
                                                        "Category",
                                                        "SimpleSource",
                                                        "ComplexSource",
                                                        "AveragedSource",
                                                        "SourceFilename",
                                                        "SourceBand",
                                                        "SourceProperties",
                                                        "SrcRect",
                                                        "DstRect",
                                                        "NODATA",
                                                        "ScaleOffset",
                                                        "ScaleRatio",
                                                        "LUT",
                                                        "UseMaskBand"};

// CPLDestroyXMLNode frees a node's children and the siblings after it, so the owner must hold the
// first top-level node, not the VRTDataset found further along.
struct XmlTree {
    void operator()(CPLXMLNode* node) const { CPLDestroyXMLNode(node); }
};

// The name its check gave the source `node` names, relative to `folder`
// when its relativeToVRT says so; empty, with the reason, when it is refused.
std::string SourcePath(CPLXMLNode* node, const std::string& folder, const MosaicSourceCheck& check, std::string* why)
{
    // With a null path CPLGetXMLValue gives the element's own text.
    const char* text = CPLGetXMLValue(node, nullptr, "");
    const std::string name = text ? text : "";
    const std::string shown = "the mosaic's source '" + name + "'";
    if (name.empty()) {
        Refuse(why, "the mosaic names a source without a file name");
        return {};
    }
    if (IsGdalSpecialName(name)) {
        Refuse(why, shown +
                        " is not a file (it is a special name of GDAL's: a virtual file system, a connection "
                        "string or a URL); a mosaic may only join image files");
        return {};
    }
    // A missing attribute counts as "0". With "1", folder "/data" and name "a/b.tif" give
    // "/data/a/b.tif"; without it a relative name is resolved from the process's working
    // directory.
    const bool relative = std::string_view(CPLGetXMLValue(node, "relativeToVRT", "0")) == "1";
    const std::string path = relative && name[0] != '/' ? folder + "/" + name : name;
    const std::string canonical = CanonicalPath(path);
    struct stat st {};
    if (canonical.empty() || ::stat(canonical.c_str(), &st) != 0) {
        Refuse(why, shown + " cannot be found");
        return {};
    }
    // Tested before `check` is called, so that it is given the path of a regular file and not of a
    // pipe or a device.
    if (!S_ISREG(st.st_mode)) {
        Refuse(why, shown + " is not a regular file (" +
                        (S_ISDIR(st.st_mode)    ? "a folder"
                         : S_ISFIFO(st.st_mode) ? "a named pipe"
                         : S_ISSOCK(st.st_mode) ? "a socket"
                                                : "a device") +
                        "); a mosaic may only join image files");
        return {};
    }
    std::string reason;
    // The check sees the canonical path, with links and ".." resolved. The name it returns must
    // not be empty, because Confine takes an empty result for a refusal.
    std::optional<std::string> checked = check(canonical, &reason);
    if (!checked) {
        Refuse(why, shown + ": " + reason);
        return {};
    }
    return *checked;
}

// These names must also stand in kElements. A kind of source listed there but not here would have
// its file checked, yet leave no entry in Sources.
bool IsSource(std::string_view element)
{
    return element == "SimpleSource" || element == "ComplexSource" || element == "AveragedSource";
}

// Checks `node` and everything below it, points each source at the name its
// check gave, and notes a pixel of each source of band `band`.
bool Confine(CPLXMLNode* node, const std::string& folder, const MosaicSourceCheck& check, int band,
             CheckedMosaic& mosaic, std::string* why)
{
    for (; node; node = node->psNext) {
        // CPL keeps an attribute as a child node, with its name in pszValue and its value in a
        // text node below.
        if (node->eType == CXT_Attribute) {
            if (std::string_view(node->pszValue) == "subClass")
                return Refuse(why, std::string("the mosaic holds a ") + CPLGetXMLValue(node, nullptr, "") +
                                       "; only mosaics of image files are opened");
            continue;
        }
        if (node->eType != CXT_Element)
            continue;
        const std::string_view name = node->pszValue;
        // The comparison is case-sensitive: a <sourcefilename> is refused here instead of slipping
        // past the SourceFilename test below.
        if (std::find(kElements.begin(), kElements.end(), name) == kElements.end())
            return Refuse(
                why, "the mosaic holds a <" + std::string(name) + "> element; only mosaics of image files are opened");
        if (name == "SourceFilename") {
            const std::string path = SourcePath(node, folder, check, why);
            if (path.empty())
                return false;
            // The text and the relativeToVRT attribute are set anew.
            CPLXMLNode* children = node->psChild;
            // Detached first, so that the node never points at freed memory. One call frees the
            // whole list, relativeToVRT included; were that attribute kept, the new name could be
            // joined to the mosaic's folder a second time.
            node->psChild = nullptr;
            CPLDestroyXMLNode(children);
            CPLCreateXMLNode(node, CXT_Text, path.c_str());
            continue;
        }
        if (name == "VRTRasterBand")
            band = std::atoi(CPLGetXMLValue(node, "band", "1"));
        // `band` is passed by value: the sources inside a band's element get its number, and the
        // caller's own value stays as it was.
        if (!Confine(node->psChild, folder, check, band, mosaic, why))
            return false;
        // Noted after the recursion, so a source whose file was refused is never listed. In band
        // 2, a DstRect with xOff="512" and yOff="0" gives {2, 512, 0}; a missing offset counts as
        // 0. CPLAtof reads a decimal point whatever the locale.
        if (IsSource(name))
            mosaic.Sources.push_back({band, CPLAtof(CPLGetXMLValue(node, "DstRect.xOff", "0")),
                                      CPLAtof(CPLGetXMLValue(node, "DstRect.yOff", "0"))});
    }
    return true;
}

}  // namespace

// Empty when the path cannot be resolved, a missing file included, so callers must test for that.
std::string CanonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsGdalSpecialName(const std::string& name)
{
    if (name.rfind("/vsi", 0) == 0)
        return true;
    // "PREFIX:..." with a prefix of letters, digits and underscores: GDAL's
    // connection strings and subdatasets ("MEM:::", "NETCDF:", "GTIFF_DIR:"),
    // and URLs ("http://").
    const size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    // The parameter is an unsigned char because isalnum is undefined for negative values, which
    // bytes of UTF-8 names can be where char is signed.
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

std::optional<CheckedMosaic> ConfinedMosaic(const std::string& text, const std::string& folder,
                                            const MosaicSourceCheck& check, std::string* why)
{
    std::unique_ptr<CPLXMLNode, XmlTree> tree(CPLParseXMLString(text.c_str()));
    if (!tree) {
        Refuse(why, "the mosaic is not well-formed XML");
        return std::nullopt;
    }
    // Only the dataset itself, after the XML declaration and comments.
    CPLXMLNode* root = tree.get();
    while (root && root->eType != CXT_Element)
        root = root->psNext;
    // Nothing may follow the root: Confine walks only what lies below it, while
    // CPLSerializeXMLTree also writes the siblings after it, so a second element would reach the
    // result unchecked.
    if (!root || std::string_view(root->pszValue) != "VRTDataset" || root->psNext) {
        Refuse(why, "the mosaic does not hold one VRTDataset");
        return std::nullopt;
    }
    CheckedMosaic mosaic;
    mosaic.Columns = std::atoi(CPLGetXMLValue(root, "rasterXSize", "0"));
    mosaic.Lines = std::atoi(CPLGetXMLValue(root, "rasterYSize", "0"));
    // Starting at the first child covers the root's own attributes too, a subClass among them.
    if (!Confine(root->psChild, folder, check, 1, mosaic, why))
        return std::nullopt;
    // Must come after Confine, which puts the checked names into the tree. The buffer is allocated
    // by CPL and is released with CPLFree.
    char* serialized = CPLSerializeXMLTree(root);
    if (!serialized) {
        Refuse(why, "not enough memory for the mosaic");
        return std::nullopt;
    }
    mosaic.Text = serialized;
    CPLFree(serialized);
    return mosaic;
}

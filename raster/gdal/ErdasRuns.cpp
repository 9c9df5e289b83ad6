/*
 * Walks the node tree of an ERDAS Imagine file to collect each image layer's block list, then
 * checks the run counts of compressed eight-bit blocks against the pixels they should cover. Read
 * builds the band lists once, all or nothing; Check uses them to find and re-read the blocks
 * behind a range of lines. Both take the descriptor from the caller, and it must be of the same
 * file. A layout that does not match yields no bands, so Check then reports nothing.
 */
#include "raster/gdal/ErdasRuns.h"

#include "raster/Refuse.h"
#include "raster/RegularFile.h"

#include <cstring>

namespace {

// Entries of the file's tree visited at most: a damaged tree may loop.
constexpr int kMostEntries = 1 << 16;
constexpr int kEightBitPixels = 3;  // Eimg_Layer's pixelType u8
constexpr size_t kLayerBytes = 20;  // width, height, layerType, pixelType, blockWidth, blockHeight
constexpr size_t kStateBytes = 22;  // Edms_State up to its block list's items
constexpr size_t kBlockInfoBytes = 14;

// Bytes are assembled lowest first, so the result does not depend on the host's byte order;
// widening before the shift keeps a high top byte out of an int's sign bit.
uint32_t U32(const uint8_t* b) { return b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24; }
uint16_t U16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
int32_t I32(const uint8_t* b) { return static_cast<int32_t>(U32(b)); }

// A node of the tree: Next, Child and Data are file offsets, and a zero Next or Child ends the
// chain.
struct Entry {
    uint32_t Next = 0, Child = 0, Data = 0, DataSize = 0;
    std::string Type;
};

bool ReadEntry(int fd, uint32_t at, Entry& e)
{
    uint8_t raw[6 * 4 + 64 + 32];
    if (at == 0 || !ReadAt(fd, at, raw, sizeof raw))
        return false;
    e.Next = U32(raw);
    e.Child = U32(raw + 12);
    e.Data = U32(raw + 16);
    e.DataSize = U32(raw + 20);
    const char* type = reinterpret_cast<const char*>(raw + 24 + 64);
    // A type that fills all 32 bytes has no terminator, hence the bounded length.
    e.Type.assign(type, strnlen(type, 32));
    return true;
}

// The data of the child of `parent` of type `type`.
bool ChildData(int fd, const Entry& parent, const char* type, std::vector<uint8_t>& data)
{
    Entry e;
    int visited = 0;
    for (uint32_t at = parent.Child; at != 0 && visited++ < kMostEntries; at = e.Next) {
        if (!ReadEntry(fd, at, e))
            return false;
        if (e.Type != type)
            continue;
        // The size comes from the file, so it is bounded before memory is taken for it.
        if (e.DataSize > (1u << 30))
            return false;
        data.resize(e.DataSize);
        return ReadAt(fd, e.Data, data.data(), data.size());
    }
    return false;
}

// Whether the runs of a compressed block of `pixels` pixels, `b`, are those of
// exactly its pixels (or GDAL itself says why not); false with the reason.
bool RunsCoverBlock(const std::vector<uint8_t>& b, int64_t pixels, std::string* why)
{
    if (b.size() < 13)
        return true;
    const int32_t runs = I32(b.data() + 4), valuesAt = I32(b.data() + 8);
    if (runs < 0 || valuesAt < 13)
        return true;  // not run-length encoded, or GDAL refuses it
    int64_t at = 13, covered = 0;
    for (int32_t r = 0; r < runs; ++r) {
        if (at >= valuesAt || at >= static_cast<int64_t>(b.size()))
            return Refuse(why, "its run counts run into its values");
        // The top two bits of the first byte give the count's length, 1 to 4 bytes; its low six
        // bits are the highest part of the number. Bytes 0x41 0x2C: length 2, count 1 * 256 + 44 =
        // 300.
        const int length = (b[static_cast<size_t>(at)] >> 6) + 1;
        if (at + length > static_cast<int64_t>(b.size()))
            return Refuse(why, "its run counts run past its end");
        int64_t count = b[static_cast<size_t>(at)] & 0x3f;
        for (int k = 1; k < length; ++k)
            count = count * 256 + b[static_cast<size_t>(at + k)];
        at += length;
        covered += count;
        if (covered > pixels)
            break;
    }
    if (covered != pixels)
        return Refuse(why, "its runs cover " + std::to_string(covered) + " pixels of its " + std::to_string(pixels));
    // The last count may begin before the values and still reach into them, or a gap may follow
    // it; neither passes here.
    if (at != valuesAt)
        return Refuse(why, "its run counts end at byte " + std::to_string(at) + ", not where its values start");
    return true;
}

}  // namespace

ErdasRuns ErdasRuns::Read(int fd, int32_t lines, int32_t columns)
{
    // Every failure returns `none`, so bands gathered before it are never used.
    ErdasRuns none, found;
    uint8_t head[20];
    if (!ReadAt(fd, 0, head, sizeof head) || std::memcmp(head, "EHFA_HEADER_TAG", 16) != 0)
        return none;
    uint8_t file[14];
    if (!ReadAt(fd, U32(head + 16), file, sizeof file))
        return none;
    Entry root, layer;
    if (!ReadEntry(fd, U32(file + 8), root))
        return none;
    int visited = 0;
    for (uint32_t at = root.Child; at != 0 && visited++ < kMostEntries; at = layer.Next) {
        if (!ReadEntry(fd, at, layer))
            return none;
        if (layer.Type != "Eimg_Layer")
            continue;
        std::vector<uint8_t> l(kLayerBytes), state;
        if (layer.DataSize < kLayerBytes || !ReadAt(fd, layer.Data, l.data(), l.size()))
            return none;
        Band band;
        band.BlockColumns = I32(l.data() + 12);
        band.BlockLines = I32(l.data() + 16);
        // Laid out otherwise than the format's own dictionary says: GDAL's reading stands.
        if (I32(l.data()) != columns || I32(l.data() + 4) != lines || band.BlockColumns <= 0 || band.BlockLines <= 0)
            return none;
        if (U16(l.data() + 10) == kEightBitPixels && ChildData(fd, layer, "Edms_State", state) &&
            state.size() >= kStateBytes) {
            // Rounded up, so a partly filled last block counts: 1000 columns in blocks of 64 give
            // 1063 / 64 = 16.
            band.Across = static_cast<int32_t>((int64_t{columns} + band.BlockColumns - 1) / band.BlockColumns);
            const int64_t down = (int64_t{lines} + band.BlockLines - 1) / band.BlockLines;
            const uint32_t count = U32(state.data() + 14);
            if (I32(state.data()) != band.Across * down || count != U32(state.data()) ||
                state.size() < kStateBytes + kBlockInfoBytes * count)
                return none;
            for (uint32_t k = 0; k < count; ++k) {
                const uint8_t* info = state.data() + kStateBytes + kBlockInfoBytes * k;
                // Blocks in a spill file or not valid are not this file's to check.
                const bool own = U16(info) == 0 && U16(info + 10) != 0;
                // Blocks that are not checked are pushed too, because Check finds a block by its
                // position in the list.
                band.Blocks.push_back({U32(info + 2), I32(info + 6), own && U16(info + 12) != 0});
            }
        }
        // A layer of another pixel type is kept with no blocks, so that band numbers still match
        // positions.
        found.bands_.push_back(std::move(band));
    }
    return found;
}

std::string ErdasRuns::Check(int fd, int32_t band, int32_t first, int32_t count) const
{
    if (band < 1 || static_cast<size_t>(band) > bands_.size() || count <= 0)
        return {};
    const Band& b = bands_[static_cast<size_t>(band - 1)];
    const int64_t pixels = int64_t{b.BlockColumns} * b.BlockLines;
    std::vector<uint8_t> bytes;
    for (int64_t row = first / b.BlockLines; row <= (int64_t{first} + count - 1) / b.BlockLines; ++row)
        for (int64_t x = 0; x < b.Across; ++x) {
            const size_t k = static_cast<size_t>(row * b.Across + x);
            // The size limit ties the buffer to the block's pixels: 64 x 64 allows 13 + 5 * 4096 =
            // 20493 bytes.
            if (k >= b.Blocks.size() || !b.Blocks[k].Compressed || b.Blocks[k].Size <= 0 ||
                b.Blocks[k].Size > 13 + 5 * pixels)
                continue;
            bytes.resize(static_cast<size_t>(b.Blocks[k].Size));
            if (!ReadAt(fd, b.Blocks[k].Offset, bytes.data(), bytes.size()))
                continue;  // GDAL says the block is cut short
            if (std::string refusal; !RunsCoverBlock(bytes, pixels, &refusal))
                return "block " + std::to_string(k) + " of band " + std::to_string(band) + " is damaged: " + refusal;
        }
    return {};
}

/*
 * Rewrites a tiled TIFF in three stages: the chain of directories is read into memory with all
 * entry values, a new head is built with every position recomputed, and the tile bytes are copied
 * to their new places on several threads. The position pass in Directories fixes where everything
 * goes. The head's bytes and the list of moves both follow from it, so their loops must keep the
 * same order. The threads share the read-only input and move list, and report through one atomic
 * failure code. Entry values stay little-endian bytes throughout, and only tile offsets and sizes
 * are decoded into numbers.
 */
#include "raster/CogLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "raster/Parallel.h"
#include "raster/Refuse.h"
#include "raster/RegularFile.h"

namespace {

// The TIFF tags TileOffsets and TileByteCounts.
constexpr uint16_t kTileOffsets = 324, kTileByteCounts = 325;
constexpr uint16_t kLong = 4, kLong8 = 16;
// Directories a file may chain: a map's levels are a few dozen at most.
constexpr int kMostDirectories = 64;

// These lines are promises to readers about the bytes written: directories first, tiles in index
// order, a 4-byte size before each and its last 4 bytes after. A change to the order in
// Directories or to the framing in MoveTileRange must be matched here.
const char* const kGhost =
    "LAYOUT=IFDS_BEFORE_DATA\nBLOCK_ORDER=ROW_MAJOR\nBLOCK_LEADER=SIZE_AS_UINT4\n"
    "BLOCK_TRAILER=LAST_4_BYTES_REPEATED\nKNOWN_INCOMPATIBLE_EDITION=NO\n";

// The size of one value of a TIFF field type, or 0 for an unknown type, on which ReadDirectory
// refuses the file because the length of the value cannot be known.
int64_t TypeBytes(uint16_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8:
        return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
        // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
        return 8;
    default:
        return 0;
    }
}

struct Entry {
    uint16_t Tag = 0, Type = 0;
    uint64_t Count = 0;
    std::vector<uint8_t> Value;  // Count values of Type, little-endian
};

// One image of the file. Offsets holds positions in the file read until Directories overwrites
// them with those in the file written; Sizes has the same length and does not change.
struct Directory {
    std::vector<Entry> Entries;
    std::vector<uint64_t> Offsets, Sizes;  // of its tiles
};

// Bounds-checked reads at explicit positions. It borrows the descriptor without closing it, and
// the threads moving tiles share one instance.
class Input {
public:
    Input(int fd, int64_t size) : fd_(fd), size_(size) {}

    bool Read(uint64_t at, void* out, uint64_t n) const
    {
        // The position is tested first so that the subtraction cannot wrap, and at + n is never
        // formed since it could overflow. With a size of 100, a read of 20 at 90 fails because
        // only 10 bytes remain.
        return at <= static_cast<uint64_t>(size_) && n <= static_cast<uint64_t>(size_) - at &&
               ReadAt(fd_, at, out, static_cast<size_t>(n));
    }

private:
    int fd_;
    int64_t size_;
};

// Starts at the last byte, the most significant one: 2A 00 gives 0, then 0 x 256 + 42 = 42.
uint64_t Little(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = v << 8 | p[k];
    return v;
}

void PutLittle(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// The values of a tile array entry as numbers.
bool Numbers(const Entry& e, std::vector<uint64_t>& out)
{
    const int64_t bytes = TypeBytes(e.Type);
    // SHORT, LONG and LONG8 are accepted for tile arrays; another type makes the caller refuse the
    // file.
    if (e.Type != 3 && e.Type != kLong && e.Type != kLong8)
        return false;
    out.resize(e.Count);
    for (uint64_t k = 0; k < e.Count; ++k)
        out[k] = Little(e.Value.data() + k * bytes, static_cast<int>(bytes));
    return true;
}

// Appends the directory at `at` to `d` and sets `next` to the following one's position, 0 at the
// end of the chain. False also when the tile arrays are missing, empty or of different lengths, so
// an image in strips is refused.
bool ReadDirectory(Input& in, bool big, uint64_t at, Directory& d, uint64_t& next)
{
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, inlineBytes = big ? 8 : 4;
    uint8_t head[8];
    if (!in.Read(at, head, countBytes))
        return false;
    const uint64_t n = Little(head, countBytes);
    // The limit keeps the buffer below small whatever the file claims: at most 4096 x 20 + 8 =
    // 81928 bytes.
    if (n == 0 || n > 4096)
        return false;
    std::vector<uint8_t> raw(n * entryBytes + inlineBytes);
    if (!in.Read(at + countBytes, raw.data(), raw.size()))
        return false;
    for (uint64_t k = 0; k < n; ++k) {
        const uint8_t* p = raw.data() + k * entryBytes;
        Entry e;
        e.Tag = static_cast<uint16_t>(Little(p, 2));
        e.Type = static_cast<uint16_t>(Little(p + 2, 2));
        e.Count = Little(p + 4, big ? 8 : 4);
        const int64_t size = TypeBytes(e.Type);
        // Dividing the limit avoids overflow in Count x size, which is computed only once it is
        // known to be at most 2^40 bytes. For 8-byte values the count may reach 2^37.
        if (size == 0 || e.Count > (uint64_t{1} << 40) / static_cast<uint64_t>(size))
            return false;
        e.Value.resize(e.Count * size);
        const uint8_t* field = p + (big ? 12 : 8);
        // A value that fits the entry's last field is stored in it; otherwise the field holds its
        // position. In a classic file two SHORTs (4 bytes) are inline and three (6 bytes) are
        // elsewhere.
        if (e.Value.size() <= static_cast<size_t>(inlineBytes))
            std::memcpy(e.Value.data(), field, e.Value.size());
        else if (!in.Read(Little(field, inlineBytes), e.Value.data(), e.Value.size()))
            return false;
        d.Entries.push_back(std::move(e));
    }
    next = Little(raw.data() + n * entryBytes, inlineBytes);
    for (const Entry& e : d.Entries) {
        if (e.Tag == kTileOffsets && !Numbers(e, d.Offsets))
            return false;
        if (e.Tag == kTileByteCounts && !Numbers(e, d.Sizes))
            return false;
    }
    return !d.Offsets.empty() && d.Offsets.size() == d.Sizes.size();
}

// A tile's place in the file read and in the file written (its leader's).
struct Move {
    uint64_t From, To, Size;
};

// The first failure of the threads moving tiles, kept in `failure`.
void NoteFailure(std::atomic<int>& failure, int code)
{
    int none = 0;
    // The exchange succeeds only while the code is still 0, so later failures do not replace the
    // first.
    failure.compare_exchange_strong(none, code);
}

// MoveTiles' work; false once a move failed.
bool MoveTileRange(const Input& in, int to, const std::vector<Move>& moves, int64_t first, int64_t last,
                   std::atomic<int>& failure)
{
    std::vector<uint8_t> buffer;
    uint64_t bufferAt = 0;
    auto flush = [&] {
        if (!buffer.empty() && !WriteAt(to, bufferAt, buffer.data(), buffer.size())) {
            // Adding 2 keeps write errors apart from 0 (no failure) and 1 (a failed read);
            // WriteCogLayout subtracts it again for the message.
            NoteFailure(failure, errno + 2);
            return false;
        }
        buffer.clear();
        return true;
    };
    for (int64_t i = first; i < last && failure.load(std::memory_order_relaxed) == 0; ++i) {
        const Move& m = moves[static_cast<size_t>(i)];
        // Only the first tile's position is kept for a whole buffer. This holds because each move
        // starts where the one before ends: a 100-byte tile with its leader at 1008 takes 108
        // bytes, and the next leader is at 1116.
        if (buffer.empty())
            bufferAt = m.To;
        const size_t base = buffer.size();
        buffer.resize(base + m.Size + 8);
        for (int b = 0; b < 4; ++b)
            buffer[base + b] = static_cast<uint8_t>(m.Size >> (8 * b));
        if (!in.Read(m.From, buffer.data() + base + 4, m.Size)) {
            NoteFailure(failure, 1);
            return false;
        }
        // A tile shorter than 4 bytes is repeated whole, and the rest of its trailer stays zero
        // from the resize.
        const uint64_t tail = m.Size >= 4 ? m.Size - 4 : 0;
        std::memcpy(buffer.data() + base + 4 + m.Size, buffer.data() + base + 4 + tail,
                    static_cast<size_t>(std::min<uint64_t>(m.Size, 4)));
        // Tiles gather until 8 MiB are reached, so the buffer can exceed that by up to one framed
        // tile.
        if (buffer.size() >= (size_t{8} << 20) && !flush())
            return false;
    }
    return flush();
}

// Moves tiles [first, last) of `moves`, which follow one another in the file
// written, each with its size before it and its last 4 bytes after it; the
// first failure in `failure` (1: a read beyond the file, else errno + 2).
void MoveTiles(const Input& in, int to, const std::vector<Move>& moves, int64_t first, int64_t last,
               std::atomic<int>& failure)
{
    try {
        MoveTileRange(in, to, moves, first, last, failure);
    } catch (const std::bad_alloc&) {
        // Caught here, inside the part's own work, and recorded as a write error so that it is
        // reported with the text for ENOMEM.
        NoteFailure(failure, ENOMEM + 2);
    }
}

// The header, the structural metadata and every directory with its values,
// the tiles placed after them (smallest overview first), `dataEnd` where the
// last one ends.
std::vector<uint8_t> Directories(bool big, std::vector<Directory>& dirs, uint64_t& dataEnd)
{
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, inlineBytes = big ? 8 : 4;
    const std::string rest = kGhost;
    char first[64];
    // The size announced counts only the lines after this one, in six digits.
    std::snprintf(first, sizeof first, "GDAL_STRUCTURAL_METADATA_SIZE=%06zu bytes\n", rest.size());
    const std::string ghost = first + rest;
    // The tile offsets are written in the file's widest form.
    for (Directory& d : dirs)
        for (Entry& e : d.Entries)
            if (e.Tag == kTileOffsets) {
                e.Type = big ? kLong8 : kLong;
                // A placeholder of the final length, since the pass below places values by their
                // size. Offsets read as SHORT grow here, and filling them in later must not shift
                // anything.
                e.Value.assign(d.Offsets.size() * (big ? 8 : 4), 0);
            }
    // Where each directory and its values go.
    uint64_t at = (big ? 16 : 8) + ghost.size();
    std::vector<uint64_t> where(dirs.size());
    std::vector<std::vector<uint64_t>> valueAt(dirs.size());
    for (size_t k = 0; k < dirs.size(); ++k) {
        at += at % 2;
        where[k] = at;
        at += countBytes + dirs[k].Entries.size() * entryBytes + inlineBytes;
        for (const Entry& e : dirs[k].Entries) {
            at += at % 2;
            // 0 marks a value stored inside its entry. It cannot be a real position, as the header
            // comes first.
            valueAt[k].push_back(e.Value.size() > static_cast<size_t>(inlineBytes) ? at : 0);
            if (e.Value.size() > static_cast<size_t>(inlineBytes))
                at += e.Value.size();
        }
    }
    // The tiles, each after its 4-byte size and before its last 4 bytes again.
    at += (16 - at % 16) % 16;
    for (size_t k = dirs.size(); k-- > 0;)
        for (size_t t = 0; t < dirs[k].Offsets.size(); ++t) {
            // A tile without bytes takes no space, not even a leader, and keeps offset 0;
            // WriteCogLayout skips it as well.
            if (dirs[k].Sizes[t] == 0) {
                dirs[k].Offsets[t] = 0;
                continue;
            }
            // The offset points at the tile's data, past the 4-byte leader; the 8 bytes added next
            // are leader and trailer.
            dirs[k].Offsets[t] = at + 4;
            at += dirs[k].Sizes[t] + 8;
        }
    dataEnd = at;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'I', 'I'});
    PutLittle(out, big ? 43 : 42, 2);
    if (big) {
        PutLittle(out, 8, 2);
        PutLittle(out, 0, 2);
    }
    PutLittle(out, where.empty() ? 0 : where[0], inlineBytes);
    out.insert(out.end(), ghost.begin(), ghost.end());
    for (size_t k = 0; k < dirs.size(); ++k) {
        // The real offsets are known only now; they take exactly the placeholder's bytes.
        for (Entry& e : dirs[k].Entries)
            if (e.Tag == kTileOffsets) {
                e.Value.clear();
                for (const uint64_t o : dirs[k].Offsets)
                    PutLittle(e.Value, o, big ? 8 : 4);
            }
        // Pads with zeros up to the even position chosen above. The bytes so far never pass it, so
        // nothing is cut off.
        out.resize(where[k], 0);
        PutLittle(out, dirs[k].Entries.size(), countBytes);
        for (size_t i = 0; i < dirs[k].Entries.size(); ++i) {
            const Entry& e = dirs[k].Entries[i];
            PutLittle(out, e.Tag, 2);
            PutLittle(out, e.Type, 2);
            PutLittle(out, e.Count, big ? 8 : 4);
            std::vector<uint8_t> field(static_cast<size_t>(inlineBytes), 0);
            if (valueAt[k][i] == 0)
                std::copy(e.Value.begin(), e.Value.end(), field.begin());
            else
                for (int b = 0; b < inlineBytes; ++b)
                    field[static_cast<size_t>(b)] = static_cast<uint8_t>(valueAt[k][i] >> (8 * b));
            out.insert(out.end(), field.begin(), field.end());
        }
        PutLittle(out, k + 1 < dirs.size() ? where[k + 1] : 0, inlineBytes);
        for (size_t i = 0; i < dirs[k].Entries.size(); ++i)
            if (valueAt[k][i] != 0) {
                out.resize(valueAt[k][i], 0);
                out.insert(out.end(), dirs[k].Entries[i].Value.begin(), dirs[k].Entries[i].Value.end());
            }
    }
    return out;
}

}  // namespace

bool WriteCogLayout(int from, int output, std::string* why)
{
    const char* const notOurs = "the temporary GeoTIFF is not a tiled TIFF its overviews can be moved in";
    try {
        struct stat st {};
        if (::fstat(from, &st) != 0)
            return Refuse(why, std::string("the temporary GeoTIFF cannot be read: ") + std::strerror(errno));
        Input in(from, st.st_size);
        uint8_t header[16];
        if (!in.Read(0, header, 8) || header[0] != 'I' || header[1] != 'I')
            return Refuse(why, notOurs);
        const uint64_t magic = Little(header + 2, 2);
        const bool big = magic == 43;
        if (!big && magic != 42)
            return Refuse(why, notOurs);
        if (big && !in.Read(0, header, 16))
            return Refuse(why, notOurs);
        uint64_t at = big ? Little(header + 8, 8) : Little(header + 4, 4);
        std::vector<Directory> dirs;
        while (at != 0) {
            // Also ends a chain that loops back on itself: 64 directories are accepted, a 65th is
            // refused.
            if (dirs.size() == kMostDirectories)
                return Refuse(why, notOurs);
            dirs.emplace_back();
            if (!ReadDirectory(in, big, at, dirs.back(), at))
                return Refuse(why, notOurs);
        }
        // Directories replaces the offsets in `dirs`, so the old ones are copied first.
        std::vector<std::vector<uint64_t>> sources;
        for (const Directory& d : dirs)
            sources.push_back(d.Offsets);
        uint64_t end = 0;
        const std::vector<uint8_t> head = Directories(big, dirs, end);
        // Offsets past 32 bits would have been cut in the head just built, so this must come
        // before anything is written.
        if (!big && end > std::numeric_limits<uint32_t>::max())
            return Refuse(why, "the GeoTIFF with its overviews would pass 4 GiB, which a classic TIFF cannot hold");
        const char* const failed = "the GeoTIFF with its overviews cannot be written";
        if (!WriteAt(output, 0, head.data(), head.size()))
            return Refuse(why, std::string(failed) + ": " + std::strerror(errno));
        // The tiles in their new order, in parts on several threads (copies
        // through the page cache go faster on several), each part gathered a
        // few MB at a time.
        std::vector<Move> moves;
        // Must run in the order in which Directories placed the tiles, as MoveTileRange relies on
        // neighbours in this list being neighbours in the file.
        for (size_t k = dirs.size(); k-- > 0;)
            for (size_t t = 0; t < dirs[k].Offsets.size(); ++t)
                if (dirs[k].Sizes[t] > 0)
                    moves.push_back({sources[k][t], dirs[k].Offsets[t] - 4, dirs[k].Sizes[t]});
        std::atomic<int> failure{0};  // 1: a read beyond the file, else errno + 2 of a failed write
        uint64_t bytes = 0;
        for (const Move& m : moves)
            bytes += m.Size;
        // Parts are reckoned from the bytes to copy, but divided by tiles, so there are never more
        // parts than tiles.
        const int64_t parts = std::min<int64_t>(PartCount(static_cast<int64_t>(bytes), int64_t{32} << 20, 8),
                                                static_cast<int64_t>(moves.size()));
        RunInParts(static_cast<int64_t>(moves.size()), parts,
                   [&](int64_t, int64_t first, int64_t end) { MoveTiles(in, output, moves, first, end, failure); });
        if (failure.load() == 1)
            return Refuse(why, notOurs);
        if (failure.load() > 1)
            return Refuse(why, std::string(failed) + ": " + std::strerror(failure.load() - 2));
        return true;
    } catch (const std::bad_alloc&) {
        return Refuse(why, "Not enough memory to put the GeoTIFF's overviews in place.");
    }
}

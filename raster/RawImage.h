#pragma once
// The raw image file (headerless samples, line by line from the top) and its
// descriptor text file (lines, then columns; anything after them is ignored).

#include <cstddef>
#include <cstdint>
#include <string>

#include "raster/Raster.h"

enum class DescriptorStatus {
    Ok,       // lines and columns were read
    Missing,  // the file cannot be opened: ask the user for the size
    Invalid,  // it does not begin with two usable sizes; `why` says what is wrong
};

// Reads "%d %d": the number of lines, then of columns. A negative size, or one
// whose product exceeds `maxSamples`, is Invalid; so is what is not a
// regular file (a folder, a named pipe), refused without waiting on it.
// `lines` and `columns` are written only on Ok.
DescriptorStatus ReadDescriptor(const std::string& path, int32_t& lines, int32_t& columns, std::string* why = nullptr,
                                int64_t maxSamples = kMaxImageSamples);

// As ReadDescriptor, on `size` bytes at `data`: the same code, for fuzzing and
// for tests; `name` is the file name used in messages.
DescriptorStatus ReadDescriptorFromMemory(const char* data, size_t size, const std::string& name, int32_t& lines,
                                          int32_t& columns, std::string* why = nullptr);

// The two-line form the open command writes: "%d\n%d\n". False, with the
// reason in `why`, when the file cannot be written.
bool WriteDescriptor(const std::string& path, int32_t lines, int32_t columns, std::string* why = nullptr);

// The five-line form the save command writes: lines, columns, 1, 0, 255.
bool WriteSaveDescriptor(const std::string& path, int32_t lines, int32_t columns, std::string* why = nullptr);

// Reads up to raster.Lines() x raster.Columns() bytes into `raster`, line by line
// from the top. A short file leaves the remaining samples untouched (0 in a fresh
// raster); bytes beyond the size are not read. False when the file cannot be
// opened or read, or is not a regular file, with the reason in `why`.
bool ReadRaw(const std::string& path, Raster& raster, std::string* why = nullptr);

// The raw file opened for reading as ReadRaw opens it: a descriptor of the
// regular file, to be closed by the caller, or -1 with ReadRaw's reason in `why`.
int OpenRawFile(const std::string& path, std::string* why = nullptr);

// Writes `lines` lines of `columns` samples, top line first. True when the file
// is completely written, else false with the reason in `why`; an existing file
// is replaced only by a complete one.
bool WriteRaw(const std::string& path, const Raster& raster, int32_t lines, int32_t columns,
              std::string* why = nullptr);

// Whether the descriptor `descriptorPath` of the raw file `rawPath` may be
// written; false with why not. A descriptor that is a symbolic link is written
// through only when it leads to the descriptor beside the file the raw file
// itself leads to (a pair linked elsewhere on purpose), whether that exists
// yet or not: a link planted beside the raw file never gets its victim
// overwritten.
bool DescriptorLinkAllowed(const std::string& rawPath, const std::string& descriptorPath, std::string* why);

// The save command's pair: the raw file as WriteRaw writes it and its five-line
// descriptor as WriteSaveDescriptor writes it, replacing both files or neither:
// on any failure each keeps what it held, and of concurrent writers one
// writer's pair remains. What a killed writer of the pair left is settled
// first (see AtomicFile::RecoverPair). A descriptor refused by
// DescriptorLinkRefusal stops the save before anything is written. False,
// with the reason in `why`, when the pair was not written.
bool WriteRawPair(const std::string& rawPath, const std::string& descriptorPath, const Raster& raster, int32_t lines,
                  int32_t columns, std::string* why = nullptr);

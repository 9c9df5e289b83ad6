#pragma once
// The bitmap and descriptor readers working on bytes in memory: the same code
// that ReadBmp and ReadDescriptor run on a file, for fuzzing and for tests.

#include <cstddef>
#include <cstdint>
#include <string>

#include "raster/RawImage.h"
#include "raster/Raster.h"

// As ReadBmp, on `size` bytes at `data`.
Raster ReadBmpFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height,
                         std::string* why = nullptr);

// As ReadDescriptor, on `size` bytes at `data`; `name` is the file name used in messages.
DescriptorStatus ReadDescriptorFromMemory(const char* data, size_t size, const std::string& name,
                                          int32_t& lines, int32_t& columns, std::string* why = nullptr);

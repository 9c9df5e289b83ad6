#pragma once
// The Cloud-Optimized layout of a tiled TIFF: its directories first (the
// main image's, then its overviews', as they are chained), then the tiles of
// the smallest overview to the main image's, each in the order of its index,
// with its size in 4 bytes before it and its last 4 bytes repeated after it,
// and GDAL's structural metadata after the header saying so (which GDAL
// reports as LAYOUT=COG). The tiles are moved as they are: nothing is decoded
// or compressed again.

#include <string>

// Writes the TIFF read from descriptor `from` (little-endian, classic or
// BigTIFF, tiled, every image in one chain of directories) in that layout to
// descriptor `to`, from its start. False with the reason on a file that is
// not such a TIFF, one whose directories point outside it, a classic TIFF
// that would pass 4 GiB, or a failed read or write.
bool WriteCogLayout(int from, int to, std::string* why);

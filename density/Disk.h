#pragma once
// The digital disk of the circular window, held as runs of columns per line
// offset rather than as a (2R+1)^2 mask.

#include <cstdint>
#include <string>
#include <vector>

// One run of disk pixels: line offset Line, column offsets Left..Right (both
// inclusive), all relative to the centre. Line offsets grow downwards.
struct DiskRun {
    int32_t Line = 0;
    int32_t Left = 0;
    int32_t Right = 0;
    bool operator==(const DiskRun&) const = default;
};

struct Disk {
    int32_t Radius = 0;
    // Sorted by line, then by column; runs of one line never touch or overlap.
    // A line may hold several runs: nothing assumes the disk is convex.
    std::vector<DiskRun> Runs;

    // True when offset (dy, dx) from the centre is a disk pixel.
    bool Contains(int32_t dy, int32_t dx) const;
};

// Largest radius whose window (2R+1)^2 can fit in an image of kMaxImageSamples.
inline constexpr int32_t kMaxDiskRadius = 23169;

// The angular step of the outermost ring of radius `radius`, in degrees, and the
// number of steps of one turn: 1 x 360 up to 33, 0.5 x 720 up to 64, 0.25 x 1440
// up to 107, 0.125 x 2880 beyond.
double DiskAngleStep(int32_t radius);
int32_t DiskAngleSteps(int32_t radius);

// Draws the disk of radius `radius`: every offset (trunc(rho sin a), trunc(rho cos a))
// for rho = 0..radius and every angle a of the outermost ring's step, which is the
// same set as drawing every ring with its own step. False (with a message in
// `why`) for a radius below 1 or above kMaxDiskRadius, or when memory runs out.
// Large disks are drawn on up to `threads` threads; the disk is the same.
bool BuildDisk(int32_t radius, Disk& disk, std::string* why = nullptr, int threads = 1);

// The number of disk pixels.
int32_t DiskPixelCount(const Disk& disk);

#pragma once
// The steps both openers (OpenRaster, OpenStrips) take, whatever they open
// the file into. Internal to them.

#include <string>

#include "raster/OpenRaster.h"

void Refuse(OpenOutcome& r, OpenRefusal refusal, std::string reason);
void Ask(OpenOutcome& r, OpenStatus status, std::string reason);

// The size is known: refused by the caller's check, or go on.
bool SizeChecked(const OpenRequest& request, OpenOutcome& r);

// A raw file's size, given or from its descriptor, then the caller's check of
// it: false once `r` says why not (or asks for the size). `anySize` lifts the
// cap on its samples.
bool RawSize(const OpenRequest& request, bool anySize, OpenOutcome& r);

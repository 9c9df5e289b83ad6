#pragma once
// The steps both openers (OpenRaster, OpenStrips) take, whatever they open
// the file into. Internal to them.

#include <string>

#include "raster/OpenRaster.h"

void Decline(OpenOutcome& r, OpenRefusal refusal, std::string reason);
void Ask(OpenOutcome& r, OpenStatus status, std::string reason);

// The size is known: refused by the caller's check, or go on.
bool SizeChecked(const OpenRequest& request, OpenOutcome& r);

// A raw file's size, given or from its descriptor, then the caller's check of
// it: false once `r` says why not (or asks for the size). `anySize` lifts the
// cap on its samples.
bool RawSize(const OpenRequest& request, bool anySize, OpenOutcome& r);

// An opener's outcome from the steps of the request's kind (by its name
// unless the request gives it).
template <class Outcome, class Raw, class Bitmap, class Other>
Outcome OpenByKind(const OpenRequest& request, Raw raw, Bitmap bitmap, Other other)
{
    Outcome r;
    r.Kind = request.Kind == RasterKind::ByName ? KindByName(request.Path) : request.Kind;
    switch (r.Kind) {
    case RasterKind::Raw:
        raw(request, r);
        break;
    case RasterKind::Bitmap:
        bitmap(request, r);
        break;
    case RasterKind::ByName:
    case RasterKind::Other:
        other(request, r);
        break;
    }
    return r;
}

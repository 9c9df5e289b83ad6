#pragma once
// What the main window's source files share: the caption of its messages, the
// size in words, and the folder the open dialog starts in.

#include <cstdint>
#include <string>

#include <QString>

#include "raster/Raster.h"

inline const QString kCaution = QStringLiteral("CAUTION");

inline QString SizeInWords(int32_t lines, int32_t columns) { return QString::fromStdString(SizeWords(lines, columns)); }

// The folder kept from the last run while it still exists, else ~/images when
// there is one, else the home folder.
std::string StartFolder();

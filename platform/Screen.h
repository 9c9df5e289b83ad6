#pragma once
// The screen cursor, by the numbers the commands use: the arrow, the hourglass
// and cursors loaded into slots of a cursor table (the magnifier in slot 30).
// The cursor is shown over the whole application; setting a new one replaces
// the previous one, and the arrow returns to the windows' own cursors.

#include <QString>

namespace Screen {

inline constexpr int crArrow = -2;
inline constexpr int crHourGlass = -11;
inline constexpr int crLoupe = 30;

// Loads an image resource (black, white and transparent pixels) into `slot`.
// False when the resource cannot be read; the slot then shows the arrow.
bool LoadCursor(int slot, const QString& resource, int hotX, int hotY);

// Sets the screen cursor; an empty slot shows the arrow.
void SetCursor(int id);

// The cursor last set (crArrow at start).
int Cursor();

}  // namespace Screen

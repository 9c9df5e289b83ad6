#pragma once
// The Window menu's arrangements of the image windows in the main window's area.

class QMdiArea;

// The windows that are not minimised, one title bar lower and to the right than
// the one behind it, the active one in front, each as large as that leaves
// room for. (The toolkit's cascade shrinks them to their size hints and may put
// the active one over the title of the one behind.)
void CascadeSubWindows(QMdiArea& area);

// Horizontal tiling: the windows that are not minimised, the active one first,
// one above another, each as wide as the work area.
void TileSubWindows(QMdiArea& area);

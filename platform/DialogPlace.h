#pragma once
// Dialogs shown centred on their main window at every showing.

class QWidget;

// Centres `dialog` on `window` each time it is shown, by its client area: the
// toolkit's own placing counts a frame that a first showing does not know yet,
// so that a dialog opened twice would open in two places.
void CentreOnShow(QWidget* dialog, const QWidget* window);

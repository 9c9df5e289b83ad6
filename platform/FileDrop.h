#pragma once
// Files dragged onto a window from a file manager.

#include <QStringList>

class QDropEvent;
class QMimeData;

// The local files `data` names, in their order; other addresses are left out.
QStringList DroppedFiles(const QMimeData* data);

// Accepts a drag's enter, move or drop event when it names a local file and its
// source lets the file be copied, as a copy: a drop taken as a move would have
// the source delete the file. True when accepted.
bool AcceptFileDrag(QDropEvent* event);

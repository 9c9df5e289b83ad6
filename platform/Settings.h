#pragma once
// What the application keeps between runs, through QSettings under the names
// main() gives the application (on Linux ~/.config/densimap/DENSIMAP.conf): the
// folder the open dialog starts in and the main window's place. A missing,
// unreadable or damaged file, or a value of the wrong kind, reads as nothing kept;
// one that is not a regular file (a named pipe, a device) is not even opened, and
// is left as it is.

#include <optional>
#include <string>

#include <QByteArray>
#include <QRect>

namespace Settings {

// The folder an image was last opened from, in file-system bytes; empty when none is kept.
std::string OpenFolder();
void SetOpenFolder(const std::string& folder);

// The main window's place: QWidget::saveGeometry's bytes, and its normal (not
// maximised) geometry, by which a place that no screen shows any more is known.
struct WindowPlace {
    QByteArray Geometry;
    QRect Normal;
};
std::optional<WindowPlace> MainWindowPlace();
void SetMainWindowPlace(const WindowPlace& place);

}  // namespace Settings

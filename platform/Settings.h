#pragma once
// What the application keeps between runs, through QSettings under the names
// main() gives the application (on Linux ~/.config/densimap/DENSIMAP.conf): the
// folder the open dialog starts in, the images last opened and the main
// window's place. A missing,
// unreadable or damaged file, or a value of the wrong kind, reads as nothing kept;
// one that is not a regular file (a named pipe, a device) is not even opened, and
// is left as it is.

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QRect>

namespace Settings {

// The folder an image was last opened from, in file-system bytes; empty when none is kept.
std::string OpenFolder();
void SetOpenFolder(const std::string& folder);

// The images last opened, the latest first, each with the open dialog's filter
// it was opened with (1 raw, 2 bitmap, 3 the other rasters); at most
// kRecentFiles. Entries of another shape are left out.
struct RecentFile {
    std::string Path;  // file-system bytes
    int Filter = 1;
    bool operator==(const RecentFile&) const = default;
};
inline constexpr int kRecentFiles = 8;
std::vector<RecentFile> RecentFiles();
void SetRecentFiles(const std::vector<RecentFile>& files);

// The main window's place: QWidget::saveGeometry's bytes, and its normal (not
// maximised) geometry, by which a place that no screen shows any more is known.
struct WindowPlace {
    QByteArray Geometry;
    QRect Normal;
};
std::optional<WindowPlace> MainWindowPlace();
void SetMainWindowPlace(const WindowPlace& place);

}  // namespace Settings

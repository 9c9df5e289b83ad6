/*
 * Stores the window's place and the recent files through Settings, and leads dropped, start and
 * recent files to OpenChosenFile. Dropped files pass through FilesDropped, which queues
 * OpenDroppedFiles; OpenStartFiles calls that method directly, and it picks the filter from the
 * file's name. OpenRecentFile skips that choice, since each entry carries its filter. What
 * closeEvent saves is what ShowAtStart reads in the next run.
 */
#include "app/MainWindow.h"

// What the main window keeps between runs (the open dialog's folder, its own
// place), and the files dropped on it.

#include <algorithm>
#include <vector>

#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include "app/MainWindowParts.h"
#include "platform/FileDrop.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {

// The folder the open dialog starts in: ~/images when there is one.
std::string DefaultImageFolder()
{
    const QDir images(QDir::home().filePath(QStringLiteral("images")));
    const QString folder = images.exists() ? images.absolutePath() : QDir::homePath();
    return FileSystemPath(folder);
}

// Sharing any part with one screen is enough. A window kept at x = 2000 from a second screen meets
// nothing when only a screen 1920 wide, starting at 0, is left.
bool OnSomeScreen(const QRect& place)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen* screen) { return screen->availableGeometry().intersects(place); });
}

}  // namespace

// The folder kept from the last run while it still exists, else the default.
std::string StartFolder()
{
    const std::string kept = Settings::OpenFolder();
    // A kept path that has been deleted, or that is now a plain file, fails isDir and gives way to
    // the default.
    if (!kept.empty() && QFileInfo(PathText(kept)).isDir())
        return kept;
    return DefaultImageFolder();
}

void TMainForm::ShowAtStart()
{
    const std::optional<Settings::WindowPlace> place = Settings::MainWindowPlace();
    // The order matters: restoreGeometry changes the window, so it comes last, once the place is
    // known to be visible. If any test fails, the window opens maximized.
    if (place && OnSomeScreen(place->Normal) && restoreGeometry(place->Geometry))
        show();
    else
        showMaximized();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A hidden window leaves the kept place untouched. normalGeometry is the rectangle outside the
    // maximized state, which OnSomeScreen tests at the next start.
    if (isVisible())
        Settings::SetMainWindowPlace({saveGeometry(), normalGeometry()});
    QMainWindow::closeEvent(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDrag(event); }

void TMainForm::dragMoveEvent(QDragMoveEvent* event) { AcceptFileDrag(event); }

void TMainForm::dropEvent(QDropEvent* event)
{
    if (AcceptFileDrag(event))
        FilesDropped(DroppedFiles(event->mimeData()));
}

void TMainForm::FilesDropped(const QStringList& files)
{
    // Queued so that the drop event ends before a message or dialog can open. The list is captured
    // by value because the caller's may be gone by then.
    QMetaObject::invokeMethod(
        this, [this, files] { OpenDroppedFiles(files); }, Qt::QueuedConnection);
}

void TMainForm::OpenDroppedFiles(const QStringList& files)
{
    if (files.isEmpty())
        return;
    const QString& first = files.first();
    if (files.size() > 1)
        Tell(QStringLiteral("%1 files were dropped. One image is opened at a time: the first of them, %2.")
                 .arg(files.size())
                 .arg(MessagePath(first)),
             kCaution);
    // Filters count from 1 and 0 means no match; only the name is compared here, not the content.
    const int filterIndex = FileDialog::FilterIndexOf(OpenPictureDialog.Filter, QFileInfo(first).fileName());
    if (filterIndex == 0) {
        Tell(QStringLiteral("The file %1 cannot be opened: its name matches none of the open dialog's filters "
                            "(%2).\n\nDrop a file of one of these kinds, or choose it in the open dialog with the "
                            "filter that reads it.")
                 .arg(MessagePath(first), FileDialog::Labels(OpenPictureDialog.Filter).join(QStringLiteral(", "))),
             kCaution);
        return;
    }
    OpenChosenFile(FileSystemPath(first), filterIndex);
}

void TMainForm::RememberOpened(const std::string& path, int filterIndex)
{
    std::vector<Settings::RecentFile> files = Settings::RecentFiles();
    // Removing the path first keeps it from being listed twice: opening C with A, B, C kept gives
    // C, A, B. Only the path is compared, so the new filter replaces the old one.
    std::erase_if(files, [&](const Settings::RecentFile& file) { return file.Path == path; });
    files.insert(files.begin(), {path, filterIndex});
    if (files.size() > static_cast<size_t>(Settings::kRecentFiles))
        files.resize(Settings::kRecentFiles);
    Settings::SetRecentFiles(files);
}

void TMainForm::OpenRecentFile(const Settings::RecentFile& file)
{
    if (!QFileInfo::exists(PathText(file.Path))) {
        // The list is read afresh, and only an entry equal to `file` as a whole is removed.
        std::vector<Settings::RecentFile> files = Settings::RecentFiles();
        std::erase(files, file);
        Settings::SetRecentFiles(files);
        Tell(QStringLiteral("The image %1 is not there any more: it was moved, renamed or deleted.\n\n"
                            "It was taken off the recent files. Open it with the open dialog from where it is now.")
                 .arg(MessagePath(file.Path)),
             kCaution);
        return;
    }
    OpenChosenFile(file.Path, file.Filter);
}

void TMainForm::OpenStartFiles(const QStringList& files)
{
    QStringList absolute;
    // Relative names are resolved against the current directory now, so the paths passed on no
    // longer depend on it.
    for (const QString& file : files)
        absolute << QFileInfo(file).absoluteFilePath();
    OpenDroppedFiles(absolute);
}

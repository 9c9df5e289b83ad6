#pragma once
// What an image window needs from the main window besides the document: the
// state of the zoom tool, the three status-bar panels it writes, and the
// opening of files dropped on it.

#include <QString>
#include <QStringList>

class ImageWindowHost {
public:
    virtual ~ImageWindowHost() = default;
    virtual bool ZoomToolDown() const = 0;
    // Panel 0 the position, panel 1 the pixel value, panel 2 the image size.
    virtual void SetStatusPanels(const QString& position, const QString& value, const QString& size) = 0;
    // The local files of a drop, in their order (at least one); a host that
    // opens no files ignores them.
    virtual void FilesDropped(const QStringList&) {}
};

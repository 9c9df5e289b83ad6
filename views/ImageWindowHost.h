#pragma once
// What an image window needs from the main window besides the document: the
// state of the zoom tool and the three status-bar panels it writes.

#include <QString>

class ImageWindowHost {
public:
    virtual ~ImageWindowHost() = default;
    virtual bool ZoomToolDown() const = 0;
    // Panel 0 the position, panel 1 the pixel value, panel 2 the image size.
    virtual void SetStatusPanels(const QString& position, const QString& value, const QString& size) = 0;
};

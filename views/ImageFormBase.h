#pragma once
// The design shared by the two image windows: a child window of the main window
// that shows the bitmap made from the last IMAGE it was given, at a zoom ratio
// between 1:20 and 20:1.

#include <cstdint>
#include <optional>
#include <string>

#include <QImage>
#include <QMdiSubWindow>

#include "app/Document.h"
#include "raster/Image_Tools.h"
#include "views/ImageWindowHost.h"

class ImageFormBase : public QMdiSubWindow {
    Q_OBJECT
public:
    ImageFormBase(const Document& doc, ImageWindowHost& host, QWidget* parent = nullptr);

    // Replaces the bitmap with the conversion of `image`, returns to 1:1 and draws.
    // The window keeps no reference to `image`.
    void ShowImage(const IMAGE& image);

    std::optional<QImage> DisplayBitmap;
    int32_t ZoomFactor = 1;
    int32_t ZoomCenterColumn = 0;
    int32_t ZoomCenterLine = 0;
    bool CenteredDraw = false;

protected:
    // The text zoom captions begin with: the image title or the result title.
    virtual const std::string& ZoomTitle() const = 0;

    const Document& doc_;
    ImageWindowHost& host_;
};

// Placeholder until the image windows land.
#include "views/ImageFormBase.h"

#include "raster/GuiTools.h"

ImageFormBase::ImageFormBase(const Document& doc, ImageWindowHost& host, QWidget* parent)
    : QMdiSubWindow(parent), doc_(doc), host_(host)
{
    setWindowTitle("Image (1:1)");
    resize(328, 178);
}

void ImageFormBase::ShowImage(const IMAGE& image)
{
    DisplayBitmap = ImageToBitmap(image);
    ZoomFactor = 1;
}

// The tool-bar pictures at one and at two device pixels per logical pixel.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/MainWindow.h"

namespace {

QImage Argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// True when `image` shows `drawing` centred and is clear around it.
bool ShowsCentred(const QImage& image, const QImage& drawing)
{
    const QImage all = Argb(image), inner = Argb(drawing);
    const int left = (all.width() - inner.width()) / 2, top = (all.height() - inner.height()) / 2;
    for (int y = 0; y < all.height(); ++y)
        for (int x = 0; x < all.width(); ++x) {
            const bool inside = x >= left && x < left + inner.width() && y >= top && y < top + inner.height();
            if (all.pixel(x, y) != (inside ? inner.pixel(x - left, y - top) : 0u))
                return false;
        }
    return true;
}

}  // namespace

TEST(ToolBarPictures, EachButtonShowsItsSharpDrawingAtTwoDevicePixelsPerPixel)
{
    struct Row {
        const char* button;
        const char* picture;
        int side;  // of the drawing, in logical pixels
    };
    const Row rows[] = {
        {"OpenSpeedButton", "open", 32},   {"SaveBinarSpeedButton", "save", 32},
        {"ZoomSpeedButton", "zoom", 20},   {"TreatmentSpeedButton", "treatment", 32},
        {"HistoSpeedButton", "histo", 32}, {"PaletteSpeedButton", "palette", 32},
        {"ExitSpeedButton", "exit", 32},
    };
    TMainForm form;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        auto* button = form.findChild<QToolButton*>(row.button);
        ASSERT_NE(button, nullptr);
        const QSize asked = button->iconSize();
        for (const int ratio : {1, 2}) {
            SCOPED_TRACE(ratio);
            const QImage drawing(QString(":/icons/%1%2.png").arg(row.picture, ratio == 2 ? "@2x" : ""));
            ASSERT_EQ(drawing.size(), QSize(row.side, row.side) * ratio);
            const QPixmap shown = button->icon().pixmap(asked, ratio);
            // Drawn one device pixel per pixel of the drawing, never stretched.
            EXPECT_EQ(shown.devicePixelRatio(), ratio);
            EXPECT_EQ(shown.size(), asked * ratio);
            EXPECT_TRUE(ShowsCentred(shown.toImage(), drawing));
        }
    }
}

// The image windows on a screen of two device pixels per pixel: this program
// runs at a scale factor of 2 (set by its build before the application starts).

#include "ImageFormsSupport.h"

#include <QWheelEvent>

namespace {

// The device pixels of the view, two per logical pixel each way.
QImage DevicePixels(ImageFormBase* form)
{
    const QPixmap shot = form->PaintBox->grab();
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(shot.devicePixelRatio(), 2.0);
    QImage pixels = shot.toImage().convertToFormat(QImage::Format_RGB32);
    pixels.setDevicePixelRatio(1);
    return pixels;
}

}  // namespace

TEST_F(ImageForms, EveryImagePixelIsABlockOfTwoByTwo)
{
    // At any other ratio the block comparison below would not test what it is meant to.
    ASSERT_EQ(image->devicePixelRatio(), 2);
    const IMAGE picture = ColourPattern(150, 100);
    Open(picture);
    const struct {
        int32_t factor;
        int hp, vp;
    } cases[] = {{1, 0, 0}, {3, 37, 20}, {-2, 0, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.factor);
        Zoom(image, k.factor, k.hp, k.vp);
        // The expected pixels are worked out from k.hp, so a clamped scroll position has to stop
        // the test here.
        ASSERT_EQ(Horz(image)->value(), k.hp);
        const QImage shown = DevicePixels(image);
        ASSERT_EQ(shown.size(), image->PaintBox->size() * 2);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                // Device columns 10 and 11 both halve to view column 5. At 3:1 scrolled by 37 that
                // is 42, image column 14; at 1:2 unscrolled it is image column 10.
                const int vx = x / 2 + k.hp, vy = y / 2 + k.vp;
                const int column = k.factor > 0 ? vx / k.factor : vx * -k.factor;
                const int line = k.factor > 0 ? vy / k.factor : vy * -k.factor;
                const QRgb expected = column < 150 && line < 100 ? ColourOf(picture, column, line) : kWhite;
                ASSERT_EQ(shown.pixel(x, y), expected) << x << "," << y;
            }
    }
}

TEST_F(ImageForms, RangesAndReadOutsStayInLogicalPixels)
{
    Open(GrayPattern(301, 150));
    Zoom(image, -3);
    // 301 / 3 is cut to 100; at 4:1 the range is 301 * 4 = 1204. Neither is doubled for the
    // screen.
    EXPECT_EQ(image->HorzRange(), 100);
    Zoom(image, 4);
    EXPECT_EQ(image->HorzRange(), 1204);
    EXPECT_EQ(image->VertRange(), 600);
    EXPECT_EQ(Horz(image)->maximum(), 1204 - image->PaintBox->width());

    const struct {
        int32_t factor;
        QPoint at;
        const char* position;
    } cases[] = {
        {1, {0, 0}, "Line:     0  Column:     0 "},
        {3, {7, 4}, "Line:     1  Column:     2 "},
        {1, {300, 149}, "Line:   149  Column:   300 "},
        {1, {301, 0}, ""},
    };
    for (const auto& k : cases) {
        Zoom(image, k.factor);
        Move(image, k.at);
        EXPECT_EQ(host.panels[0], k.position) << k.factor << " at " << k.at.x() << "," << k.at.y();
    }

    // A zoom click and a Ctrl+wheel turn land on the pixel under the pointer.
    host.zoomDown = true;
    Zoom(image, 2, 100, 60);
    Click(image, Qt::MiddleButton, {45, 30});
    EXPECT_EQ(image->ZoomCenterColumn, (100 + 45) / 2);
    EXPECT_EQ(image->ZoomCenterLine, (60 + 30) / 2);
    // The middle click has recentred the view, so the start position is set again before the wheel
    // turn. An angle of 120 is one notch and one zoom step, 2 to 3.
    Zoom(image, 2, 100, 60);
    QWheelEvent turn(QPointF(45, 30), image->PaintBox->mapToGlobal(QPointF(45, 30)), QPoint(), QPoint(0, 120),
                     Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(image->PaintBox, &turn);
    EXPECT_EQ(image->ZoomFactor, 3);
    EXPECT_EQ(host.panels[0], QString::fromStdString(PositionText((60 + 30) / 2, (100 + 45) / 2)));
}

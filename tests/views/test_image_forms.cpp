/*
 * Checks what the image windows draw, caption and report against values the tests work out
 * themselves from the picture, the zoom factor and the scroll positions. A typical test opens a
 * picture, sets a zoom, sends an event and then reads the grabbed pixels, the window's fields or
 * the host's panels. A factor f above 1 shows an image pixel as a block of f by f view pixels, -n
 * shows one pixel out of n each way, and 1, 0 and -1 draw alike. Scroll positions count view
 * pixels, so they are added to the pointer position before any division by the factor. Zoom clicks
 * take effect only while the host says the zoom tool is down, so tests that click set
 * host.zoomDown first.
 */
#include "ImageFormsSupport.h"

#include <QMimeData>
#include <QUrl>
#include <QWheelEvent>

TEST_F(ImageForms, StartEmpty)
{
    // The casts give the list one element type, as the two windows are of different classes.
    for (ImageFormBase* form : {static_cast<ImageFormBase*>(image), static_cast<ImageFormBase*>(result)}) {
        EXPECT_EQ(form->windowTitle(), "Image (1:1)");
        EXPECT_EQ(form->size(), QSize(328, 178));
        EXPECT_EQ(form->ZoomFactor, 1);
        EXPECT_FALSE(form->DisplayBitmap);
        EXPECT_FALSE(Horz(form)->isVisible());
        EXPECT_TRUE(Uniform(Grab(form)));
        form->resize(400, 300);
        Settle();
        EXPECT_TRUE(Uniform(Grab(form)));
        Move(form, {3, 3});
        // The host starts with "unset" in its panels, so three empty texts show that a window did
        // write them.
        EXPECT_EQ(host.panels, (std::array<QString, 3>{"", "", ""}));
    }
    EXPECT_TRUE(image->Title.empty());
}

TEST_F(ImageForms, OneToOneShowsTheImageItself)
{
    const IMAGE picture = ColourPattern(60, 40);
    Open(picture);
    const QImage shown = Grab(image);
    // The view must be larger than the picture, or the white beyond its edges would go unchecked.
    ASSERT_GT(shown.width(), 60);
    ASSERT_GT(shown.height(), 40);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ASSERT_EQ(shown.pixel(x, y), x < 60 && y < 40 ? ColourOf(picture, x, y) : kWhite) << x << "," << y;
    // Factors -1 and 0 must draw exactly what factor 1 draws.
    Zoom(image, -1);
    EXPECT_EQ(Grab(image), shown);
    Zoom(image, 0);
    EXPECT_EQ(Grab(image), shown);
}

TEST_F(ImageForms, ZoomedViewsAreNearestNeighbour)
{
    const IMAGE picture = GrayPattern(200, 150);
    Open(picture);
    // The scroll positions start the view inside a block, not at its edge: 37 is 12 * 3 + 1, so at
    // 3:1 two view columns of image column 12 come first; 1234 is 61 * 20 + 14.
    const struct {
        int32_t factor;
        int hp, vp;
    } cases[] = {{3, 37, 20}, {2, 0, 45}, {20, 1234, 777}, {-2, 0, 0}};
    for (const auto& k : cases) {
        Zoom(image, k.factor, k.hp, k.vp);
        // A clamped position would shift the expected pixels, so it is checked before the
        // comparison.
        ASSERT_EQ(Horz(image)->value(), k.hp) << k.factor;
        ASSERT_EQ(Vert(image)->value(), k.vp) << k.factor;
        const QImage shown = Grab(image);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const int vx = x + k.hp, vy = y + k.vp;
                // At 3:1 view column 42 is image column 14. At 1:2 view column 5 is image column
                // 10, the first of the pair 10 and 11, with no averaging.
                const int column = k.factor > 0 ? vx / k.factor : vx * -k.factor;
                const int line = k.factor > 0 ? vy / k.factor : vy * -k.factor;
                const QRgb expected = column < 200 && line < 150 ? ColourOf(picture, column, line) : kWhite;
                ASSERT_EQ(shown.pixel(x, y), expected) << k.factor << " at " << x << "," << y;
            }
    }
}

// A repaint of a strip (what scrolling uncovers) draws what a full paint draws there.
TEST_F(ImageForms, StripRepaintMatchesFullPaint)
{
    Open(GrayPattern(200, 150));
    Zoom(image, 3, 37, 20);
    const QImage full = Grab(image);
    // The strip starts at view column 37 + 10 = 47, the last third of image column 15, so a paint
    // that began at a whole pixel would come out shifted.
    const QRect strip(10, 0, 25, full.height());
    QImage part(full.size(), QImage::Format_RGB32);
    // Red occurs neither in the gray picture nor in the blank, so a pixel left unpainted fails the
    // comparison.
    part.fill(Qt::red);
    // render puts the top left of the region at the given offset, so the strip lands at its own
    // place in the target.
    image->PaintBox->render(&part, strip.topLeft(), QRegion(strip));
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x)
            ASSERT_EQ(part.pixel(x, y), full.pixel(x, y)) << x << "," << y;
}

TEST_F(ImageForms, ScrollRangesFollowTheZoom)
{
    Open(GrayPattern(301, 150));
    Zoom(image, -3);
    // 301 / 3 and 150 / 3 give 100 and 50: the part of a view pixel left over is dropped.
    EXPECT_EQ(image->HorzRange(), 100);
    EXPECT_EQ(image->VertRange(), 50);
    Zoom(image, 4);
    EXPECT_EQ(image->HorzRange(), 1204);
    EXPECT_EQ(image->VertRange(), 600);
    EXPECT_TRUE(Horz(image)->isVisible());
    // The last position shows the end of the range at the edge of the paint box, hence the range
    // less the visible size.
    EXPECT_EQ(Horz(image)->maximum(), 1204 - image->PaintBox->width());
    EXPECT_EQ(Vert(image)->maximum(), 600 - image->PaintBox->height());
    // With tracking on, a bar reports its value while the slider is dragged, not just when it is
    // let go.
    EXPECT_TRUE(Horz(image)->hasTracking());

    // Showing a picture sets the factor back to 1, so the ranges return to the picture's own size.
    // Where the view is wider than the picture, the maximum is 0.
    image->ShowImage(GrayPattern(301, 150));
    Settle();
    EXPECT_EQ(image->ZoomFactor, 1);
    EXPECT_EQ(image->HorzRange(), 301);
    EXPECT_EQ(image->VertRange(), 150);
    EXPECT_EQ(Horz(image)->maximum(), std::max(0, 301 - image->PaintBox->width()));
}

TEST_F(ImageForms, ZoomStepsCaptionsAndClamps)
{
    Open(GrayPattern(100, 100));
    host.zoomDown = true;
    // Left enlarges, right reduces, and middle redraws at the same factor. Since -1 means the same
    // scale as 1, a step from -1 leads to 2 or -2, while -2 steps up to -1. At 20 and -20 a step
    // outwards does nothing at all. The 1:1 caption has no space after the bracket; the others do.
    const struct {
        int32_t before;
        Qt::MouseButton button;
        int32_t after;
        const char* caption;  // nullptr: no redraw, caption unchanged
    } cases[] = {
        {20, Qt::LeftButton, 20, nullptr},
        {20, Qt::RightButton, 19, "  1.- /data/scan.raw (19:1) "},
        {2, Qt::LeftButton, 3, "  1.- /data/scan.raw (3:1) "},
        {2, Qt::RightButton, 1, "  1.- /data/scan.raw (1:1)"},
        {1, Qt::LeftButton, 2, "  1.- /data/scan.raw (2:1) "},
        {1, Qt::RightButton, -2, "  1.- /data/scan.raw (1:2) "},
        {-1, Qt::LeftButton, 2, "  1.- /data/scan.raw (2:1) "},
        {-1, Qt::RightButton, -2, "  1.- /data/scan.raw (1:2) "},
        {-2, Qt::LeftButton, -1, "  1.- /data/scan.raw (1:1)"},
        {-2, Qt::RightButton, -3, "  1.- /data/scan.raw (1:3) "},
        {-20, Qt::LeftButton, -19, "  1.- /data/scan.raw (1:19) "},
        {-20, Qt::RightButton, -20, nullptr},
        {7, Qt::MiddleButton, 7, "  1.- /data/scan.raw (7:1) "},
        {-1, Qt::MiddleButton, -1, "  1.- /data/scan.raw (1:1)"},
    };
    for (const auto& k : cases) {
        Zoom(image, k.before);
        // The title and the centre of -7 are markers: a click that redraws replaces both, and a
        // click at the limit must leave both alone.
        image->setWindowTitle("before");
        image->ZoomCenterColumn = -7;
        Click(image, k.button, {5, 5});
        EXPECT_EQ(image->ZoomFactor, k.after) << k.before << " " << k.button;
        EXPECT_EQ(image->windowTitle(), k.caption ? k.caption : "before") << k.before << " " << k.button;
        // The marker may survive only in the cases without a caption; a real click at 5 never
        // yields a negative column.
        EXPECT_EQ(image->ZoomCenterColumn == -7, k.caption == nullptr) << k.before << " " << k.button;
        // Centred drawing lasts for the click's own redraw, so the flag is off again once the
        // click returns.
        EXPECT_FALSE(image->CenteredDraw);
    }
}

TEST_F(ImageForms, DoubleClickMakesTwoSteps)
{
    Open(GrayPattern(100, 100));
    host.zoomDown = true;
    SendMouse(image->PaintBox, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
    SendMouse(image->PaintBox, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
    // Qt delivers the second press of a double click as this event in place of a press. It must
    // count as one, or two quick clicks would zoom just one step instead of 1 to 2 to 3.
    SendMouse(image->PaintBox, QEvent::MouseButtonDblClick, Qt::LeftButton, {5, 5});
    SendMouse(image->PaintBox, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
    EXPECT_EQ(image->ZoomFactor, 3);
}

TEST_F(ImageForms, ZoomToolUpChangesNothing)
{
    Open(GrayPattern(300, 300));
    Zoom(image, 2, 30, 40);
    image->setWindowTitle("before");
    const QImage shown = Grab(image);
    // Both the press and the double click have to ask the host for the tool's state, so each
    // button is tried with both.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        Click(image, b, {50, 50});
        SendMouse(image->PaintBox, QEvent::MouseButtonDblClick, b, {50, 50});
    }
    Settle();
    EXPECT_EQ(image->ZoomFactor, 2);
    EXPECT_EQ(image->windowTitle(), "before");
    // Zoom stores no centre. A click that got through would have stored (30 + 50) / 2 = 40.
    EXPECT_EQ(image->ZoomCenterColumn, 0);
    EXPECT_EQ(Horz(image)->value(), 30);
    EXPECT_EQ(Vert(image)->value(), 40);
    EXPECT_EQ(Grab(image), shown);
}

TEST_F(ImageForms, ResultWindowBeforeAnyResult)
{
    host.zoomDown = true;
    Click(result, Qt::LeftButton, {5, 5});
    // The factor steps even with no bitmap to draw. The caption is then the document's still empty
    // result title followed by the scale.
    EXPECT_EQ(result->ZoomFactor, 2);
    EXPECT_EQ(result->windowTitle(), " (2:1) ");
    Click(result, Qt::RightButton, {5, 5});
    EXPECT_EQ(result->windowTitle(), " (1:1)");
    EXPECT_TRUE(Uniform(Grab(result)));

    doc.ResultTitle = "  2.- Resulting Density Image";
    // The title is taken from the document when the window redraws, so a middle click picks up the
    // new one without changing the scale.
    Click(result, Qt::MiddleButton, {5, 5});
    EXPECT_EQ(result->windowTitle(), "  2.- Resulting Density Image (1:1)");
}

TEST_F(ImageForms, ZoomClickCentresOnThePressedPixel)
{
    Open(GrayPattern(100, 100));
    host.zoomDown = true;
    ASSERT_EQ(image->width(), 328);  // hw = trunc(328 / 40) = 8 at 20:1

    // Left edge: centre column 3 gives columns 0..14 and position 0.
    Zoom(image, 19, 0, 500);
    // These calls take view coordinates, with the scroll already included. 3 * 19 + 5 = 62 is
    // image column 3 at the old factor of 19, and the left click then steps to 20.
    image->PaintBoxMouseDown(Qt::LeftButton, 3 * 19 + 5, 50 * 19);
    EXPECT_EQ(image->ZoomFactor, 20);
    EXPECT_EQ(image->ZoomCenterColumn, 3);
    EXPECT_EQ(image->ZoomCenterLine, 50);
    // Half a window is 8 columns, so centring on column 3 would start at -5; the position stops at
    // 0.
    EXPECT_EQ(Horz(image)->value(), 0);
    const int hh = 178 / 40;
    EXPECT_EQ(Vert(image)->value(), (50 - hh) * 20);

    // Right edge: first column 83, position 1660 within what the range allows.
    image->PaintBoxMouseDown(Qt::MiddleButton, 97 * 20 + 3, 50 * 20);
    EXPECT_EQ(image->ZoomCenterColumn, 97);
    // 1660 is 83 * 20. The bar cannot pass its maximum, 100 * 20 less the paint box's width, so
    // the smaller of the two holds.
    EXPECT_EQ(Horz(image)->value(), std::min(1660, Horz(image)->maximum()));

    // Through a real press: view coordinates are viewport position plus scroll.
    Settle();
    Horz(image)->setValue(1000);
    Vert(image)->setValue(600);
    Settle();
    Click(image, Qt::MiddleButton, {45, 30});
    EXPECT_EQ(image->ZoomCenterColumn, (1000 + 45) / 20);
    EXPECT_EQ(image->ZoomCenterLine, (600 + 30) / 20);
}

TEST_F(ImageForms, ReductionClickUsesTheFloatScale)
{
    Open(GrayPattern(400, 100));
    host.zoomDown = true;
    Zoom(image, -3);
    // The read-out at view column 10 names column 30, while the click below stores 29 for the same
    // place. The float nearest to 1/3 lies slightly above it, so 10 divided by it is just under 30
    // and is cut to 29. Changing the arithmetic of either path can move its result by one.
    Move(image, {10, 0});
    EXPECT_EQ(host.panels[0], "Line:     0  Column:    30 ");
    Click(image, Qt::MiddleButton, {10, 0});
    EXPECT_EQ(image->ZoomCenterColumn, 29);
}

TEST_F(ImageForms, PointerReadOuts)
{
    IMAGE picture = ColourPattern(100, 60);
    // Triples are blue first, so {10, 20, 30} reads out as R 30, G 20, B 10. Equal components are
    // shown as a gray tone instead. Pixel (49, 0) gets a value of its own because view column 10
    // at 1:5 reads as column 49, not 50.
    picture.SetRGB(0, 0, {248, 248, 248});
    picture.SetRGB(2, 1, {10, 20, 30});
    picture.SetRGB(49, 0, {7, 7, 7});
    Open(picture);
    const QString size = "Image Size: 60 lines x 100 columns  ";
    // In the case at (99, 59) the values come from the pattern: blue 495 % 250 + 1 = 246, green
    // 531 % 250 + 1 = 32, red 474 % 250 + 1 = 225. It is the last pixel, so one step right or down
    // clears the three texts.
    const struct {
        int32_t factor;
        QPoint at;
        std::array<QString, 3> panels;
    } cases[] = {
        {1, {0, 0}, {"Line:     0  Column:     0 ", "Gray Tone :  248 ", size}},
        {3, {7, 4}, {"Line:     1  Column:     2 ", "R:  30 G:  20 B:  10  ", size}},
        {-5, {10, 0}, {"Line:     0  Column:    49 ", "Gray Tone :    7 ", size}},
        {1, {99, 59}, {"Line:    59  Column:    99 ", "R: 225 G:  32 B: 246  ", size}},
        {1, {100, 0}, {"", "", ""}},  // beyond the right edge
        {1, {0, 60}, {"", "", ""}},
    };
    for (const auto& k : cases) {
        Zoom(image, k.factor);
        // Reset for each case, so that texts left by the previous one cannot pass for this one's.
        host.panels = {"unset", "unset", "unset"};
        Move(image, k.at);
        EXPECT_EQ(host.panels, k.panels) << k.factor << " at " << k.at.x() << "," << k.at.y();
    }

    // View coordinates add the scroll positions.
    Zoom(image, 4, 50, 40);
    ASSERT_EQ(Horz(image)->value(), 50);
    ASSERT_EQ(Vert(image)->value(), 40);
    Move(image, {6, 3});
    // (50 + 6) / 4 = 14 and (40 + 3) / 4 = 10.
    EXPECT_EQ(host.panels[0], "Line:    10  Column:    14 ");
}

TEST_F(ImageForms, CentredDrawingHatchesOnlyBeyondWhatItDraws)
{
    const IMAGE picture = GrayPattern(10, 5);
    Open(picture);
    Zoom(image, 20);
    // Centre on column 9, line 2: columns 0..8 and lines 0..3 are drawn.
    image->ZoomCenterColumn = 9;
    image->ZoomCenterLine = 2;
    // Grab paints the view anew, so the flag has to stay on until the grab is taken and is cleared
    // by hand afterwards.
    image->CenteredDraw = true;
    image->RenderView();
    const QImage centred = Grab(image);
    image->CenteredDraw = false;
    EXPECT_EQ(Horz(image)->value(), 0);
    // Nine columns of 20 view pixels make 180, and four lines make 80.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 180; ++x)
            ASSERT_EQ(centred.pixel(x, y), ColourOf(picture, x / 20, y / 20)) << x << "," << y;
    // From x = 200 on, past the last of the ten columns, there is only hatching: black lines on a
    // larger share of white. The sum check below rules out a third colour.
    int black = 0, white = 0;
    for (int y = 0; y < centred.height(); ++y)
        for (int x = 200; x < centred.width(); ++x) {
            const QRgb p = centred.pixel(x, y);
            black += p == qRgb(0, 0, 0);
            white += p == kWhite;
        }
    EXPECT_GT(black, 0);
    EXPECT_GT(white, black);
    EXPECT_EQ(black + white, centred.height() * (centred.width() - 200));

    // The next ordinary paint shows the image and a plain blank beyond it.
    const QImage plain = Grab(image);
    // The same area beyond 200 by 100 must now be white, with no hatching left from the centred
    // drawing.
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            ASSERT_EQ(plain.pixel(x, y), x < 200 && y < 100 ? ColourOf(picture, x / 20, y / 20) : kWhite);
}

TEST_F(ImageForms, CloseEmptiesAndMinimises)
{
    Open(GrayPattern(50, 40));
    host.zoomDown = true;
    Click(image, Qt::LeftButton, {5, 5});
    const QString caption = image->windowTitle();
    // close returns false because the window refuses to go. It gives up its bitmap and minimises,
    // but stays in the area and keeps its factor and caption.
    EXPECT_FALSE(image->close());
    Settle();
    EXPECT_TRUE(image->isMinimized());
    EXPECT_FALSE(image->DisplayBitmap);
    EXPECT_EQ(image->ZoomFactor, 2);
    EXPECT_EQ(image->windowTitle(), caption);
    EXPECT_TRUE(area.subWindowList().contains(image));
    // The document still has its 50 by 40 size here, so the empty texts come from the missing
    // bitmap.
    image->PaintBoxMouseMove(1, 1);
    EXPECT_EQ(host.panels, (std::array<QString, 3>{"", "", ""}));

    const IMAGE picture = GrayPattern(50, 40);
    // A new picture brings the bitmap back and resets the factor to 1. The test restores the
    // minimised window itself with showNormal.
    image->ShowImage(picture);
    image->showNormal();
    Settle();
    ASSERT_TRUE(image->DisplayBitmap);
    EXPECT_EQ(image->ZoomFactor, 1);
    const QImage shown = Grab(image);
    // (49, 39) is the last pixel of the picture and (50, 39) the first blank one.
    EXPECT_EQ(shown.pixel(49, 39), ColourOf(picture, 49, 39));
    EXPECT_EQ(shown.pixel(50, 39), kWhite);
}

// A result bitmap kept after an image of another size was opened: ranges and
// read-outs follow the document, pixels beyond the bitmap are never read.
TEST_F(ImageForms, ResultKeptAcrossANewDocumentSize)
{
    const IMAGE old = GrayPattern(10, 8);
    doc.ColumnCount = 10;
    doc.LineCount = 8;
    result->ShowImage(old);
    Settle();

    doc.ColumnCount = 30;
    doc.LineCount = 20;
    // update just posts a paint, so the events are run before the ranges are read. The bitmap is
    // now smaller than the document.
    result->PaintBox->update();
    Settle();
    EXPECT_EQ(result->HorzRange(), 30);
    EXPECT_EQ(result->VertRange(), 20);
    const QImage shown = Grab(result);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(shown.pixel(x, y), x < 10 && y < 8 ? ColourOf(old, x, y) : kWhite) << x << "," << y;
    // Column 15 lies inside the document's 30 columns but outside the bitmap's 10, so there is a
    // position and a size but no value.
    result->PaintBoxMouseMove(15, 3);
    EXPECT_EQ(host.panels,
              (std::array<QString, 3>{"Line:     3  Column:    15 ", "", "Image Size: 20 lines x 30 columns  "}));
    result->PaintBoxMouseMove(5, 3);
    // Pixel (5, 3) of the pattern is 1 + (35 + 39) % 250 = 75, set right-aligned in four places.
    EXPECT_EQ(host.panels[1], "Gray Tone : " + QString::number(qRed(ColourOf(old, 5, 3))).rightJustified(4) + " ");

    // Now the document is smaller than the bitmap, and drawing stops at the document's edge: pixel
    // (4, 3) exists in the bitmap but is shown blank. The read-out at column 5 is empty for the
    // same reason.
    doc.ColumnCount = 4;
    doc.LineCount = 4;
    result->PaintBox->update();
    Settle();
    EXPECT_EQ(result->HorzRange(), 4);
    const QImage smaller = Grab(result);
    EXPECT_EQ(smaller.pixel(3, 3), ColourOf(old, 3, 3));
    EXPECT_EQ(smaller.pixel(4, 3), kWhite);
    result->PaintBoxMouseMove(5, 3);
    EXPECT_EQ(host.panels[0], "");
}

TEST_F(ImageForms, ImagesWithoutPixels)
{
    host.zoomDown = true;
    Open(IMAGE(0, 5, IMAGE::Gray));
    // With no columns the window does hold a bitmap, but a null one. That differs from holding
    // none, which the last check of this test covers.
    ASSERT_TRUE(image->DisplayBitmap);
    EXPECT_TRUE(image->DisplayBitmap->isNull());
    const QImage shown = Grab(image);
    EXPECT_TRUE(Uniform(shown));
    EXPECT_EQ(shown.pixel(0, 0), kWhite);
    Move(image, {0, 0});
    EXPECT_EQ(host.panels, (std::array<QString, 3>{"", "", ""}));
    Click(image, Qt::LeftButton, {0, 0});
    // A zoom click must get through a picture of no width, where there is no pixel to centre on.
    EXPECT_EQ(image->ZoomFactor, 2);

    // An empty bitmap under a document that has pixels: position, no value.
    doc.ColumnCount = 5;
    image->PaintBoxMouseMove(1, 1);
    EXPECT_EQ(host.panels[1], "");
    EXPECT_EQ(host.panels[2], "Image Size: 5 lines x 5 columns  ");
    EXPECT_TRUE(Uniform(Grab(image)));

    // A conversion that yields no bitmap leaves the window empty.
    image->ShowImage(IMAGE(-1, 4, IMAGE::Gray));
    EXPECT_FALSE(image->DisplayBitmap);
}

TEST_F(ImageForms, KeysDoNotScroll)
{
    Open(GrayPattern(300, 300));
    Zoom(image, 4, 50, 60);
    // A scroll area moves its bars on arrow and page keys by default, so the window has to keep
    // these from it. Both start positions lie well inside the 1200 pixel ranges, where a move
    // would show.
    for (int key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(image->View, &press);
    }
    EXPECT_EQ(Horz(image)->value(), 50);
    EXPECT_EQ(Vert(image)->value(), 60);
}

// A bitmap handed over in another pixel format is drawn with the same colours.
TEST_F(ImageForms, BitmapOfAnotherFormat)
{
    const IMAGE picture = GrayPattern(20, 10);
    Open(picture);
    // The bitmap is replaced directly, so neither painting nor the read-out may assume the format
    // that ShowImage produces.
    image->DisplayBitmap = image->DisplayBitmap->convertToFormat(QImage::Format_Grayscale8);
    const QImage shown = Grab(image);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(shown.pixel(x, y), ColourOf(picture, x, y)) << x << "," << y;
    image->PaintBoxMouseMove(3, 2);
    EXPECT_EQ(host.panels[1], "Gray Tone : " + QString::number(qRed(ColourOf(picture, 3, 2))).rightJustified(4) + " ");
}

// Pictures of every kind, handed over as the commands hand them, are drawn and
// read out with their own colours; indexed ones through their colour map.
TEST_F(ImageForms, EveryKindIsDrawnWithItsColours)
{
    // The gray values become indexes into a map whose entries differ in their parts: index 48
    // holds 48, 207 and 33. Drawing the index itself, or mixing up the channels, would therefore
    // change the colour.
    const auto make = [](uint8_t kind) {
        if (kind == IMAGE::Rgb)
            return ColourPattern(30, 20);
        IMAGE picture = GrayPattern(30, 20);
        IMAGE out(30, 20, kind);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                out.SetGray(x, y, picture.Row(y)[x]);
        for (int v = 0; v < 256; ++v)
            out.ColorMap[static_cast<size_t>(v)] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                                                    static_cast<uint8_t>(v / 2 + 9), 0};
        return out;
    };
    for (uint8_t kind : {IMAGE::Gray, IMAGE::Indexed, IMAGE::Rgb}) {
        SCOPED_TRACE(int(kind));
        const IMAGE picture = make(kind);
        doc.ColumnCount = 30;
        doc.LineCount = 20;
        // The window gets a picture of its own, so the one used for comparison is not touched by
        // the handover.
        image->ShowImage(make(kind));
        Settle();
        for (int32_t factor : {1, 3}) {
            Zoom(image, factor);
            const QImage shown = Grab(image);
            // At 3:1 the picture takes 90 by 60 view pixels, which the window shows without
            // scrolling.
            for (int y = 0; y < 20 * factor; ++y)
                for (int x = 0; x < 30 * factor; ++x)
                    ASSERT_EQ(shown.pixel(x, y), ColourOf(picture, x / factor, y / factor))
                        << factor << " at " << x << "," << y;
        }
        Zoom(image, 1);
        Move(image, {2, 1});
        const QRgb c = ColourOf(picture, 2, 1);
        EXPECT_EQ(host.panels[1], QString::fromStdString(ValueText(qRed(c), qGreen(c), qBlue(c))));
    }
}

namespace {

void Wheel(ImageFormBase* form, QPoint at, QPoint delta, Qt::KeyboardModifiers modifiers)
{
    const QPointF local(at);
    // The angle is given in eighths of a degree, 120 for one notch of a common wheel. The pixel
    // delta stays empty and there is no scroll phase, as for a plain mouse wheel.
    QWheelEvent event(local, form->PaintBox->mapToGlobal(local), QPoint(), delta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form->PaintBox, &event);
}

// The scroll position that puts image pixel `pixel` (and `offset` view pixels
// into it) under client position `at`, at `factor`.
int PositionOver(int pixel, int offset, int at, int32_t factor)
{
    // At 3:1 pixel 1001 starts at view column 3003; with offset 2 and client position 60 the bar
    // goes to 3003 + 2 - 60 = 2945.
    return static_cast<int>(ScaleToView(pixel, FloatScale(factor))) + offset - at;
}

}  // namespace

// Ctrl+wheel at a known pixel: one step per notch, the pixel stays under the
// pointer, the caption is the zoom click's and the read-out follows; in both
// windows, with the zoom tool up or down.
TEST_F(ImageForms, CtrlWheelZoomsAboutThePixelUnderThePointer)
{
    // The picture is large enough that the positions used do not meet the end of a range. The
    // tightest case is 1:2, where the view is 1000 wide and the position is 500 - 60 = 440.
    const IMAGE picture = GrayPattern(2000, 1600);
    doc.ColumnCount = 2000;
    doc.LineCount = 1600;
    doc.ImageTitle = "  1.- /data/scan.raw";
    doc.ResultTitle = "  2.- Resulting Density Image";
    image->ShowImage(picture);
    result->ShowImage(picture);
    Settle();
    const QPoint at(60, 40);
    const struct {
        int32_t before;
        int delta;
        int32_t after;
        bool redraw;
        int column, line;          // under the pointer before the turn
        int readColumn, readLine;  // and after it, as the read-out names it
    } cases[] = {
        {1, 120, 2, true, 1001, 801, 1001, 801},
        {2, 120, 3, true, 1001, 801, 1001, 801},
        {3, -120, 2, true, 1001, 801, 1001, 801},
        {4, -240, 2, true, 1001, 801, 1001, 801},  // two notches, two steps
        {-1, 120, 2, true, 1001, 801, 1001, 801},
        {19, 120, 20, true, 1001, 801, 1001, 801},
        {20, 120, 20, false, 1001, 801, 1001, 801},
        // At 1:2 one view pixel shows pixels 1000 and 1001; the read-out names the first.
        {1, -120, -2, true, 1001, 801, 1000, 800},
        {-2, 120, -1, true, 1000, 800, 1000, 800},
    };
    for (ImageFormBase* form : {static_cast<ImageFormBase*>(image), static_cast<ImageFormBase*>(result)}) {
        const std::string& title = form == image ? doc.ImageTitle : doc.ResultTitle;
        for (const auto& k : cases) {
            SCOPED_TRACE(std::to_string(k.before) + " by " + std::to_string(k.delta));
            // The nine cases are an odd number, so the state is flipped for the second window:
            // each case meets the tool down in one window and up in the other. An even number of
            // cases would lose this.
            host.zoomDown = !host.zoomDown;
            // Puts the pointer on the last view pixel of the block, where an error of one would
            // already name the next image pixel. At 3:1 the offset is 2.
            const int offset = k.before > 1 ? k.before - 1 : 0;
            Zoom(form, k.before, PositionOver(k.column, offset, at.x(), k.before),
                 PositionOver(k.line, offset, at.y(), k.before));
            // Confirms the starting position itself, so that a failure further down can be laid to
            // the wheel turn.
            ASSERT_EQ(ReadOutPixel(Horz(form)->value() + at.x(), Vert(form)->value() + at.y(), k.before, 2000, 1600),
                      (ImagePixel{k.column, k.line}));
            form->setWindowTitle("before");
            Wheel(form, at, {0, k.delta}, Qt::ControlModifier);
            Settle();
            EXPECT_EQ(form->ZoomFactor, k.after);
            // A turn past the limit must not redraw, so the marker title stays.
            EXPECT_EQ(form->windowTitle(), k.redraw ? QString::fromStdString(ZoomCaption(title, k.after)) : "before");
            EXPECT_EQ(host.panels[0], QString::fromStdString(PositionText(k.readLine, k.readColumn)));
            EXPECT_EQ(Grab(form).pixel(at), ColourOf(picture, k.readColumn, k.readLine));
        }
    }
}

TEST_F(ImageForms, CtrlWheelAddsUpTheTouchpadsParts)
{
    Open(GrayPattern(300, 200));
    for (int k = 0; k < 2; ++k) {
        // 40 is a third of a notch. The parts are kept between events: after 40 and 80 nothing
        // happens, and the third makes 120 and one step.
        Wheel(image, {10, 10}, {0, 40}, Qt::ControlModifier);
        EXPECT_EQ(image->ZoomFactor, 1);
    }
    Wheel(image, {10, 10}, {0, 40}, Qt::ControlModifier);
    EXPECT_EQ(image->ZoomFactor, 2);
    EXPECT_EQ(image->windowTitle(), "  1.- /data/scan.raw (2:1) ");
}

TEST_F(ImageForms, WheelScrollsAndShiftWheelScrollsSideways)
{
    const IMAGE picture = GrayPattern(2000, 1600);
    Open(picture);
    const int notch = QApplication::wheelScrollLines() * Horz(image)->singleStep();
    // One case turns by a third of a notch, which has to come to at least one pixel to be seen.
    ASSERT_GT(notch, 3);
    // A negative turn moves the view towards the end of the picture, so the position grows. Shift
    // sends the same vertical turn to the horizontal bar.
    const struct {
        QPoint delta;
        Qt::KeyboardModifiers modifiers;
        int hp, vp;
    } cases[] = {
        {{0, -120}, Qt::NoModifier, 500, 400 + notch},     {{0, 120}, Qt::NoModifier, 500, 400 - notch},
        {{0, -240}, Qt::NoModifier, 500, 400 + 2 * notch}, {{0, -40}, Qt::NoModifier, 500, 400 + notch / 3},
        {{-120, 0}, Qt::NoModifier, 500 + notch, 400},  // a sideways turn
        {{0, -120}, Qt::ShiftModifier, 500 + notch, 400},  {{0, 120}, Qt::ShiftModifier, 500 - notch, 400},
    };
    image->setWindowTitle("before");
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.delta.x()) + "," + std::to_string(k.delta.y()) + " " +
                     std::to_string(k.modifiers.toInt()));
        // Each case starts again from the same place, away from both ends, so the moves do not add
        // up and are not clamped.
        Zoom(image, 1, 500, 400);
        Wheel(image, {30, 20}, k.delta, k.modifiers);
        EXPECT_EQ(Horz(image)->value(), k.hp);
        EXPECT_EQ(Vert(image)->value(), k.vp);
        EXPECT_EQ(image->ZoomFactor, 1);
        EXPECT_EQ(image->windowTitle(), "before");
        // The read-out names the pixel that came under the pointer.
        EXPECT_EQ(host.panels[0], QString::fromStdString(PositionText(k.vp + 20, k.hp + 30)));
    }
    // The ends of the ranges hold.
    Zoom(image, 1, 0, 0);
    Wheel(image, {30, 20}, {0, 120}, Qt::ShiftModifier);
    Wheel(image, {30, 20}, {0, 120}, Qt::NoModifier);
    EXPECT_EQ(Horz(image)->value(), 0);
    EXPECT_EQ(Vert(image)->value(), 0);
}

// The zoom keys keep the pixel in the middle of the view there.
TEST_F(ImageForms, ZoomKeysZoomAboutTheMiddle)
{
    const IMAGE picture = GrayPattern(2000, 1600);
    Open(picture);
    Zoom(image, 2, 900, 700);
    // Taken from the paint box, not the window, because the frame and the scroll bars are not part
    // of the view.
    const QPoint middle(image->PaintBox->width() / 2, image->PaintBox->height() / 2);
    // Captures by reference, so each call uses the factor and scroll positions of that moment.
    const auto under = [&] {
        return ReadOutPixel(Horz(image)->value() + middle.x(), Vert(image)->value() + middle.y(), image->ZoomFactor,
                            2000, 1600);
    };
    const std::optional<ImagePixel> centre = under();
    ASSERT_TRUE(centre);
    const struct {
        ImageFormBase::ZoomKey key;
        int32_t after;
        const char* caption;
    } steps[] = {
        {ImageFormBase::ZoomKey::In, 3, "  1.- /data/scan.raw (3:1) "},
        {ImageFormBase::ZoomKey::In, 4, "  1.- /data/scan.raw (4:1) "},
        {ImageFormBase::ZoomKey::Out, 3, "  1.- /data/scan.raw (3:1) "},
        {ImageFormBase::ZoomKey::OneToOne, 1, "  1.- /data/scan.raw (1:1)"},
    };
    for (const auto& step : steps) {
        image->ZoomKeyPress(step.key);
        Settle();
        EXPECT_EQ(image->ZoomFactor, step.after);
        EXPECT_EQ(image->windowTitle(), step.caption);
        // Compared with the pixel found before the first key, not the previous step, so that small
        // shifts cannot pile up unseen.
        EXPECT_EQ(under(), centre);
    }
    // From 1:1 the next step out is -2. The middle pixel is not compared here, since at 1:2 a view
    // pixel covers two image pixels each way and the read-out names the first.
    image->ZoomKeyPress(ImageFormBase::ZoomKey::Out);
    EXPECT_EQ(image->ZoomFactor, -2);
    EXPECT_EQ(image->windowTitle(), "  1.- /data/scan.raw (1:2) ");
}

TEST_F(ImageForms, FilesDroppedGoToTheHostAsACopy)
{
    const QUrl a = QUrl::fromLocalFile("/data/a.raw");
    // The space and the accented letter check that the URL is turned back into a plain file name.
    const QUrl b = QUrl::fromLocalFile("/data/b é.bmp");
    const QUrl web("https://example.org/c.raw");
    // Web addresses are left out of a mixed drop, and a drop with nothing else in it is refused.
    // Copy must be among the offered actions for a drop to be taken.
    const struct {
        QList<QUrl> urls;
        Qt::DropActions actions;
        QStringList files;  // empty: refused
    } cases[] = {
        {{a}, Qt::CopyAction | Qt::MoveAction, {"/data/a.raw"}},
        {{a, web, b}, Qt::CopyAction, {"/data/a.raw", "/data/b é.bmp"}},
        {{a}, Qt::CopyAction | Qt::LinkAction, {"/data/a.raw"}},
        {{a}, Qt::MoveAction, {}},  // taken, the file would be deleted by its source
        {{web}, Qt::CopyAction, {}},
        {{}, Qt::CopyAction, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.files.join(", ").toStdString());
        host.dropped.clear();
        QMimeData data;
        data.setUrls(k.urls);
        QDragEnterEvent enter({20, 20}, k.actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(image, &enter);
        // The drop is sent even when the enter was refused, so the drop handler has to make the
        // same checks itself.
        QDropEvent drop(QPointF(20, 20), k.actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(image, &drop);
        EXPECT_EQ(enter.isAccepted(), !k.files.isEmpty());
        EXPECT_EQ(drop.isAccepted(), !k.files.isEmpty());
        if (k.files.isEmpty()) {
            EXPECT_TRUE(host.dropped.empty());
            continue;
        }
        // Where the source offers both copy and move, the window must settle on copy in both
        // events, as that answer tells the source what was done with its file.
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        ASSERT_EQ(host.dropped.size(), 1u);
        EXPECT_EQ(host.dropped[0], k.files);
    }
}

// Drawn for a screen of two device pixels per pixel, the view is the 1:1
// drawing with every pixel a 2 x 2 block, at every zoom.
TEST_F(ImageForms, TwoDevicePixelsPerPixelDrawBlocksOfTwo)
{
    Open(ColourPattern(150, 100));
    // Position 123 at 20:1 is 6 * 20 + 3, so the view starts inside a block, where rounding to
    // device pixels would show.
    const struct {
        int32_t factor;
        int hp, vp;
    } cases[] = {{1, 0, 0}, {3, 37, 20}, {-2, 0, 0}, {20, 123, 45}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.factor);
        Zoom(image, k.factor, k.hp, k.vp);
        const QSize size = image->PaintBox->size();
        QImage plain(size, QImage::Format_RGB32);
        image->PaintBox->render(&plain);
        QImage dense(size * 2, QImage::Format_RGB32);
        // Set before rendering: twice the pixels at ratio 2 make the same logical size as the
        // widget, so the paint covers the whole image at double density.
        dense.setDevicePixelRatio(2);
        image->PaintBox->render(&dense);
        dense.setDevicePixelRatio(1);
        // The fast transformation takes the nearest pixel without blending, which turns each pixel
        // of the plain drawing into an exact 2 by 2 block.
        const QImage expected = plain.scaled(size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        ASSERT_EQ(dense.size(), expected.size());
        for (int y = 0; y < dense.height(); ++y)
            for (int x = 0; x < dense.width(); ++x)
                ASSERT_EQ(dense.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    }
}

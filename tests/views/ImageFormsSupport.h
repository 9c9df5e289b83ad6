/*
 * Drives the two image windows through Qt events and direct calls, then lets a test compare what
 * comes out: pixels grabbed from the paint box, and panel texts recorded by the host. Both windows
 * refer to one document and one host, so a size, a title or a zoom tool state set there reaches
 * both. Open and Zoom let pending events run before they return, so that layout and painting are
 * done when the test reads the view.
 */
#pragma once
// The image windows under test: a main window stand-in, test pictures, pointer
// events, and a multiple-document area holding both windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include "views/ImageWindow.h"
#include "views/ResultImage.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in QString's own
// namespace, which this macro opens when Qt is built inside one.
QT_BEGIN_NAMESPACE
// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

struct FakeHost : ImageWindowHost {
    bool ZoomToolDown() const override { return zoomDown; }
    void SetStatusPanels(const QString& position, const QString& value, const QString& size) override
    {
        panels = {position, value, size};
        ++writes;
    }
    void FilesDropped(const QStringList& files) override { dropped.push_back(files); }
    bool zoomDown = false;
    std::vector<QStringList> dropped;
    // The start value tells a window that wrote empty texts from one that wrote nothing.
    std::array<QString, 3> panels{"unset", "unset", "unset"};
    int writes = 0;
};

const QRgb kWhite = qRgb(255, 255, 255);

inline QRgb ColourOf(const IMAGE& image, int x, int y)
{
    BgrTriple c;
    image.GetRGB(x, y, c);
    // The triple holds blue first, so red comes from index 2.
    return qRgb(c[2], c[1], c[0]);
}

// A gray image with no black or white pixel, so that hatch and blank stand out.
inline IMAGE GrayPattern(int columns, int lines)
{
    IMAGE image(columns, lines, IMAGE::Gray);
    // Values run from 1 to 250: pixel (3, 2) gets 1 + (21 + 26) % 250 = 48.
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < columns; ++x)
            image.SetGray(x, y, static_cast<uint8_t>(1 + (x * 7 + y * 13) % 250));
    return image;
}

inline IMAGE ColourPattern(int columns, int lines)
{
    IMAGE image(columns, lines, IMAGE::Rgb);
    // The triples are given as blue, green, red, each from 1 to 250, so no pixel can equal the
    // white beyond the image.
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < columns; ++x)
            image.SetRGB(x, y,
                         {static_cast<uint8_t>(x * 5 % 250 + 1), static_cast<uint8_t>(y * 9 % 250 + 1),
                          static_cast<uint8_t>((x + y) * 3 % 250 + 1)});
    return image;
}

inline void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint pos)
{
    const QPointF local(pos);
    // On a release Qt reports the buttons still held, without the one let go.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                      ? Qt::MouseButtons(Qt::NoButton)
                                      : Qt::MouseButtons(button);
    QMouseEvent event(type, local, w->mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

inline void Click(ImageFormBase* form, Qt::MouseButton button, QPoint pos)
{
    SendMouse(form->PaintBox, QEvent::MouseButtonPress, button, pos);
    SendMouse(form->PaintBox, QEvent::MouseButtonRelease, button, pos);
}

inline void Move(ImageFormBase* form, QPoint pos) { SendMouse(form->PaintBox, QEvent::MouseMove, Qt::NoButton, pos); }

inline void Settle()
{
    // Handling one event can post others, such as a paint after a resize, so a single pass may not
    // be enough.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

inline QImage Grab(ImageFormBase* form)
{
    // One fixed format lets two grabs be compared with == and their pixels with qRgb values.
    return form->PaintBox->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool Uniform(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != img.pixel(0, 0))
                return false;
    return true;
}

inline QScrollBar* Horz(ImageFormBase* form) { return form->View->horizontalScrollBar(); }

inline QScrollBar* Vert(ImageFormBase* form) { return form->View->verticalScrollBar(); }

class ImageForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        area.resize(1000, 800);
        result = new TResultImageForm(doc, host);
        image = new TImageForm(doc, host);
        area.addSubWindow(result);
        area.addSubWindow(image);
        area.show();
        result->show();
        image->show();
        // A fatal failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        Settle();
    }

    // What the open command does: the document's size, then the image window.
    void Open(const IMAGE& picture)
    {
        doc.ColumnCount = picture.Columns;
        doc.LineCount = picture.Lines;
        doc.ImageTitle = "  1.- /data/scan.raw";
        image->ShowImage(picture);
        Settle();
    }

    void Zoom(ImageFormBase* form, int32_t factor, int hp = 0, int vp = 0)
    {
        // The view is rendered and settled before scrolling, because a scroll bar clamps setValue
        // to its current range, which must already fit the new factor.
        form->ZoomFactor = factor;
        form->RenderView();
        Settle();
        Horz(form)->setValue(hp);
        Vert(form)->setValue(vp);
        Settle();
    }

    // Declared before the area so that they outlive it: the area deletes both windows, which still
    // refer to the document and the host.
    Document doc;
    FakeHost host;
    QMdiArea area;
    TResultImageForm* result = nullptr;
    TImageForm* image = nullptr;
};

}  // namespace

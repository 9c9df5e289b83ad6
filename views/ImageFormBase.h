#pragma once
// The design shared by the two image windows: a child window of the main window
// that shows the bitmap made from the last IMAGE it was given, at a zoom ratio
// between 1:20 and 20:1, with scroll bars over the scaled image.
//
// View coordinates are positions on the scaled image as drawn: viewport position
// plus scroll position. Image pixel (column, line) is drawn from view point
// (column x scale, line x scale). Ranges and bounds follow the document's
// ColumnCount and LineCount, never the bitmap's own size.

#include <cstdint>
#include <optional>
#include <string>

#include <QAbstractScrollArea>
#include <QImage>
#include <QMdiSubWindow>

#include "raster/Document.h"
#include "raster/Image_Tools.h"
#include "views/ImageWindowHost.h"
#include "views/ZoomMath.h"

class ImageFormBase;
class QFontMetrics;

// `caption` as an image window's title bar of `width` pixels shows it: whole
// when it fits, else with the middle of its text left out and the zoom ratio
// that ends it ("(2:1)") kept. The window's caption itself stays whole.
QString ElidedCaption(const QString& caption, const QFontMetrics& metrics, int width);

// The client area of an image window: its viewport is the paint box. Events are
// handed to the window's handlers.
class ImageViewArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImageViewArea(ImageFormBase& form);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QPoint ViewPosition(const QMouseEvent* event) const;
    ImageFormBase& form_;
};

class ImageFormBase : public QMdiSubWindow {
    Q_OBJECT
public:
    ImageFormBase(const Document& doc, ImageWindowHost& host, QWidget* parent = nullptr);
    ~ImageFormBase() override;

    // Replaces the bitmap with the conversion of `image`, returns to 1:1 and draws.
    // The window keeps no reference to `image`.
    void ShowImage(const IMAGE& image);
    // The same; a gray or indexed image's pixels become the bitmap's own, so a
    // large picture is not held twice.
    void ShowImage(IMAGE&& image);
    // Shows `bitmap` as held before (an earlier DisplayBitmap), at 1:1.
    void ShowBitmap(std::optional<QImage> bitmap);
    // Shows `bitmap` in place of the one held, at the zoom and scroll positions
    // of the view: another picture of the same image.
    void ReplaceBitmap(std::optional<QImage> bitmap);

    // Sets the scroll ranges from the zoom and the document's size and asks for
    // a repaint. With CenteredDraw set it also scrolls to the centred view and
    // paints at once: the view, the hatch over the view's top-left client-sized
    // rectangle, then the centred part of the image over both.
    void RenderView();

    // Redraw on request and on resize: RenderView when a bitmap is held, else
    // nothing. (Paint events themselves draw the area they expose.)
    void FormPaint();
    void FormResize();
    // Frees the bitmap and minimises the window; zoom and caption stay.
    void FormClose();
    void FormDestroy();

    // Pointer handlers; X and Y are view coordinates.
    void PaintBoxMouseDown(Qt::MouseButton button, int X, int Y);
    void PaintBoxMouseMove(int X, int Y);
    void PaintBoxMouseUp(Qt::MouseButton button, int X, int Y);
    // Writes position, value and image size of the pixel under (X, Y) to the
    // status panels, or blanks them off the image.
    void ShowPixelInfo(int X, int Y);

    // A wheel turn over the view at client position `at`: with Ctrl one zoom
    // step per notch (up magnifies) about the image point under the pointer,
    // with Shift a scroll sideways, else a scroll down or up (and sideways for
    // a sideways turn). Zooms whatever the state of the zoom tool.
    void PaintBoxMouseWheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers, QPoint at);

    // The zoom keys: one step in (as a left click) or out (as a right click),
    // or back to 1:1, about the middle of the view.
    enum class ZoomKey { In, Out, OneToOne };
    void ZoomKeyPress(ZoomKey key);
    // The largest zoom step that shows the whole image in the window, as the
    // view is without scroll bars; the caption as a zoom click writes it.
    void FitToWindow();

    // The part of the document's image the view shows, in image pixels
    // (Right and Bottom exclusive), within the document's size.
    ZoomRect ShownImageRect() const;

    // The scroll ranges as last set: trunc(ColumnCount x s) and trunc(LineCount x s).
    int64_t HorzRange() const { return horzRange_; }
    int64_t VertRange() const { return vertRange_; }

    // Format_Grayscale8, Format_Indexed8 or Format_RGB32; may be empty (0 lines or columns).
    std::optional<QImage> DisplayBitmap;
    int32_t ZoomFactor = 1;
    int32_t ZoomCenterColumn = 0;
    int32_t ZoomCenterLine = 0;
    bool CenteredDraw = false;

    ImageViewArea* View;  // the sub-window's widget
    QWidget* PaintBox;    // View's viewport: where the image is drawn

protected:
    // The text zoom captions begin with: the image title or the result title.
    virtual const std::string& ZoomTitle() const = 0;
    // Whether the read-out says NoData for pixel (line, column) of the document.
    virtual bool NoDataAt(int64_t, int64_t) const { return false; }
    void closeEvent(QCloseEvent* event) override;
    // Files dropped on the window go to the host, as a copy.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    const Document& doc_;
    ImageWindowHost& host_;

private:
    friend class ImageViewArea;

    // Draws the part of the view under `region` (viewport coordinates).
    void PaintView(QPainter& painter, const QRegion& region);
    // The view pixels of `viewArea` (view coordinates) when `source` is stretched
    // over `dest`; pixels outside `dest` or outside the held image are white.
    QImage RenderTile(const ZoomRect& source, const ZoomRect& dest, const QRect& viewArea) const;
    ZoomRect CenteredSourceRect() const;
    void SetScrollRanges();
    // Applies the stored ranges to the scroll bars for the current viewport size.
    void ApplyScrollRanges();
    // Changes the zoom as `step` says, keeping the image point under client
    // position `at` there as far as the new ranges allow, and writes the zoom
    // click's caption; nothing when the step was held at a bound.
    void ZoomAbout(const ZoomStepResult& step, QPoint at);

    int64_t horzRange_ = 1;
    int64_t vertRange_ = 1;
    bool rangeSyncQueued_ = false;
    bool centering_ = false;  // scroll positions jump to a new view: repaint all
    WheelNotches zoomNotches_;
};

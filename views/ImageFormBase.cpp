/*
 * Shows a document's bitmap, scaled by a whole zoom ratio, in a sub-window, and turns mouse,
 * wheel, drop and resize events into zooming, scrolling and status text. ImageViewArea receives
 * the viewport's events and passes them to ImageFormBase, which holds the state they share: the
 * bitmap, the zoom factor, the two scaled ranges and the scroll positions. A zoom sets the factor
 * first, then the ranges, then the scroll positions, because a scroll bar cuts a value to its
 * current range. PaintView draws from that state through RenderTile, which looks up one source
 * pixel per view pixel, so no scaled copy of the whole image is kept.
 */
#include "views/ImageFormBase.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyleOption>
#include <QScrollBar>
#include <QWheelEvent>

#include "platform/FileDrop.h"
#include "raster/GuiTools.h"

namespace {

constexpr int kOuterWidth = 328;
constexpr int kOuterHeight = 178;
constexpr int kScrollStep = 8;
constexpr QRgb kBlank = 0xffffffffu;  // beyond the image, and where the held bitmap ends

// View positions are computed in 64 bits, while QPoint and QScrollBar take int. A value out of
// range stops at the nearest int bound instead of wrapping to the other sign.
int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

QString Text(const std::string& s) { return QString::fromStdString(s); }

// True for the formats with one byte per pixel, whose scan lines can be indexed directly by
// column.
bool OneByte(const QImage& bitmap)
{
    return bitmap.format() == QImage::Format_Grayscale8 || bitmap.format() == QImage::Format_Indexed8;
}

// The colour of every byte value of a one-byte bitmap; indices beyond its colour
// table are black.
std::array<QRgb, 256> ByteColours(const QImage& bitmap)
{
    std::array<QRgb, 256> colours;
    const QList<QRgb> table = bitmap.colorTable();
    for (int v = 0; v < 256; ++v) {
        // A grayscale byte is its own intensity, with no table consulted. Table entries have their
        // alpha forced to 0xff because they are written straight into a Format_RGB32 tile.
        if (bitmap.format() == QImage::Format_Grayscale8)
            colours[static_cast<size_t>(v)] = qRgb(v, v, v);
        else
            colours[static_cast<size_t>(v)] = v < table.size() ? table[v] | 0xff000000u : qRgb(0, 0, 0);
    }
    return colours;
}

// The zoom ratio that ends a caption, "(2:1)" with the blanks around it.
const QRegularExpression kRatio(QStringLiteral("\\s*\\(\\d+:\\d+\\)\\s*$"));

// Draws an image window's title bar with its caption shortened in the middle of
// the path rather than at its end: the ratio that ends it is what the user
// reads to know the zoom. (QMdiSubWindow hands the style a caption already cut
// at its end, and keeps no other way to draw it.)
class TitleStyle final : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionTitleBar*>(option);
        const auto* form = qobject_cast<const ImageFormBase*>(widget);
        if (control != CC_TitleBar || !bar || !form || bar->text.isEmpty()) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The option is const, so a copy carries the new text. The whole caption comes from the
        // window, as the text in the option may already have lost its ratio.
        QStyleOptionTitleBar shown = *bar;
        shown.text = form->windowTitle();
        // Styles draw the caption in the painter's font, a few pixels inside
        // the label's rectangle (Fusion 14), cutting it at its end if longer.
        const int room = subControlRect(CC_TitleBar, &shown, SC_TitleBarLabel, widget).width() - 16;
        shown.text = ElidedCaption(form->windowTitle(), painter->fontMetrics(), room);
        QProxyStyle::drawComplexControl(control, &shown, painter, widget);
    }
};

}  // namespace

QString ElidedCaption(const QString& caption, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(caption) <= width)
        return caption;
    // The match begins at the blanks before the ratio, so the tail taken from it keeps its spacing
    // and the head ends at the last character of the path.
    const QRegularExpressionMatch ratio = kRatio.match(caption);
    if (!ratio.hasMatch())
        return metrics.elidedText(caption, Qt::ElideMiddle, width);
    const QString tail = caption.mid(ratio.capturedStart());
    const int left = width - metrics.horizontalAdvance(tail);
    // With a width of 100 and a ratio 40 wide, 60 is left for the path. When what is left cannot
    // hold more than the ellipsis itself, keeping the ratio is given up and the caption is cut at
    // its end.
    if (left <= metrics.horizontalAdvance(QChar(0x2026)))
        return metrics.elidedText(caption, Qt::ElideRight, width);
    return metrics.elidedText(caption.left(ratio.capturedStart()), Qt::ElideMiddle, left) + tail;
}

// ---------------------------------------------------------------------------
// ImageViewArea

ImageViewArea::ImageViewArea(ImageFormBase& form) : form_(form)
{
    setFrameShape(QFrame::NoFrame);
    // The view takes no keyboard focus, so that keys stay with the window around it.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    // Without tracking, move events would arrive only while a button is held, and the pixel
    // read-out would not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Button);
    // The viewport fills its own background before paintEvent runs, which is what lets paintEvent
    // return early for a window without a bitmap.
    viewport()->setAutoFillBackground(true);
}

// The check here is what allows PaintView and RenderTile to dereference DisplayBitmap without
// testing it again. The painter is opened on the viewport, since that is where a scroll area's
// content is drawn.
void ImageViewArea::paintEvent(QPaintEvent* event)
{
    if (!form_.DisplayBitmap)
        return;  // the background alone shows
    QPainter painter(viewport());
    form_.PaintView(painter, event->region());
}

// The scroll maximum and page step depend on the viewport's size, so they are renewed even when no
// bitmap is held. FormResize then redraws only if there is one.
void ImageViewArea::resizeEvent(QResizeEvent*)
{
    form_.ApplyScrollRanges();
    form_.FormResize();
}

// Rounds down rather than toward zero, so a position of -0.5, just outside the viewport, becomes
// -1 and not pixel 0. The scroll values are added in 64 bits before the result is cut to int.
QPoint ImageViewArea::ViewPosition(const QMouseEvent* event) const
{
    const QPointF p = event->position();
    const int64_t x = static_cast<int64_t>(std::floor(p.x())) + horizontalScrollBar()->value();
    const int64_t y = static_cast<int64_t>(std::floor(p.y())) + verticalScrollBar()->value();
    return {ClampToInt(x), ClampToInt(y)};
}

void ImageViewArea::mousePressEvent(QMouseEvent* event)
{
    const QPoint v = ViewPosition(event);
    form_.PaintBoxMouseDown(event->button(), v.x(), v.y());
    event->accept();
}

// The second press of a double click is a press like any other.
void ImageViewArea::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ImageViewArea::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint v = ViewPosition(event);
    form_.PaintBoxMouseMove(v.x(), v.y());
    event->accept();
}

void ImageViewArea::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint v = ViewPosition(event);
    form_.PaintBoxMouseUp(event->button(), v.x(), v.y());
    event->accept();
}

// An ignored key event travels on to the parent widget.
void ImageViewArea::keyPressEvent(QKeyEvent* event) { event->ignore(); }

// Passes the client position without the scroll values, unlike the button and move handlers: a
// zoom must know which viewport point to hold still, and the handler itself changes the scroll
// positions.
void ImageViewArea::wheelEvent(QWheelEvent* event)
{
    const QPointF p = event->position();
    form_.PaintBoxMouseWheel(
        event->angleDelta(), event->modifiers(),
        {ClampToInt(static_cast<int64_t>(std::floor(p.x()))), ClampToInt(static_cast<int64_t>(std::floor(p.y())))});
    event->accept();
}

void ImageViewArea::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();  // the right button zooms out; no menu
}

// Runs whenever a scroll bar's value changes. Shifting the pixels already on screen leaves only
// the uncovered strip to paint; during a zoom those pixels have the old scale and are of no use,
// so the shift is skipped.
void ImageViewArea::scrollContentsBy(int dx, int dy)
{
    if (form_.centering_)
        return;  // the centred view is painted whole right after
    viewport()->scroll(dx, dy);
}

// ---------------------------------------------------------------------------
// ImageFormBase

ImageFormBase::ImageFormBase(const Document& doc, ImageWindowHost& host, QWidget* parent)
    : QMdiSubWindow(parent), doc_(doc), host_(host)
{
    // View and PaintBox are set before setWidget, because a resize of the view calls
    // ApplyScrollRanges, which uses both pointers.
    View = new ImageViewArea(*this);
    PaintBox = View->viewport();
    setWidget(View);
    // Its own, child of the window: a style set on a widget is not its children's.
    auto* titleStyle = new TitleStyle;
    // setStyle does not take ownership of the style, so the window is made its parent and deletes
    // it.
    titleStyle->setParent(this);
    setStyle(titleStyle);
    // A literal, because ZoomTitle is pure virtual and the derived class's version cannot be
    // reached from this constructor.
    setWindowTitle("Image (1:1)");
    resize(kOuterWidth, kOuterHeight);
    setAcceptDrops(true);
    ApplyScrollRanges();
}

ImageFormBase::~ImageFormBase() { FormDestroy(); }

void ImageFormBase::ShowImage(const IMAGE& image)
{
    // The old bitmap is released before the conversion starts, so that two large pictures are not
    // in memory together.
    DisplayBitmap.reset();
    ShowBitmap(ImageToBitmap(image));
}

void ImageFormBase::ShowImage(IMAGE&& image)
{
    DisplayBitmap.reset();
    ShowBitmap(ImageToBitmap(std::move(image)));
}

// Only the factor goes back to 1:1; the caption is left as it is, so a caller that wants it to
// match has to set it.
void ImageFormBase::ShowBitmap(std::optional<QImage> bitmap)
{
    ZoomFactor = 1;
    ReplaceBitmap(std::move(bitmap));
}

// Without a new bitmap the ranges are left alone, and the repaint shows the bare background.
void ImageFormBase::ReplaceBitmap(std::optional<QImage> bitmap)
{
    DisplayBitmap = std::move(bitmap);
    if (DisplayBitmap)
        RenderView();
    else
        PaintBox->update();
}

// Stores the scaled size in 64 bits: 1000 columns give 2000 at 2:1 and 333 at 1:3. The stored
// values are what PaintView later compares with the document to notice a change of size.
void ImageFormBase::SetScrollRanges()
{
    const float s = FloatScale(ZoomFactor);
    horzRange_ = ScaleToView(doc_.ColumnCount, s);
    vertRange_ = ScaleToView(doc_.LineCount, s);
    ApplyScrollRanges();
}

void ImageFormBase::ApplyScrollRanges()
{
    // A scroll bar's maximum is the range less the client extent; a negative
    // range counts as 0, and the bar shows only while the range exceeds the client.
    const auto apply = [](QScrollBar* bar, int64_t range, int client) {
        // A range of 2000 over a client of 300 gives a maximum of 1700, at which the last view
        // pixel touches the client's edge. The page step stays at least 1 for a viewport with no
        // extent. Setting the range also pulls back a scroll value that lies beyond the new
        // maximum.
        const int64_t maximum = std::clamp<int64_t>(range - client, 0, INT_MAX);
        bar->setSingleStep(kScrollStep);
        bar->setPageStep(std::max(client, 1));
        bar->setRange(0, static_cast<int>(maximum));
    };
    // A view that the whole scaled image fits without scroll bars gets none, also
    // while bars shown for a larger zoom still take room.
    const QSize full = View->maximumViewportSize();
    // Both axes must fit together. Take room for 320 x 150 and a scaled image of 310 x 140: with
    // both bars shown the viewport might be 305 x 135, and each bar would then seem needed only
    // because the other is there. Measuring against the full size makes both maxima 0, and the
    // bars vanish.
    const bool fits = horzRange_ <= full.width() && vertRange_ <= full.height();
    apply(View->horizontalScrollBar(), horzRange_, fits ? full.width() : PaintBox->width());
    apply(View->verticalScrollBar(), vertRange_, fits ? full.height() : PaintBox->height());
}

// Measures with the outer size of the window, frame and title included, not with the viewport. A
// window 328 wide at 2:1 reaches 328 / 4 = 82 columns to each side of the centre.
ZoomRect ImageFormBase::CenteredSourceRect() const
{
    const float s = FloatScale(ZoomFactor);
    const int64_t hw = HalfExtent(width(), s);
    const int64_t hh = HalfExtent(height(), s);
    return CenteredSource(ZoomCenterColumn, ZoomCenterLine, hw, hh, doc_.ColumnCount, doc_.LineCount);
}

void ImageFormBase::RenderView()
{
    // An ordinary redraw keeps the scroll positions and leaves the painting to the event loop, so
    // several requests in a row can merge into one paint.
    if (!CenteredDraw) {
        SetScrollRanges();
        PaintBox->update();
        return;
    }
    const ZoomRect source = CenteredSourceRect();
    const float s = FloatScale(ZoomFactor);
    // While this is set, scrollContentsBy ignores the jumps caused by the new ranges and values
    // below.
    centering_ = true;
    // The ranges come before the positions: after zooming in, a target beyond the old maximum
    // would otherwise be cut to it.
    SetScrollRanges();
    View->horizontalScrollBar()->setValue(ClampToInt(ScaleToView(source.Left, s)));
    View->verticalScrollBar()->setValue(ClampToInt(ScaleToView(source.Top, s)));
    centering_ = false;
    // Must be repaint and not update. PaintBoxMouseDown clears CenteredDraw as soon as this call
    // returns, so a paint delayed to the event loop would no longer draw the hatch and the centred
    // part.
    PaintBox->repaint();
}

void ImageFormBase::FormPaint()
{
    if (DisplayBitmap)
        RenderView();
}

void ImageFormBase::FormResize() { FormPaint(); }

// Ranges, zoom factor and caption survive; the repaint leaves only the background.
void ImageFormBase::FormClose()
{
    DisplayBitmap.reset();
    PaintBox->update();
}

void ImageFormBase::FormDestroy() { DisplayBitmap.reset(); }

void ImageFormBase::closeEvent(QCloseEvent* event)
{
    // A closed image window is only emptied and minimised; it takes the next image.
    FormClose();
    // An accepted close event would let Qt hide or delete the window.
    event->ignore();
    showMinimized();
}

void ImageFormBase::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDrag(event); }

void ImageFormBase::dragMoveEvent(QDragMoveEvent* event) { AcceptFileDrag(event); }

void ImageFormBase::dropEvent(QDropEvent* event)
{
    if (AcceptFileDrag(event))
        host_.FilesDropped(DroppedFiles(event->mimeData()));
}

// Builds one table per axis that gives the source column or line of each view pixel, or -1 for
// none, then fills the tile by lookup. The mapping is thus worked out width + height times rather
// than once per pixel. A bitmap must be held.
QImage ImageFormBase::RenderTile(const ZoomRect& source, const ZoomRect& dest, const QRect& viewArea) const
{
    QImage tile(viewArea.size(), QImage::Format_RGB32);
    // An image that could not be allocated, or has no size, is returned null, and drawing it has
    // no effect.
    if (tile.isNull())
        return tile;
    const QImage& bitmap = *DisplayBitmap;
    // Only pixels inside both the document's size and the held bitmap are read.
    const int64_t columns = std::min<int64_t>(doc_.ColumnCount, bitmap.width());
    const int64_t lines = std::min<int64_t>(doc_.LineCount, bitmap.height());
    const bool drawn = !source.Empty() && !dest.Empty();

    const auto mapAxis = [&](int64_t viewStart, int count, int64_t destStart, int64_t destEnd, int64_t srcStart,
                             int64_t srcExtent, int64_t limit) {
        std::vector<int64_t> map(static_cast<size_t>(count), -1);
        // With an empty source or destination the whole table stays at -1, giving a white tile,
        // and StretchSource is not asked to map an empty span.
        if (!drawn)
            return map;
        for (int i = 0; i < count; ++i) {
            const int64_t v = viewStart + i;
            if (v < destStart || v >= destEnd)
                continue;
            // The offset is taken from the start of the destination, not of the tile, so
            // neighbouring tiles sample the same grid. View pixel 25 in a destination from 20 to
            // 40 is offset 5 of 20.
            const int64_t p = srcStart + StretchSource(v - destStart, destEnd - destStart, srcExtent);
            // The source rectangle can reach past the image, since its far edge is rounded up by
            // one pixel and the view may be larger than the image. Such positions stay at -1.
            if (p >= 0 && p < limit)
                map[static_cast<size_t>(i)] = p;
        }
        return map;
    };
    const std::vector<int64_t> columnOf =
        mapAxis(viewArea.left(), viewArea.width(), dest.Left, dest.Right, source.Left, source.Width(), columns);
    const std::vector<int64_t> lineOf =
        mapAxis(viewArea.top(), viewArea.height(), dest.Top, dest.Bottom, source.Top, source.Height(), lines);

    const bool oneByte = OneByte(bitmap);
    std::array<QRgb, 256> colorOf{};
    if (oneByte)
        colorOf = ByteColours(bitmap);
    const int w = viewArea.width();
    for (int y = 0; y < viewArea.height(); ++y) {
        QRgb* out = reinterpret_cast<QRgb*>(tile.scanLine(y));
        const int64_t line = lineOf[static_cast<size_t>(y)];
        // No line of the image lies here, so the row is filled without touching the bitmap.
        if (line < 0) {
            std::fill(out, out + w, kBlank);
            continue;
        }
        const uchar* scan = bitmap.constScanLine(static_cast<int>(line));
        if (oneByte) {
            for (int x = 0; x < w; ++x) {
                const int64_t column = columnOf[static_cast<size_t>(x)];
                out[x] = column >= 0 ? colorOf[scan[column]] : kBlank;
            }
            continue;
        }
        // The cast relies on PaintView having converted other formats to Format_RGB32 before
        // asking for a tile.
        const QRgb* in = reinterpret_cast<const QRgb*>(scan);
        for (int x = 0; x < w; ++x) {
            const int64_t column = columnOf[static_cast<size_t>(x)];
            out[x] = column >= 0 ? in[column] : kBlank;
        }
    }
    return tile;
}

void ImageFormBase::PaintView(QPainter& painter, const QRegion& region)
{
    // Tiles read the bitmap's scan lines as 32-bit pixels or as bytes.
    if (!DisplayBitmap->isNull() && DisplayBitmap->format() != QImage::Format_RGB32 && !OneByte(*DisplayBitmap))
        *DisplayBitmap = DisplayBitmap->convertToFormat(QImage::Format_RGB32);
    const float s = FloatScale(ZoomFactor);
    const int hp = View->horizontalScrollBar()->value();
    const int vp = View->verticalScrollBar()->value();
    // Tiles hold one pixel per logical pixel; on a screen of several device
    // pixels per pixel each becomes a block of them, never a blend.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);

    // The document's size may have changed under a held result bitmap: the
    // ranges follow it, but not from inside a paint.
    if (!rangeSyncQueued_ &&
        (ScaleToView(doc_.ColumnCount, s) != horzRange_ || ScaleToView(doc_.LineCount, s) != vertRange_)) {
        // Several paints can happen before the queued call runs; the flag keeps it to one pending
        // request.
        rangeSyncQueued_ = true;
        // Changing the ranges can resize the viewport and scroll it, which must wait until this
        // paint has ended. With the window as context, the call is dropped if the window is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                rangeSyncQueued_ = false;
                // The bitmap may have been released between the paint and this call.
                if (DisplayBitmap)
                    RenderView();
            },
            Qt::QueuedConnection);
    }

    for (const QRect& r : region) {
        // ZoomRect's right and bottom are exclusive, whereas QRect::right() is the last pixel
        // inside, hence left plus width.
        const ZoomRect area{r.left(), r.top(), int64_t{r.left()} + r.width(), int64_t{r.top()} + r.height()};
        // For a rectangle from x = 10, 50 wide, scrolled by 100 at 2:1, the source is columns 55
        // to 81 and the destination view pixels 110 to 162. That covers the 110 to 160 the tile
        // needs; the surplus comes from rounding the far edge up.
        const ZoomRect source = NormalSource(area, hp, vp, s);
        const ZoomRect dest = DestinationRect(source, s);
        painter.drawImage(r.topLeft(), RenderTile(source, dest, r.translated(hp, vp)));
    }
    if (!CenteredDraw)
        return;

    // The hatch covers the client-sized rectangle at the view's origin, then the
    // centred part of the image is drawn over it.
    const int cw = PaintBox->width();
    const int ch = PaintBox->height();
    // The rectangle moves with the scroll positions, so once hp reaches cw or vp reaches ch it
    // lies outside the viewport. Between the lines of the pattern the image drawn before stays
    // visible.
    painter.fillRect(QRect(-hp, -vp, cw, ch), QBrush(Qt::black, Qt::DiagCrossPattern));
    const ZoomRect source = CenteredSourceRect();
    const ZoomRect dest = DestinationRect(source, s);
    if (source.Empty() || dest.Empty())
        return;
    // Only the tile is cut to the visible part; source and destination stay whole, so the stretch
    // does not change. A destination from 636 to 964 with hp 636 and cw 300 gives a tile from 636
    // to 936, drawn at x = 0. The cut also bounds the memory the tile takes.
    const int64_t left = std::max<int64_t>(dest.Left, hp);
    const int64_t top = std::max<int64_t>(dest.Top, vp);
    const int64_t right = std::min<int64_t>(dest.Right, int64_t{hp} + cw);
    const int64_t bottom = std::min<int64_t>(dest.Bottom, int64_t{vp} + ch);
    if (right <= left || bottom <= top)
        return;
    const QRect visiblePart(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                            static_cast<int>(bottom - top));
    painter.drawImage(visiblePart.topLeft() - QPoint(hp, vp), RenderTile(source, dest, visiblePart));
}

void ImageFormBase::PaintBoxMouseDown(Qt::MouseButton button, int X, int Y)
{
    // The clicked image point is worked out with the old scale, because X and Y refer to the view
    // as it was when the button went down.
    const float s = FloatScale(ZoomFactor);
    const int64_t column = ViewToImage(X, s);
    const int64_t line = ViewToImage(Y, s);
    if (!host_.ZoomToolDown())
        return;
    ZoomButton zoomButton;
    switch (button) {
    case Qt::LeftButton:
        zoomButton = ZoomButton::Left;
        break;
    case Qt::RightButton:
        zoomButton = ZoomButton::Right;
        break;
    // The middle button leaves the factor unchanged, but the step still asks for a redraw, so it
    // recentres the view on the clicked point.
    case Qt::MiddleButton:
        zoomButton = ZoomButton::Middle;
        break;
    default:
        return;
    }
    const ZoomStepResult step = StepZoom(ZoomFactor, zoomButton);
    ZoomFactor = step.Factor;
    // At a zoom bound the click changes nothing: no recentring, no repaint and no new caption.
    if (!step.Redraw)
        return;
    ZoomCenterColumn = ClampToInt(column);
    ZoomCenterLine = ClampToInt(line);
    // Set only around FormPaint, which paints before it returns. Later paints, from scrolling or
    // uncovering the window, show the plain image without the hatch. Without a bitmap FormPaint
    // does nothing, yet the caption still changes.
    CenteredDraw = true;
    FormPaint();
    CenteredDraw = false;
    setWindowTitle(Text(ZoomCaption(ZoomTitle(), ZoomFactor)));
}

void ImageFormBase::PaintBoxMouseMove(int X, int Y) { ShowPixelInfo(X, Y); }

void ImageFormBase::PaintBoxMouseUp(Qt::MouseButton, int, int) {}

void ImageFormBase::ShowPixelInfo(int X, int Y)
{
    if (!DisplayBitmap) {
        host_.SetStatusPanels({}, {}, {});
        return;
    }
    const std::optional<ImagePixel> pixel = ReadOutPixel(X, Y, ZoomFactor, doc_.ColumnCount, doc_.LineCount);
    if (!pixel) {
        host_.SetStatusPanels({}, {}, {});
        return;
    }
    // A pixel of the document's size beyond an older, smaller bitmap has no value.
    QString value;
    const QImage& bitmap = *DisplayBitmap;
    // Asked before the bitmap is read, so a NoData pixel shows that word even where the bitmap
    // holds a colour for it.
    if (NoDataAt(pixel->Line, pixel->Column)) {
        value = Text(NoDataValueText());
    } else if (pixel->Column < bitmap.width() && pixel->Line < bitmap.height()) {
        // QImage::pixel resolves an index through the colour table, so the three channels are
        // right for one-byte and 32-bit bitmaps alike.
        const QRgb c = bitmap.pixel(static_cast<int>(pixel->Column), static_cast<int>(pixel->Line));
        value = Text(ValueText(qRed(c), qGreen(c), qBlue(c)));
    }
    // Both windows show images on the opened image's grid.
    const std::optional<GeoTransform>& grid = doc_.OriginalPlace.Transform;
    const std::string position =
        grid ? PositionText(pixel->Line, pixel->Column, *grid) : PositionText(pixel->Line, pixel->Column);
    host_.SetStatusPanels(Text(position), value, Text(SizePanelText(doc_.LineCount, doc_.ColumnCount)));
}

void ImageFormBase::PaintBoxMouseWheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers, QPoint at)
{
    QScrollBar* horz = View->horizontalScrollBar();
    QScrollBar* vert = View->verticalScrollBar();
    if (modifiers & Qt::ControlModifier) {
        // A turn reported as purely sideways also counts for the zoom. Fine-grained wheels send
        // parts of a notch, which zoomNotches_ collects until a whole one is reached; until then
        // nothing has moved and the read-out stays valid.
        const int notches = zoomNotches_.Add(angleDelta.y() != 0 ? angleDelta.y() : angleDelta.x());
        if (notches == 0)
            return;
        ZoomAbout(StepZoomBy(ZoomFactor, notches), at);
    } else {
        QPoint delta = angleDelta;
        // Shift turns a vertical delta into a horizontal one, unless the event already carries a
        // sideways part.
        if ((modifiers & Qt::ShiftModifier) && delta.x() == 0)
            delta = {delta.y(), 0};
        const int lines = QApplication::wheelScrollLines();
        // A positive delta moves toward the start, hence the subtraction. One notch of 120 with 3
        // lines and a step of 8 is 24 pixels, so a position of 100 becomes 76; the scroll bar
        // stops at its ends by itself.
        horz->setValue(ClampToInt(horz->value() - WheelScrollPixels(delta.x(), lines, horz->singleStep())));
        vert->setValue(ClampToInt(vert->value() - WheelScrollPixels(delta.y(), lines, vert->singleStep())));
    }
    // Another pixel may lie under the pointer now.
    ShowPixelInfo(ClampToInt(int64_t{horz->value()} + at.x()), ClampToInt(int64_t{vert->value()} + at.y()));
}

void ImageFormBase::ZoomKeyPress(ZoomKey key)
{
    const QPoint middle(PaintBox->width() / 2, PaintBox->height() / 2);
    switch (key) {
    case ZoomKey::In:
        ZoomAbout(StepZoomBy(ZoomFactor, 1), middle);
        break;
    case ZoomKey::Out:
        ZoomAbout(StepZoomBy(ZoomFactor, -1), middle);
        break;
    case ZoomKey::OneToOne:
        // The redraw flag is set by hand, so the caption is written and the view refreshed even
        // when the factor was 1 already.
        ZoomAbout({1, true}, middle);
        break;
    }
}

ZoomRect ImageFormBase::ShownImageRect() const
{
    const ZoomRect view{0, 0, PaintBox->width(), PaintBox->height()};
    ZoomRect shown = NormalSource(view, View->horizontalScrollBar()->value(), View->verticalScrollBar()->value(),
                                  FloatScale(ZoomFactor));
    // A view 300 wide over an image of 100 columns at 1:1 gives a right edge of 301, which is cut
    // to 100. An empty document gives an empty rectangle.
    shown.Left = std::clamp<int64_t>(shown.Left, 0, doc_.ColumnCount);
    shown.Right = std::clamp<int64_t>(shown.Right, 0, doc_.ColumnCount);
    shown.Top = std::clamp<int64_t>(shown.Top, 0, doc_.LineCount);
    shown.Bottom = std::clamp<int64_t>(shown.Bottom, 0, doc_.LineCount);
    return shown;
}

// Uses the viewport's size without scroll bars, the same measure ApplyScrollRanges uses to decide
// that none are needed. When the image fits, both scroll positions end at 0, so the anchor point
// has no effect on them.
void ImageFormBase::FitToWindow()
{
    const QSize room = View->maximumViewportSize();
    ZoomAbout({FitZoomFactor(doc_.ColumnCount, doc_.LineCount, room.width(), room.height()), true}, QPoint(0, 0));
}

void ImageFormBase::ZoomAbout(const ZoomStepResult& step, QPoint at)
{
    const int32_t before = ZoomFactor;
    ZoomFactor = step.Factor;
    if (!step.Redraw)
        return;
    // As with a zoom click, a window without a bitmap only changes its caption.
    if (DisplayBitmap) {
        QScrollBar* horz = View->horizontalScrollBar();
        QScrollBar* vert = View->verticalScrollBar();
        // Read before SetScrollRanges, which may already move the scroll bars to fit a smaller
        // range.
        const int64_t x = int64_t{horz->value()} + at.x();
        const int64_t y = int64_t{vert->value()} + at.y();
        centering_ = true;
        SetScrollRanges();
        // Uses the new range and the viewport's width after any scroll bar has come or gone. With
        // the scroll at 100 and the pointer at 50, going from 1:1 to 2:1 turns view point 150 into
        // 300 and the scroll into 250, so column 150 stays under the pointer.
        horz->setValue(ClampToInt(AnchoredScroll(x, at.x(), before, ZoomFactor, horzRange_, PaintBox->width())));
        vert->setValue(ClampToInt(AnchoredScroll(y, at.y(), before, ZoomFactor, vertRange_, PaintBox->height())));
        centering_ = false;
        PaintBox->update();
    }
    setWindowTitle(Text(ZoomCaption(ZoomTitle(), ZoomFactor)));
}

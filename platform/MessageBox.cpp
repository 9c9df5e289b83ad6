#include "platform/MessageBox.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>
#include <QTextBoundaryFinder>

#include "platform/Paths.h"

namespace {

// The room the window manager's title bar takes besides the caption: the
// window's icon and three buttons, each about as wide as the bar is high, and
// the margins. The box sizes itself to its text alone, and a caption wider than
// that text was cut to its first letter.
int CaptionRoom(const QWidget& box, const QString& caption)
{
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    const int bar = std::max(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box), metrics.height());
    return metrics.horizontalAdvance(caption) + 5 * bar;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text, const QString& caption, const QString& details)
{
    // The platform shows the application's name in place of an empty title; a
    // blank is shown as it is.
    const QString title = caption.isEmpty() ? QStringLiteral(" ") : caption;
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    if (!details.isEmpty())
        box.setInformativeText(details);
    // After the informative text, which builds the layout anew.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionRoom(box, title), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

int MessagePathWidth()
{
    // The box takes the width of the longest line it cannot break; a frame and
    // the margins of its text are left to it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - 160 : 0;
    return std::max(kMessagePathWidth, room);
}

QString MessagePath(const QString& path)
{
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    QString shown = metrics.elidedText(path, Qt::ElideMiddle, MessagePathWidth());
    // A blank of the path is a break opportunity that no joiner takes away.
    shown.replace(u' ', QChar(0x00A0));
    // A joiner between graphemes forbids a line break there and keeps letters
    // with their accents.
    QString joined;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (start > 0)
            joined += QChar(0x2060);
        joined += shown.mid(start, end - start);
        start = end;
    }
    return joined;
}

QString MessagePath(const std::string& path) { return MessagePath(PathText(path)); }

#include "about/AboutForm.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/FormLayout.h"

namespace {

// What a window's frame and caption take from its outer size.
const QSize kFrame(8, 27);

const QString kPicture = QStringLiteral(":/pictures/info.bmp");

}  // namespace

AboutForm::AboutForm(QWidget* parent, const char* name, const QString& caption, QSize outer, QPoint okPlace)
    : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    setFixedSize(outer - kFrame);
    setFont(FormFont());
    BitBtn1 = NewControl<QPushButton>(this, "BitBtn1", "OK", okPlace.x(), okPlace.y(), 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &AboutForm::BitBtn1Click);
}

void AboutForm::BitBtn1Click() { accept(); }

InfoForm::InfoForm(QWidget* parent, const InfoLayout& layout, const QStringList& lines)
    : AboutForm(parent, layout.name, QStringLiteral(" Info"), layout.outer, layout.okPlace)
{
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    PlaceControl(Image1, 8, 8, 394, 307);
    if (QFile::exists(kPicture))
        Image1->setPixmap(QPixmap(kPicture));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    setTabOrder(Memo1, BitBtn1);

    // Each line shows whole on a line of its own: the text box, and the window
    // with it, grow where the font's lines need more room than the layout gives.
    // It has no scroll bars: a hidden box counts every line as needing one, and
    // the bar, once shown, narrows the box until lines wrap.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QFontMetrics metrics(Memo1->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int inset = 2 * (Memo1->frameWidth() + static_cast<int>(std::ceil(Memo1->document()->documentMargin())));
    QRect memo = layout.memo;
    memo.setWidth(std::max(memo.width(), widest + inset + Memo1->cursorWidth()));
    // A line shows only with a pixel to spare beneath it.
    memo.setHeight(std::max(memo.height(), metrics.lineSpacing() * static_cast<int>(lines.size()) + inset + 1));
    Memo1->setGeometry(memo);
    Memo1->setPlainText(lines.join(u'\n'));
    Memo1->moveCursor(QTextCursor::Start);
    const QSize client = layout.outer - kFrame;
    setFixedSize(std::max(client.width(), memo.right() + client.width() - layout.memo.right()), client.height());
}

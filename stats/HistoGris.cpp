/*
 * Builds a fixed-size modal window once and refreshes its data whenever the program shows it.
 * ShowHistogram stores the image choice and runs the dialog; the show event then takes the counts
 * and turns them into strokes, which the paint box hands back to the form to draw. Painting and
 * saving both read these stored results, so neither counts again. The paint box must exist before
 * anything is counted, because its height scales the plot.
 */
#include "stats/HistoGris.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "platform/FormLayout.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Screen.h"
#include "stats/HistogramFile.h"

namespace {

constexpr int kOuterWidth = 301;
constexpr int kOuterHeight = 380;
constexpr QPoint kPlace{843, 207};

}  // namespace

HistogramPaintBox::HistogramPaintBox(THistoGrisForm& form, QWidget* parent) : QWidget(parent), form_(form) {}

void HistogramPaintBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    form_.DrawHistogram(painter, event->rect());
}

THistoGrisForm::THistoGrisForm(Document& doc, QWidget* parent) : QDialog(parent), doc_(doc)
{
    setObjectName(QStringLiteral("HistoGrisForm"));
    setWindowTitle(QStringLiteral(" HISTOGRAM"));
    setFixedSize(kOuterWidth - 8, kOuterHeight - 27);  // client area of the 301 x 380 window
    // Its place, moved in as far as needed on a smaller screen.
    QPoint place = kPlace;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // right() is the last column inside the area, hence the + 1. On a screen 1024 wide
        // starting at 0 the limit is 1024 - 301 = 723, so 843 becomes 723. The outer max lets the
        // left edge win when the screen is narrower than the window.
        place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - kOuterWidth)));
        place.setY(std::max(area.top(), std::min(place.y(), area.bottom() + 1 - kOuterHeight)));
    }
    move(place);

    PaintBox = new HistogramPaintBox(*this, this);
    PaintBox->setObjectName(QStringLiteral("PaintBox"));
    // 256 columns give one to each gray value. Height 249 puts the baseline at row 244, and the
    // ticks fill rows 245 to 248, the last ones.
    PaintBox->setGeometry(16, 16, 256, 249);

    for (int k = 0; k < 13; ++k) {
        QLabel* label = new QLabel(QString::number(20 * k), this);
        label->setObjectName(QStringLiteral("Label%1").arg(k + 1));
        Labels[static_cast<size_t>(k)] = label;
    }
    PlaceLabels();

    BitBtnOK = NewControl<QPushButton>(this, "BitBtnOK", "OK", 16, 296, 75, 25);
    BitBtnOK->setDefault(true);
    BitBtnSave = NewControl<QPushButton>(this, "BitBtnSave", "Save", 200, 296, 75, 25);

    SaveDialog1.Title = "Save Histogram";
    SaveDialog1.Filter = "File .xls|*.xls|File .ts|*.ts";

    connect(BitBtnOK, &QPushButton::clicked, this, &THistoGrisForm::BitBtnOKClick);
    connect(BitBtnSave, &QPushButton::clicked, this, &THistoGrisForm::BitBtnSaveClick);
}

void THistoGrisForm::PlaceLabels()
{
    static constexpr int kLefts[13] = {14, 30, 50, 70, 90, 108, 128, 148, 168, 188, 208, 228, 248};
    // 8 points, "0" and "80" 9, where digits are 6 pixels wide; a wider font is
    // made smaller, all labels alike, until every number ends 2 pixels before
    // the next begins.
    for (qreal smaller = 0;; smaller += 0.5) {
        bool fits = true;
        for (size_t k = 0; k < Labels.size(); ++k) {
            QFont font = Labels[k]->font();
            // Set from the full size on each pass, so the reductions do not add up.
            font.setPointSizeF((k == 0 || k == 4 ? 9 : 8) - smaller);
            Labels[k]->setFont(font);
            if (k + 1 < Labels.size())
                fits = fits && QFontMetrics(font).horizontalAdvance(Labels[k]->text()) <= kLefts[k + 1] - kLefts[k] - 2;
        }
        // Gives up at 3 points smaller, the seventh pass, even if the numbers still do not fit.
        if (fits || smaller >= 3)
            break;
    }
    for (size_t k = 0; k < Labels.size(); ++k)
        PlaceLabel(Labels[k], kLefts[k], 270);
}

void THistoGrisForm::ShowHistogram(int32_t imageChoice)
{
    // Must be set before exec(), whose show event counts the image chosen here.
    ImageChoice = imageChoice;
    exec();
}

void THistoGrisForm::CountHistogram()
{
    HistogramCounts = HistogramOf(doc_, ImageChoice);
    Plot = PlotHistogram(HistogramCounts, PaintBox->height());
}

void THistoGrisForm::showEvent(QShowEvent* event)
{
    // Shown by the program, not restored by the window system: count again.
    if (!event->spontaneous())
        CountHistogram();
    QDialog::showEvent(event);
}

void THistoGrisForm::DrawHistogram(QPainter& painter, const QRect& clip) const
{
    painter.fillRect(clip, PaintBox->palette().color(QPalette::Button));
    for (const Stroke& stroke : Plot.Strokes) {
        // A gray value that does not occur has a line starting and ending on the baseline, so its
        // rectangle is empty and is skipped.
        const PixelRect r = PaintedPixels(stroke);
        if (r.Width > 0 && r.Height > 0)
            painter.fillRect(r.Left, r.Top, r.Width, r.Height, Qt::black);
    }
}

void THistoGrisForm::BitBtnOKClick() { accept(); }

void THistoGrisForm::BitBtnSaveClick()
{
    SaveDialog1.InitialDir = doc_.SaveFolder();
    if (!SaveDialog1.Execute(this))
        return;
    // The name is kept as chosen, without the added extension, and stays in the document even when
    // writing fails.
    doc_.HistogramFileName = SaveDialog1.FileName;
    std::string why;
    const bool written = WriteHistogramFile(HistogramFilePath(doc_.HistogramFileName), HistogramCounts, &why);
    Screen::SetCursor(Screen::crArrow);
    if (!written)
        ShowMessage(this,
                    QStringLiteral("The histogram was not saved: %1.\n\nChoose a folder you may write to, on a disk "
                                   "with free space, and press Save again.")
                        .arg(PathText(why)),
                    QStringLiteral("CAUTION"));
}

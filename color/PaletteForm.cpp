/*
 * Builds the palette dialog and keeps the selection text, the ColorTable and the drawn bands in
 * step. A change of the text, or a showing of the dialog, loads the table by PaletteIndex and then
 * runs PaintColorTable, which fits the paint box and the dialog to the drawing. The check box
 * repeats only that second step. Painting follows when Qt calls the paint box, which lends its
 * painter to PaintBands. Sizing and painting each compute the drawing from the same table and
 * check box, so neither depends on a stored copy.
 */
#include "color/PaletteForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "color/ColorTableDrawing.h"
#include "color/Palettes.h"
#include "platform/FormLayout.h"

namespace {

constexpr int kClientWidth = 331;
constexpr int kPaintBoxWidth = 113;

// The bytes run blue, green, red, so index 2 is the red that QColor wants first: {133, 250, 191}
// becomes QColor(191, 250, 133).
QColor ToColor(const BgrTriple& bgr) { return QColor(bgr[2], bgr[1], bgr[0]); }

}  // namespace

ColorTablePaintBox::ColorTablePaintBox(TPalette& form, QWidget* parent) : QWidget(parent), form_(form) {}

void ColorTablePaintBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    form_.PaintBands(painter);
}

TPalette::TPalette(const DensityParameters& parameters, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      parameters_(parameters)
{
    setObjectName(QStringLiteral("Palette"));
    setWindowTitle(QStringLiteral(" Palette"));
    // The whole dialog on the button face, as the bands' surroundings are.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    Label1 = NewControl<QLabel>(this, "Label1", "Color Table", 200, 8, 63, 15);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(12);
    Label1->setFont(arial);
    PlaceControl(Label1, 200, 8, 63, 15);  // again, for the text in its own font
    PaintBox = new ColorTablePaintBox(*this, this);
    PaintBox->setObjectName(QStringLiteral("PaintBox"));
    PaintBox->setGeometry(208, 24, kPaintBoxWidth, 265);

    OkBitBtn = NewControl<QPushButton>(this, "OkBitBtn", "OK", 8, 264, 73, 25);
    OkBitBtn->setDefault(true);
    BitBtn1 = NewControl<QPushButton>(this, "BitBtn1", "Delete", 120, 264, 75, 25);
    // Dialog buttons are auto-default and would take Return from OK on gaining focus.
    BitBtn1->setAutoDefault(false);

    GroupBox2 = NewControl<QGroupBox>(this, "GroupBox2", "Color Tables", 8, 16, 185, 113);
    PaletteComboBox = new QComboBox(GroupBox2);
    PaletteComboBox->setObjectName(QStringLiteral("PaletteComboBox"));
    PaletteComboBox->setGeometry(24, 24, 145, 21);
    PaletteComboBox->setEditable(true);
    // Otherwise Return would add the typed text as a sixth entry, whose index 5 has no palette.
    PaletteComboBox->setInsertPolicy(QComboBox::NoInsert);
    PaletteComboBox->setCompleter(nullptr);  // the text stays as typed
    for (const char* name : kPaletteNames)
        PaletteComboBox->addItem(QString::fromLatin1(name));
    // Adding the first entry selects it. Undoing that also empties the edit text, so the prompt
    // must be set afterwards.
    PaletteComboBox->setCurrentIndex(-1);
    PaletteComboBox->setEditText(QStringLiteral(" Palette Selection"));
    ThinCheckBox = NewControl<QCheckBox>(GroupBox2, "ThinCheckBox", "Smoothing", 24, 72, 73, 17);
    ThinCheckBox->hide();

    GroupBox3 = NewControl<QGroupBox>(this, "GroupBox3", "Dynamic Scale", 8, 136, 185, 73);
    Label2 = NewControl<QLabel>(GroupBox3, "Label2", "Min", 8, 40, 17, 13);
    Label3 = NewControl<QLabel>(GroupBox3, "Label3", "Max", 96, 40, 20, 13);
    MinTabEdit = NewControl<QLineEdit>(GroupBox3, "MinTabEdit", "", 32, 32, 57, 21);
    MaxTabEdit = NewControl<QLineEdit>(GroupBox3, "MaxTabEdit", "", 120, 32, 57, 21);

    setTabOrder(PaletteComboBox, ThinCheckBox);
    setTabOrder(ThinCheckBox, MinTabEdit);
    setTabOrder(MinTabEdit, MaxTabEdit);
    setTabOrder(MaxTabEdit, OkBitBtn);
    setTabOrder(OkBitBtn, BitBtn1);

    // A choice from the list, and every edit of the text by the user.
    connect(PaletteComboBox, &QComboBox::activated, this, &TPalette::PaletteComboBoxChange);
    // textEdited stays silent when code sets the text, so a choice from the list does not run the
    // slot a second time.
    connect(PaletteComboBox->lineEdit(), &QLineEdit::textEdited, this, &TPalette::PaletteComboBoxChange);
    connect(ThinCheckBox, &QCheckBox::toggled, this, &TPalette::ThinCheckBoxClick);
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    // The prompt matches no entry, so the index is -1 and no cells are loaded; the second call
    // still gives the dialog its first size.
    LoadPalette(PaletteIndex());
    PaintColorTable();
}

int TPalette::PaletteIndex() const
{
    // Searches by text because the current index can stay on the last choice during typing.
    // "Colored Palette 3" gives 2; a half-typed or lower-case name gives -1.
    return PaletteComboBox->findText(PaletteComboBox->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TPalette::LoadPalette(int index)
{
    // The :: is needed because the member of the same name hides the free function. At index -1
    // the table keeps its earlier classes while the boxes return to 0 and 100.
    const ScaleTexts texts = ::LoadPalette(ColorTable, index, PaletteScaleOf(parameters_));
    MinTabEdit->setText(QString::fromStdString(texts.Min));
    MaxTabEdit->setText(QString::fromStdString(texts.Max));
}

void TPalette::PaintColorTable()
{
    const ColorTableDrawing drawing = ::DrawColorTable(ColorTable, ThinCheckBox->isChecked());
    // Resized first, since the dialog's height below is computed from the box's new height.
    PaintBox->resize(kPaintBoxWidth, drawing.PaintBoxHeight);
    const int outer = PaletteDialogHeight(OkBitBtn->y() + OkBitBtn->height(), PaintBox->height());
    // setFixedSize takes the client area, so the frame comes off: an outer height of 322 gives
    // 300.
    setFixedSize(kClientWidth, outer - kFrameHeight);
    // Needed even when the size is unchanged, as new colours alone cause no repaint.
    PaintBox->update();
}

void TPalette::PaintBands(QPainter& painter) const
{
    const ColorTableDrawing drawing = ::DrawColorTable(ColorTable, ThinCheckBox->isChecked());
    const QColor face = palette().color(QPalette::Button);
    for (const DrawnRect& r : drawing.Rects)
        painter.fillRect(r.Left, r.Top, r.Width, r.Height, r.Color ? ToColor(*r.Color) : face);
    painter.setFont(PaintBox->font());
    painter.setPen(PaintBox->palette().color(QPalette::WindowText));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(face);
    // drawText places the baseline, whereas Y is used as the top of the text: Y 10 with an ascent
    // of 9 draws at 19.
    const int ascent = painter.fontMetrics().ascent();
    for (const DrawnText& t : drawing.Texts)
        painter.drawText(t.X, t.Y + ascent, QString::fromStdString(t.Text));
}

void TPalette::PaletteComboBoxChange()
{
    LoadPalette(PaletteIndex());
    ThinCheckBox->show();
    PaintColorTable();
}

void TPalette::ThinCheckBoxClick() { PaintColorTable(); }

void TPalette::showEvent(QShowEvent* event)
{
    // The scale behind parameters_ may have changed since the last showing, so the bounds are
    // loaded again. The resulting size must be settled before the centring reads width and height.
    LoadPalette(PaletteIndex());
    PaintColorTable();
    // At the centre of the desktop the first time; where the user left it after.
    if (!testAttribute(Qt::WA_Moved))
        if (const QScreen* desktop = screen())
            move(desktop->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}

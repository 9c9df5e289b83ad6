#include "density/DensParam.h"

#include <iterator>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/Atol.h"
#include "platform/FormLayout.h"

namespace {

// Runs on every change of an edit, so half-typed and empty texts pass through here too; the last
// change before the dialog closes is the one that counts.
int32_t ReadNumber(const QString& text) { return Atol(text.toStdString()); }

}  // namespace

TDensParamForm::TDensParamForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DensParamForm"));
    setWindowTitle(QStringLiteral(" Parameters"));
    setFixedSize(399, 267);  // client area of the 407 x 278 window, and a row for the preview
    setFont(FormFont());

    GroupBox2 = NewControl<QGroupBox>(this, "GroupBox2", " Thresholding ", 8, 8, 185, 89);
    Label1 = NewControl<QLabel>(GroupBox2, "Label1", "Min. ?", 56, 32, 29, 13);
    Label2 = NewControl<QLabel>(GroupBox2, "Label2", "Max. ?", 56, 56, 32, 13);
    MinEdit = NewControl<QLineEdit>(GroupBox2, "MinEdit", "", 104, 24, 57, 21);
    MaxEdit = NewControl<QLineEdit>(GroupBox2, "MaxEdit", "", 104, 50, 57, 21);

    GroupBox1 = NewControl<QGroupBox>(this, "GroupBox1", " Type of Treatment ", 8, 104, 185, 89);
    RadioButton1 = NewControl<FormRadioButton>(GroupBox1, "RadioButton1", "Centered", 24, 24, 113, 17);
    RadioButton2 = NewControl<FormRadioButton>(GroupBox1, "RadioButton2", "All configurations", 24, 56, 113, 17);

    GroupBox3 = NewControl<QGroupBox>(this, "GroupBox3", " Moving Window Shape ", 200, 8, 185, 73);
    RadioButton3 = NewControl<FormRadioButton>(GroupBox3, "RadioButton3", "Square", 24, 24, 113, 17);
    RadioButton4 = NewControl<FormRadioButton>(GroupBox3, "RadioButton4", "Circle", 24, 48, 113, 17);

    GroupBox4 = NewControl<QGroupBox>(this, "GroupBox4", " Square Parameter ", 200, 88, 185, 57);
    Label3 = NewControl<QLabel>(GroupBox4, "Label3", " Moving Window Range", 8, 28, 115, 13);
    RangeEdit = NewControl<QLineEdit>(GroupBox4, "RangeEdit", "", 136, 24, 41, 21);

    GroupBox5 = NewControl<QGroupBox>(this, "GroupBox5", " Circle Parameter ", 200, 88, 185, 57);
    Label4 = NewControl<QLabel>(GroupBox5, "Label4", " Radius ?", 32, 28, 45, 13);
    RadiusEdit = NewControl<QLineEdit>(GroupBox5, "RadiusEdit", "", 136, 24, 41, 21);

    GroupBox6 = NewControl<QGroupBox>(this, "GroupBox6", " Resulting Dynamic Scale ", 200, 152, 185, 81);
    RadioButton5 = NewControl<FormRadioButton>(GroupBox6, "RadioButton5", "0 - 100", 16, 24, 113, 17);
    RadioButton6 = NewControl<FormRadioButton>(GroupBox6, "RadioButton6", "0 - 255", 16, 56, 113, 17);

    BitBtn1 = NewControl<QPushButton>(this, "BitBtn1", "OK", 108, 208, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    BitBtn2 = NewControl<QPushButton>(this, "BitBtn2", "Cancel", 8, 208, 75, 25);
    BitBtn2->setAutoDefault(false);
    PreviewCheckBox = NewControl<QCheckBox>(this, "PreviewCheckBox", "Preview", 8, 242, 113, 17);
    connect(PreviewCheckBox, &QCheckBox::toggled, this, &TDensParamForm::ParametersChanged);

    // The handlers set both buttons of a pair themselves, and nothing is chosen
    // at first, which automatic exclusivity would not allow.
    for (QRadioButton* b : {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5, RadioButton6})
        b->setAutoExclusive(false);
    ShowGroup(GroupBox4, false);
    ShowGroup(GroupBox5, false);

    QWidget* const tabOrder[] = {RadioButton1, RadioButton2, MinEdit,        MaxEdit, RadioButton3,
                                 RadioButton4, RangeEdit,    RadiusEdit,     BitBtn1, BitBtn2,
                                 RadioButton5, RadioButton6, PreviewCheckBox};
    for (size_t k = 1; k < std::size(tabOrder); ++k)
        setTabOrder(tabOrder[k - 1], tabOrder[k]);

    connect(MinEdit, &QLineEdit::textChanged, this, &TDensParamForm::MinEditChange);
    connect(MaxEdit, &QLineEdit::textChanged, this, &TDensParamForm::MaxEditChange);
    connect(RangeEdit, &QLineEdit::textChanged, this, &TDensParamForm::RangeEditChange);
    connect(RadiusEdit, &QLineEdit::textChanged, this, &TDensParamForm::RadiusEditChange);
    connect(RadioButton1, &QRadioButton::clicked, this, &TDensParamForm::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TDensParamForm::RadioButton2Click);
    connect(RadioButton3, &QRadioButton::clicked, this, &TDensParamForm::RadioButton3Click);
    connect(RadioButton4, &QRadioButton::clicked, this, &TDensParamForm::RadioButton4Click);
    connect(RadioButton5, &QRadioButton::clicked, this, &TDensParamForm::RadioButton5Click);
    connect(RadioButton6, &QRadioButton::clicked, this, &TDensParamForm::RadioButton6Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TDensParamForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TDensParamForm::BitBtn2Click);
}

void TDensParamForm::MinEditChange(const QString& text)
{
    MinThreshold = ReadNumber(text);
    emit ParametersChanged();
}
void TDensParamForm::MaxEditChange(const QString& text)
{
    MaxThreshold = ReadNumber(text);
    emit ParametersChanged();
}
void TDensParamForm::RangeEditChange(const QString& text)
{
    WindowRange = ReadNumber(text);
    emit ParametersChanged();
}
void TDensParamForm::RadiusEditChange(const QString& text)
{
    WindowRadius = ReadNumber(text);
    emit ParametersChanged();
}

// Checks `on` even though the click came from it: a non-exclusive radio button toggles, so a
// second click on the chosen one would otherwise leave the pair with nothing checked.
void TDensParamForm::SetPair(QRadioButton* on, QRadioButton* off)
{
    on->setChecked(true);
    off->setChecked(false);
}

// Hiding a box leaves its edit text and the matching field alone, so a range typed for the square
// is still there after a visit to the circle.
void TDensParamForm::ShowGroup(QGroupBox* group, bool shown)
{
    group->setVisible(shown);
    group->setEnabled(shown);
}

void TDensParamForm::RadioButton1Click()
{
    SetPair(RadioButton1, RadioButton2);
    TreatmentType = 1;
    emit ParametersChanged();
}

void TDensParamForm::RadioButton2Click()
{
    SetPair(RadioButton2, RadioButton1);
    TreatmentType = 2;
    emit ParametersChanged();
}

void TDensParamForm::RadioButton3Click()
{
    SetPair(RadioButton3, RadioButton4);
    WindowShape = 1;
    ShowGroup(GroupBox5, false);
    ShowGroup(GroupBox4, true);
    emit ParametersChanged();
}

void TDensParamForm::RadioButton4Click()
{
    SetPair(RadioButton4, RadioButton3);
    WindowShape = 2;
    ShowGroup(GroupBox4, false);
    ShowGroup(GroupBox5, true);
    emit ParametersChanged();
}

void TDensParamForm::RadioButton5Click()
{
    SetPair(RadioButton5, RadioButton6);
    DynamicScale = 1;
    emit ParametersChanged();
}

void TDensParamForm::RadioButton6Click()
{
    SetPair(RadioButton6, RadioButton5);
    DynamicScale = 2;
    emit ParametersChanged();
}

void TDensParamForm::BitBtn1Click() { accept(); }

// The base reject() is named explicitly because a plain reject() would reach the override below,
// which calls this method again without end.
void TDensParamForm::BitBtn2Click()
{
    Cancelled = true;
    QDialog::reject();
}

// QDialog calls reject() for Escape, so this override makes the key raise Cancelled just as the
// button does.
void TDensParamForm::reject() { BitBtn2Click(); }

void TDensParamForm::showEvent(QShowEvent* event)
{
    // The form is reused, so a Cancelled left from an earlier showing would otherwise mark this
    // one as cancelled too.
    Cancelled = false;
    QDialog::showEvent(event);
}

void TDensParamForm::closeEvent(QCloseEvent* event)
{
    // The close box ends the dialog like OK: the treatment runs with its values.
    accept();
    // The base closeEvent() is not called, since it would go through reject() and set Cancelled.
    event->accept();
}

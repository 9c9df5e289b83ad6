/*
 * Asks which of two images a command should use. A click on a radio button stores its number in
 * ImageChoice at once, and OK merely closes the dialog, so pressing it before any choice leaves 0.
 */
#include "stats/TypeImage.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "platform/FormLayout.h"

TTypeImageForm::TTypeImageForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TypeImageForm"));
    setWindowTitle(QStringLiteral(" Selected Image"));
    setFixedSize(234, 178);  // client area of the 242 x 205 window

    GroupBox1 = NewControl<QGroupBox>(this, "GroupBox1", " Image Type ", 8, 8, 209, 113);
    // Exclusive within the group box, and neither is checked at first.
    RadioButton1 = new QRadioButton(QStringLiteral("Original Image"), GroupBox1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setGeometry(24, 32, 113, 17);
    RadioButton2 = new QRadioButton(QStringLiteral("Density Image"), GroupBox1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setGeometry(24, 72, 113, 17);

    BitBtn1 = NewControl<QPushButton>(this, "BitBtn1", "OK", 140, 128, 75, 25);
    BitBtn1->setDefault(true);

    // Unlike toggled, clicked is not emitted by setChecked: checking a button from code would
    // leave ImageChoice as it was.
    connect(RadioButton1, &QRadioButton::clicked, this, &TTypeImageForm::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TTypeImageForm::RadioButton2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TTypeImageForm::RadioButton1Click() { ImageChoice = 1; }
void TTypeImageForm::RadioButton2Click() { ImageChoice = 2; }

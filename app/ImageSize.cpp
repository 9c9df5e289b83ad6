/*
 * Lays out the dialog and turns typed text into counts while it is open. Each edit box's
 * textChanged signal runs a slot that parses the whole text and overwrites one count. OK only
 * closes the dialog, so the caller reads the counts after exec() and judges them itself.
 */
#include "app/ImageSize.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Atol.h"
#include "platform/FormLayout.h"

TImageSizeForm::TImageSizeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ImageSizeForm");
    setWindowTitle(" Image Size");
    resize(214, 213);
    setFont(FormFont());

    Label1 = new QLabel("NOTA: Absence of a  descriptive File", this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);

    GroupBox1 = new QGroupBox("SIZE", this);
    GroupBox1->setObjectName("GroupBox1");
    Label2 = new QLabel("lines", GroupBox1);
    Label2->setObjectName("Label2");
    Label3 = new QLabel("columns", GroupBox1);
    Label3->setObjectName("Label3");
    NumLineEdit = new QLineEdit(GroupBox1);
    NumLineEdit->setObjectName("NumLineEdit");
    NumLineEdit->setFixedWidth(57);
    NumColEdit = new QLineEdit(GroupBox1);
    NumColEdit->setObjectName("NumColEdit");
    NumColEdit->setFixedWidth(57);
    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(NumLineEdit, 0, 0);
    grid->addWidget(Label2, 0, 1);
    grid->addWidget(NumColEdit, 1, 0);
    grid->addWidget(Label3, 1, 1);

    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(GroupBox1);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

    // The boxes are not filled from the counts: with LineCount preset to 512 and no typing, OK
    // leaves 512.
    connect(NumLineEdit, &QLineEdit::textChanged, this, &TImageSizeForm::NumLineEditChange);
    connect(NumColEdit, &QLineEdit::textChanged, this, &TImageSizeForm::NumColEditChange);
    // Nothing is copied here, since the slots have already stored the counts; closing the dialog
    // another way keeps them too.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// Typing 512 key by key parses "5", "51" and "512" in turn, and the last result stands.
void TImageSizeForm::NumLineEditChange() { LineCount = Atol(NumLineEdit->text().toStdString()); }

void TImageSizeForm::NumColEditChange() { ColumnCount = Atol(NumColEdit->text().toStdString()); }

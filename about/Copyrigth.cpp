/*
 * Builds a group box with three labels in the constructor and nothing afterwards; the window, its
 * font and the OK button come from AboutForm.
 */
#include "about/Copyrigth.h"

#include <QGroupBox>
#include <QLabel>

#include "platform/FormLayout.h"

TCopyrigthForm::TCopyrigthForm(QWidget* parent)
    : AboutForm(parent, "CopyrigthForm", QStringLiteral(" Copyright"), QSize(296, 188), QPoint(196, 120))
{
    GroupBox1 = NewControl<QGroupBox>(this, "GroupBox1", "", 8, 8, 265, 105);

    Label1 = new QLabel(QStringLiteral("DM"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Copied from the form's font, which the AboutForm constructor has already set, so only the
    // size and weight differ.
    QFont large = font();
    large.setPixelSize(24);
    large.setBold(true);
    Label1->setFont(large);
    PlaceControl(Label1, 24, 16, 75, 29);

    Label2 = new QLabel(QStringLiteral("Densimap project"), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    PlaceLabel(Label2, 24, 56);
    Label3 = new QLabel(QStringLiteral("Copyright 2026 the Densimap developers"), GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    PlaceLabel(Label3, 24, 80);
}

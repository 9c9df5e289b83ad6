/*
 * Builds the box's whole content once, in the constructor: a group box holding five lines of text,
 * while AboutForm supplies the window and the OK button.
 */
#include "about/Author.h"

#include <QGroupBox>
#include <QLabel>

#include "platform/FormLayout.h"

#ifndef DENSIMAP_VERSION
// Label4 needs a string literal here, so a build that defines no version still compiles.
#define DENSIMAP_VERSION "unknown"
#endif

TAuthorForm::TAuthorForm(QWidget* parent)
    : AboutForm(parent, "AuthorForm", QStringLiteral(" Author"), QSize(304, 209), QPoint(204, 136))
{
    GroupBox = NewControl<QGroupBox>(this, "GroupBox", "", 8, 8, 273, 121);
    // Each row refers to the member pointer itself, so the loop's assignment sets Label1 to Label5
    // although the rows are const.
    const struct {
        QLabel*& label;
        const char* name;
        QString text;
        int y;
    } labels[] = {
        {Label1, "Label1", QStringLiteral("The Densimap developers"), 16},
        {Label2, "Label2", QStringLiteral("Densimap project [DM]"), 32},
        {Label3, "Label3", QStringLiteral("Density maps of gray-tone raster images"), 48},
        {Label4, "Label4", QStringLiteral("Densimap version %1").arg(QStringLiteral(DENSIMAP_VERSION)), 80},
        {Label5, "Label5", QStringLiteral("Running on Qt %1").arg(QString::fromLatin1(qVersion())), 96},
    };
    for (const auto& l : labels) {
        l.label = new QLabel(l.text, GroupBox);
        l.label->setObjectName(QString::fromLatin1(l.name));
        PlaceLabel(l.label, 16, l.y);
    }
}

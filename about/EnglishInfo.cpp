#include "about/EnglishInfo.h"

// Some lines end with a blank, as written.
TEnglishInfoForm::TEnglishInfoForm(QWidget* parent)
    : InfoForm(parent, {"EnglishInfoForm", QSize(656, 360), QRect(416, 8, 217, 185), QPoint(554, 288)},
               {
                   QStringLiteral("This program calculates the density of"),
                   QStringLiteral("a given item according to the number "),
                   QStringLiteral("of pixels belonging to this item and"),
                   QStringLiteral("located in a moving shape."),
                   QStringLiteral("It is possible to use a square or a"),
                   QStringLiteral("circle and to do a calculation according"),
                   QStringLiteral("to the configuration."),
                   QStringLiteral("The resulting dynamic scale takes"),
                   QStringLiteral("into account all the gray tones of"),
                   QStringLiteral("an 8 bits image or corresponds to"),
                   QStringLiteral("a percentage."),
                   QStringLiteral("Finally one can obtained a colored"),
                   QStringLiteral("image using the Palette command."),
               })
{
}

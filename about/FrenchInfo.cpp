#include "about/FrenchInfo.h"

// Some lines end with a blank, as written.
TFrenchInfoForm::TFrenchInfoForm(QWidget* parent)
    : InfoForm(parent, {"FrenchInfoForm", QSize(659, 362), QRect(424, 8, 209, 185), QPoint(556, 288)},
               {
                   QStringLiteral("Ce programme calcule la densite"),
                   QStringLiteral("d'un theme en fonction du nombre de "),
                   QStringLiteral("pixels de ce theme qui sont compris dans "),
                   QStringLiteral("une forme glissante."),
                   QStringLiteral("Celle-ci peut etre carree ou circulaire."),
                   QStringLiteral("Le calcul depend de la configuration"),
                   QStringLiteral("observee dans la fenetre glissante"),
                   QStringLiteral("(centree ou totale)."),
                   QStringLiteral("L'echelle dynamique peut etre egale"),
                   QStringLiteral("a 100 ou bien a 255."),
                   QStringLiteral("Enfin il est possible de colorer l'image"),
                   QStringLiteral("resultante a l'aide de la commande"),
                   QStringLiteral("Palette."),
               })
{
}

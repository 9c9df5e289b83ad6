#include "about/SpanishInfo.h"

// Some lines end with a blank, as written; the last line is empty.
TSpanishInfoForm::TSpanishInfoForm(QWidget* parent)
    : InfoForm(parent, {"SpanishInfoForm", QSize(658, 363), QRect(416, 8, 217, 193), QPoint(556, 292)},
               {
                   QStringLiteral("Este programa calcula la densidad"),
                   QStringLiteral("de un tema en función del número de "),
                   QStringLiteral("pixeles de este tema que se incluyen en "),
                   QStringLiteral("una ventana movil."),
                   QStringLiteral("Ésta ventana puede ser cuadrada o"),
                   QStringLiteral("circular."),
                   QStringLiteral("El cálculo depende de la configuración"),
                   QStringLiteral("observada en la ventana movil"),
                   QStringLiteral("(centrada o total)."),
                   QStringLiteral("La escala dinámica puede ser igual"),
                   QStringLiteral("a 100 o tiene 255."),
                   QStringLiteral("Por fin es posible generar una imagen"),
                   QStringLiteral("de color con la ayuda del comando"),
                   QStringLiteral("Paleta."),
                   QString(),
               })
{
}

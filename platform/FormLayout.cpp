#include "platform/FormLayout.h"

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

QFont FormFont()
{
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void PlaceControl(QWidget* control, int x, int y, int width, int height)
{
    if (qobject_cast<QLabel*>(control) || qobject_cast<QRadioButton*>(control) || qobject_cast<QCheckBox*>(control)) {
        const QSize need = control->sizeHint();
        width = std::max(width, need.width());
        height = std::max(height, need.height());
    }
    control->setGeometry(x, y, width, height);
}

void PlaceLabel(QWidget* label, int x, int y)
{
    label->move(x, y);
    label->adjustSize();
}

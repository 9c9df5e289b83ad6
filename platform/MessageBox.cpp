#include "platform/MessageBox.h"

#include <QMessageBox>

void ShowMessage(QWidget* parent, const QString& text, const QString& caption, const QString& details)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    if (!details.isEmpty())
        box.setInformativeText(details);
    box.exec();
}

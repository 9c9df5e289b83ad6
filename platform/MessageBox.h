#pragma once
// A modal message box with one OK button and a caption.

#include <QString>

class QWidget;

void ShowMessage(QWidget* parent, const QString& text, const QString& caption);

#pragma once
// A modal message box with one OK button and a caption.

#include <QString>

class QWidget;

// `details`, when given, shows below the text (the reason a command failed).
void ShowMessage(QWidget* parent, const QString& text, const QString& caption, const QString& details = {});

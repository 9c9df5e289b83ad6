#pragma once
// A modal message box with one OK button and a caption.

#include <string>

#include <QString>

class QWidget;

void ShowMessage(QWidget* parent, const QString& text, const QString& caption);

// A file-system path (bytes as the core takes them) as text for the user.
QString PathText(const std::string& path);

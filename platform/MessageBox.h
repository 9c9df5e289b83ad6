#pragma once
// A modal message box with one OK button and a caption.

#include <string>

#include <QString>

class QWidget;

// `details`, when given, shows below the text (the reason a command failed).
// The box is wide enough for its caption beside the title bar's buttons, and an
// empty caption shows as none.
void ShowMessage(QWidget* parent, const QString& text, const QString& caption, const QString& details = {});

// `path` as a message shows it: on one line whatever the box's width (a path
// broken at a "/" or a blank reads as two), shortened in the middle only when
// it is longer than MessagePathWidth() pixels of the message font. The
// characters that hold it together are invisible word joiners (U+2060), and
// its blanks are no-break spaces (U+00A0).
QString MessagePath(const QString& path);
QString MessagePath(const std::string& path);  // in file-system bytes

inline constexpr int kMessagePathWidth = 480;
// The width a message gives a path: what the screen leaves a box, at least
// kMessagePathWidth.
int MessagePathWidth();

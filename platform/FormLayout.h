#pragma once
// The forms' font and the placing of their controls. The forms are laid out in
// pixels for an 8-point sans-serif with narrow glyphs; with the fonts a machine
// really has, a text may need more room than its control was given.

#include <QFont>
#include <QRadioButton>

// A small sans-serif at 8 points: the nearest to the font the forms were laid out for.
QFont FormFont();

// Places `control` at (x, y) with the size given, widened or heightened just
// enough for its text where that needs more: labels, radio buttons and check
// boxes. Other controls keep the size given.
void PlaceControl(QWidget* control, int x, int y, int width, int height);

// A new control of type T under `parent`, with its object name and text,
// placed as PlaceControl places it.
template <class T>
T* NewControl(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height)
{
    auto* control = new T(QString::fromLatin1(text), parent);
    control->setObjectName(QString::fromLatin1(name));
    PlaceControl(control, x, y, width, height);
    return control;
}

// Places a label that takes the size of its text at (x, y).
void PlaceLabel(QWidget* label, int x, int y);

// A radio button that takes a click anywhere in its rectangle: the layouts give
// it more room than its text, and all of that room is the control.
class FormRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

#pragma once
// The description of the program in Spanish.

#include "about/AboutForm.h"

class TSpanishInfoForm : public InfoForm {
    Q_OBJECT
public:
    explicit TSpanishInfoForm(QWidget* parent = nullptr);
};

#pragma once
// The description of the program in French.

#include "about/AboutForm.h"

class TFrenchInfoForm : public InfoForm {
    Q_OBJECT
public:
    explicit TFrenchInfoForm(QWidget* parent = nullptr);
};

#pragma once
// The description of the program in English.

#include "about/AboutForm.h"

class TEnglishInfoForm : public InfoForm {
    Q_OBJECT
public:
    explicit TEnglishInfoForm(QWidget* parent = nullptr);
};

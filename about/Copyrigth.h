#pragma once
// The copyright box.

#include "about/AboutForm.h"

class QGroupBox;
class QLabel;

class TCopyrigthForm : public AboutForm {
    Q_OBJECT
public:
    explicit TCopyrigthForm(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;  // the acronym, large and bold
    QLabel* Label2;  // the project's name
    QLabel* Label3;  // the copyright line
};

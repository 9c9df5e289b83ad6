#pragma once
// The author box: who makes the program, and what it runs on.

#include "about/AboutForm.h"

class QGroupBox;
class QLabel;

class TAuthorForm : public AboutForm {
    Q_OBJECT
public:
    explicit TAuthorForm(QWidget* parent = nullptr);

    QGroupBox* GroupBox;
    QLabel* Label1;  // who
    QLabel* Label2;  // the project and its acronym
    QLabel* Label3;  // what it is for
    QLabel* Label4;  // the program's version
    QLabel* Label5;  // the Qt it runs on
};

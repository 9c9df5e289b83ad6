#pragma once
// The image choice dialog of the statistics commands. It is created once and
// reused, so the choice and its checked button carry over from one command to
// the next. However it is closed, the command goes on with ImageChoice.

#include <cstdint>

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

class TTypeImageForm : public QDialog {
    Q_OBJECT
public:
    explicit TTypeImageForm(QWidget* parent = nullptr);

    // 1 the opened image; 2, or 0 before the first choice, the density image.
    int32_t ImageChoice = 0;

    QGroupBox* GroupBox1;
    QRadioButton* RadioButton1;  // "Original Image"
    QRadioButton* RadioButton2;  // "Density Image"
    QPushButton* BitBtn1;        // OK, the default button

public slots:
    void RadioButton1Click();
    void RadioButton2Click();
};

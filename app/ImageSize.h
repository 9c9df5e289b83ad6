#pragma once
// The image-size dialog: asks the lines and columns of a raw image that has no
// descriptor file. The counts it holds are the caller's until shown; each change
// of an edit box's text replaces one of them. The edit texts stay between showings.

#include <cstdint>

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TImageSizeForm : public QDialog {
    Q_OBJECT
public:
    explicit TImageSizeForm(QWidget* parent = nullptr);

    int32_t LineCount = 0;
    int32_t ColumnCount = 0;

    QLabel* Label1;
    QGroupBox* GroupBox1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* NumLineEdit;
    QLineEdit* NumColEdit;
    QPushButton* BitBtn1;

public slots:
    void NumLineEditChange();
    void NumColEditChange();
};

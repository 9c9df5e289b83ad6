#pragma once
// The density parameters dialog. It is created once and reused, so every value,
// edit text and radio-button state carries over from one treatment to the next.
// It checks nothing: the computation refuses what it cannot serve.

#include <QDialog>

#include "density/DensityParameters.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TDensParamForm : public QDialog, public DensityParameters {
    Q_OBJECT
public:
    explicit TDensParamForm(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;  // type of treatment
    QGroupBox* GroupBox2;  // thresholds
    QGroupBox* GroupBox3;  // window shape
    QGroupBox* GroupBox4;  // square parameter
    QGroupBox* GroupBox5;  // circle parameter, in the same place as GroupBox4
    QGroupBox* GroupBox6;  // dynamic scale
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* MinEdit;
    QLineEdit* MaxEdit;
    QLineEdit* RangeEdit;
    QLineEdit* RadiusEdit;
    QRadioButton* RadioButton1;  // "Centered"
    QRadioButton* RadioButton2;  // "All configurations"
    QRadioButton* RadioButton3;  // "Square"
    QRadioButton* RadioButton4;  // "Circle"
    QRadioButton* RadioButton5;  // "0 - 100"
    QRadioButton* RadioButton6;  // "0 - 255"
    QPushButton* BitBtn1;        // OK, the default button (Enter)
    QPushButton* BitBtn2;        // Cancel (Escape)
    // Below the others: while ticked the result window shows the density of the
    // values as they are typed.
    QCheckBox* PreviewCheckBox;

signals:
    // After any change of a value or of the preview's check box.
    void ParametersChanged();

public slots:
    void MinEditChange(const QString& text);
    void MaxEditChange(const QString& text);
    void RangeEditChange(const QString& text);
    void RadiusEditChange(const QString& text);
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void RadioButton5Click();
    void RadioButton6Click();
    void BitBtn1Click();
    void BitBtn2Click();

    // Escape and the Cancel button cancel; the title-bar close box does not.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    static void SetPair(QRadioButton* on, QRadioButton* off);
    static void ShowGroup(QGroupBox* group, bool shown);
};

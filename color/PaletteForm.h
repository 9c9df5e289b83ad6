#pragma once
// The palette dialog: the choice of one of the five colour tables and of
// smoothing, and the column of bands that shows the classes. It owns the
// ColorTable that the colouring reads and writes and the bitmap writer takes its
// palette from. Created once at start-up; it keeps its selection, its check box
// and its cells between uses.

#include <QDialog>

#include "color/ColorTable.h"
#include "density/DensitySettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class TPalette;

// The paint box: it draws the dialog's colour table whenever it is painted.
class ColorTablePaintBox : public QWidget {
    Q_OBJECT
public:
    explicit ColorTablePaintBox(TPalette& form, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPalette& form_;
};

class TPalette : public QDialog {
    Q_OBJECT
public:
    // `parameters` gives the dynamic scale whose bounds the classes take; it must
    // outlive the dialog.
    explicit TPalette(const DensityParameters& parameters, QWidget* parent = nullptr);

    // The outer height a tool window's caption and borders add to its client area.
    static constexpr int kFrameHeight = 22;

    // Cells 0..9 from the palette at `index` (0..4; others load nothing) with the
    // bounds of the current dynamic scale, and the Min and Max texts.
    void LoadPalette(int index);
    // Sets the heights of the paint box and of the dialog, and redraws the bands.
    void PaintColorTable();
    // The entry the selection box's text names, or -1.
    int PaletteIndex() const;
    // Draws the bands and labels of the current table (the paint box's painting).
    void PaintBands(QPainter& painter) const;

    ::ColorTable ColorTable;

    QLabel* Label1;
    ColorTablePaintBox* PaintBox;
    QPushButton* OkBitBtn;
    QPushButton* BitBtn1;  // "Delete": closes like Cancel
    QGroupBox* GroupBox2;
    QComboBox* PaletteComboBox;
    QCheckBox* ThinCheckBox;  // "Smoothing"
    QGroupBox* GroupBox3;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* MinTabEdit;  // display only
    QLineEdit* MaxTabEdit;  // display only

public slots:
    void PaletteComboBoxChange();
    void ThinCheckBoxClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const DensityParameters& parameters_;
};

#pragma once
// The histogram window: the histogram of the chosen image drawn on a paint
// box, and the Save button that writes its 256 counts to a text file. It is
// created once and reused. The counts are taken each time the window is shown
// and kept while it is open (it is modal: neither image can change meanwhile),
// so what is drawn and what is saved are the same counts.

#include <array>
#include <cstdint>

#include <QDialog>

#include "platform/FileDialog.h"
#include "raster/Document.h"
#include "stats/GrayCounts.h"
#include "stats/HistogramPlot.h"

class QLabel;
class QPushButton;
class THistoGrisForm;

// The paint box: the form draws it.
class HistogramPaintBox : public QWidget {
    Q_OBJECT
public:
    HistogramPaintBox(THistoGrisForm& form, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    THistoGrisForm& form_;
};

class THistoGrisForm : public QDialog {
    Q_OBJECT
public:
    // Saving writes the chosen name into doc.HistogramFileName.
    THistoGrisForm(Document& doc, QWidget* parent = nullptr);

    // Shows the window modally with the histogram of the image `imageChoice`
    // selects (1 the opened image, anything else the density image).
    void ShowHistogram(int32_t imageChoice);

    // Takes the counts of the chosen image and the plot drawn from them.
    void CountHistogram();
    // Paints the part `clip` of the paint box: the button-face background, then the plot.
    void DrawHistogram(QPainter& painter, const QRect& clip) const;

    int32_t ImageChoice = 0;
    GrayCounts HistogramCounts{};
    HistogramPlot Plot;

    HistogramPaintBox* PaintBox;
    std::array<QLabel*, 13> Labels;  // the gray values under the ticks: "0", "20", ... "240"
    QPushButton* BitBtnOK;
    QPushButton* BitBtnSave;
    FileDialog SaveDialog1{FileDialog::SaveMode};

public slots:
    void BitBtnOKClick();
    void BitBtnSaveClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The labels under the ticks, each at its place, none running into the next.
    void PlaceLabels();

    Document& doc_;
};

#pragma once
// The legend beside the map: a dockable panel of the main window that shows the
// classes of the last colouring, their colours and bounds, as the saved legend
// draws them. Hidden until a colouring.

#include <QDockWidget>
#include <QImage>

#include "color/ColorTable.h"
#include "density/DensitySettings.h"

class QLabel;

class TLegendPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit TLegendPanel(QWidget* parent = nullptr);

    // Shows the legend of a colouring with `classes` on `scale`.
    void ShowLegend(const ColorTable& classes, ShareScale scale, bool smoothing);
    // Back to no colouring: the panel hides.
    void Clear();

    // The picture shown, as the legend's PNG holds it; null when none.
    QImage Picture;
    QLabel* LegendLabel;
};

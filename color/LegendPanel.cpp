/*
 * Shows the legend in a dock window that is visible only while there is one to show. ShowLegend
 * has DrawLegend paint the classes and copies the bytes into Picture and the label; a refused
 * table leads to Clear, which empties both and hides the panel.
 */
#include "color/LegendPanel.h"

#include <cstring>

#include <QLabel>
#include <QScrollArea>

#include "color/Legend.h"

TLegendPanel::TLegendPanel(QWidget* parent) : QDockWidget(QStringLiteral("Legend"), parent)
{
    // Qt's saveState and restoreState identify a dock widget by this name.
    setObjectName("LegendPanel");
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable);
    LegendLabel = new QLabel;
    LegendLabel->setObjectName("LegendLabel");
    LegendLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea;
    scroll->setWidget(LegendLabel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    setWidget(scroll);
    hide();
}

void TLegendPanel::ShowLegend(const ColorTable& classes, ShareScale scale, bool smoothing)
{
    LegendPicture drawn;
    if (!DrawLegend(classes, scale, smoothing, drawn)) {
        Clear();
        return;
    }
    QImage picture(drawn.Width, drawn.Height, QImage::Format_RGB888);
    // Copied row by row because QImage pads each line to a multiple of four bytes: 238 pixels take
    // 714 bytes in Rgb but 716 in the image.
    for (int32_t y = 0; y < drawn.Height; ++y)
        std::memcpy(picture.scanLine(y), drawn.Rgb.data() + static_cast<size_t>(y) * drawn.Width * 3,
                    static_cast<size_t>(drawn.Width) * 3);
    Picture = picture;
    LegendLabel->setPixmap(QPixmap::fromImage(Picture));
    // Wide enough for the picture beside a vertical scroll bar.
    widget()->setMinimumWidth(drawn.Width + 24);
    show();
}

void TLegendPanel::Clear()
{
    Picture = QImage();
    LegendLabel->clear();
    hide();
}

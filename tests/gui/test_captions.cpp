// An image window's title bar keeps the zoom ratio when its caption is too long
// for it: the path is shortened in its middle, the caption itself stays whole.

#include <filesystem>

#include <QPainterPath>
#include <QPaintEngine>
#include <QPaintDevice>
#include <QTextItem>
#include <QToolButton>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "views/ImageWindow.h"

namespace {

// A paint device that keeps the texts drawn on it.
class TextEngine final : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating operations itself, so text arrives at
    // drawTextItem as text.
    TextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    // Keeps the string as drawn, after any shortening, and ignores where it goes.
    void drawTextItem(const QPointF&, const QTextItem& item) override { Texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
    QStringList Texts;
};

class TextDevice final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine_; }
    const QStringList& Texts() const { return engine_.Texts; }

protected:
    // Describes a 2000 x 2000 surface at 96 dpi and a pixel ratio of 1. Metrics not listed are
    // reported as 0.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio as a fixed-point number, so 1.0 is passed as the scale factor
            // itself.
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    // Mutable because paintEngine() is const yet has to hand out an engine that can be drawn with.
    mutable TextEngine engine_;
};

}  // namespace

TEST(Captions, TheZoomRatioShowsWhenThePathDoesNot)
{
    TempDir dir;
    std::filesystem::path folder = dir.Path();
    // Four nested names of 20 characters each add over 80 to the path, to make the caption too
    // long for the title bar.
    for (int k = 0; k < 4; ++k)
        folder /= "a folder of images " + std::to_string(k);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "scan.raw").string();
    WriteBytes(path, {1, 2, 3, 4});
    WriteText((folder / "scan.txt").string(), "2\n2\n");
    TMainForm form;
    form.show();
    OpenThrough(form.OpenSpeedButton, path, 1);
    // One step in changes the ratio to 2:1, as the caption below confirms.
    form.ImageForm->ZoomKeyPress(ImageFormBase::ZoomKey::In);
    const QString caption = form.ImageForm->windowTitle();
    ASSERT_EQ(caption.toStdString(), "  1.- " + path + " (2:1) ");  // whole, as before

    TextDevice device;
    // Draws only the strip above the inner widget, which is the title bar, so texts from the image
    // area stay out.
    form.ImageForm->render(&device, QPoint(), QRegion(0, 0, form.ImageForm->width(), form.ImageForm->widget()->y()));
    const QStringList& texts = device.Texts();
    const auto shown = std::find_if(texts.begin(), texts.end(), [](const QString& t) { return t.contains("1.-"); });
    ASSERT_NE(shown, texts.end()) << texts.join(" | ").toStdString();
    // Trimmed because the caption ends in a space after the ratio.
    EXPECT_TRUE(shown->trimmed().endsWith("(2:1)")) << shown->toStdString();
    // The ellipsis character proves the path was really cut; with the file name also present, the
    // cut lies before it.
    EXPECT_TRUE(shown->contains(QChar(0x2026))) << shown->toStdString();
    EXPECT_TRUE(shown->contains("scan.raw")) << shown->toStdString();
}

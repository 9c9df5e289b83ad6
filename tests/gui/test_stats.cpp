// The statistics commands through their real dialogs: the image choice, the
// gray-tone count and the histogram window with its Save button.

#include <algorithm>
#include <QAction>
#include <QFontMetrics>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "app/ImageSize.h"
#include "app/MainWindow.h"
#include "density/DensParam.h"
#include "stats/HistoGris.h"
#include "stats/TypeImage.h"

namespace {

// Drives the gray-tone count and histogram commands as a user would, and checks messages, drawn
// pixels and saved files. A command stays inside its modal windows until they close, so a test
// first lists one ModalStep per expected window, in order of appearance; the fixture hands the
// list to a ModalScript and then triggers the command. The step helpers cast the window to its
// type, check it and close it, apart from PressSave, which leaves it open. OpenRaw must come
// before tests that need pixels, and the form keeps the chosen image from one command to the next.
const QString kTones = " ";  // no caption: a blank, which the platform does not fill in
const QString kSaveHistogram = "Save Histogram";

// Four ways out of the image choice dialog. GrayToneCountOfTheChosenImage runs through them and
// expects the same answer from each, so Escape and the close box do not cancel the command.
enum class Close { Ok, Enter, CloseBox, Escape };

// The modal window as the window a step expects, or null (a failure, and the
// window closed) when it is another.
template <class Window>
Window* Expect(QWidget* modal, const char* what)
{
    // The cast yields null for another window type. That window is then closed so that the
    // command's modal loop can end and the test can report, rather than wait for input that does
    // not come.
    auto* window = qobject_cast<Window*>(modal);
    if (!window) {
        ADD_FAILURE() << "expected the " << what << ", got \"" << modal->windowTitle().toStdString() << '"';
        modal->close();
    }
    return window;
}

// The image choice dialog: click `button` ("RadioButton1", "RadioButton2" or
// none), then close it as `how` says.
ModalStep ChooseImage(const char* button, Close how = Close::Ok)
{
    const QString name = button ? QString(button) : QString();
    // Captured by value, because the step runs after this function has returned. An empty name
    // stands for no click: the dialog keeps the choice it already has.
    return [=](QWidget* modal) {
        auto* dialog = Expect<TTypeImageForm>(modal, "image choice");
        if (!dialog)
            return;
        if (!name.isEmpty())
            QTest::mouseClick(dialog->findChild<QRadioButton*>(name), Qt::LeftButton);
        switch (how) {
        case Close::Ok:
            QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
            break;
        case Close::Enter:
            QTest::keyClick(dialog, Qt::Key_Return);
            break;
        case Close::CloseBox:
            dialog->close();
            break;
        case Close::Escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        }
        EXPECT_FALSE(dialog->isVisible());
    };
}

// The histogram window: `check` sees it, then it is closed with OK.
ModalStep OnHistogram(std::function<void(THistoGrisForm&)> check)
{
    return [=](QWidget* modal) {
        auto* window = Expect<THistoGrisForm>(modal, "histogram");
        if (!window)
            return;
        check(*window);
        QTest::mouseClick(window->BitBtnOK, Qt::LeftButton);
    };
}

// The histogram window: press Save once its own loop runs, so that the save
// dialog becomes the next modal step; the window stays open for the step after.
ModalStep PressSave()
{
    return [](QWidget* modal) {
        auto* window = Expect<THistoGrisForm>(modal, "histogram");
        if (!window)
            return;
        // A direct click here would open the save dialog inside this step and keep it from
        // returning. The zero timer runs the click on a later pass of the event loop; with the
        // button as context, the call is dropped if the button is destroyed first.
        QTimer::singleShot(0, window->BitBtnSave, [window] { window->BitBtnSave->click(); });
    };
}

ModalStep CloseHistogram()
{
    return OnHistogram([](THistoGrisForm&) {});
}

// The paint box as drawn: black where the plot of the window's counts paints,
// by the drawing rule itself (baseline b = 244; column x from row b up to row
// y + 1, y = trunc((1 - count / largest) x b) in extended precision; the axis
// on row b, columns 0..254; a tick every 20 columns on rows b + 1..b + 4), the
// button face elsewhere.
void ExpectPlotDrawn(THistoGrisForm& window)
{
    const QImage shown = window.PaintBox->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(256, 249));
    const QRgb face = window.PaintBox->palette().color(QPalette::Button).rgb();
    ASSERT_NE(face, qRgb(0, 0, 0));
    QImage expected(256, 249, QImage::Format_RGB32);
    expected.fill(face);
    const int b = 244;
    int64_t largest = 0;
    for (const auto count : window.HistogramCounts)
        largest = std::max<int64_t>(largest, count);
    for (int x = 0; x < 256 && largest > 0; ++x) {
        const long double share = static_cast<long double>(window.HistogramCounts[static_cast<size_t>(x)]) / largest;
        const long double rest = 1.0L - share;
        const long double top = rest * b;
        for (int y = static_cast<int>(top) + 1; y <= b; ++y)
            expected.setPixel(x, y, qRgb(0, 0, 0));
    }
    for (int x = 0; x < 255; ++x)
        expected.setPixel(x, b, qRgb(0, 0, 0));
    for (int x = 0; x <= 240; x += 20)
        for (int y = b + 1; y <= b + 4; ++y)
            expected.setPixel(x, y, qRgb(0, 0, 0));
    for (int y = 0; y < 249; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(shown.pixel(x, y), expected.pixel(x, y)) << "column " << x << ", row " << y;
}

bool Black(const QImage& image, int x, int y) { return image.pixel(x, y) == qRgb(0, 0, 0); }

class StatsTest : public ::testing::Test {
protected:
    StatsTest() { form.show(); }

    // Opens a raw image of `lines` x `columns` whose pixel (i, j) is pixel(i, j).
    void OpenRaw(int lines, int columns, const std::function<uint8_t(int, int)>& pixel)
    {
        // The raw file is bare pixels, line after line; the size goes into a text file of the same
        // base name, lines first, then columns. A 16 x 16 image makes 256 bytes and two text lines
        // of "16".
        std::vector<uint8_t> bytes;
        for (int i = 0; i < lines; ++i)
            for (int j = 0; j < columns; ++j)
                bytes.push_back(pixel(i, j));
        WriteBytes(dir / "image.raw", bytes);
        WriteText(dir / "image.txt", std::to_string(lines) + "\n" + std::to_string(columns) + "\n");
        ModalScript script({ChooseFile("OPEN IMAGE", dir / "image.raw", 1)});
        form.OpenImage();
        ASSERT_TRUE(form.OriginalRaster);
    }

    void GrayTones(std::vector<ModalStep> steps)
    {
        // The script must exist before the trigger, which returns once the modal windows are
        // closed, and it lives to the end of the function to serve them all.
        ModalScript script(std::move(steps));
        form.GTNumber->trigger();
    }

    void Histogram(std::vector<ModalStep> steps, bool fromMenu = false)
    {
        ModalScript script(std::move(steps));
        if (fromMenu)
            form.Histo->trigger();
        else
            form.HistoSpeedButton->click();
    }

    TempDir dir;
    TMainForm form;
};

}  // namespace

TEST_F(StatsTest, WindowsExistFromStartUpAndCommandsAreOffered)
{
    ASSERT_NE(form.TypeImageForm, nullptr);
    ASSERT_NE(form.HistoGrisForm, nullptr);
    EXPECT_FALSE(form.TypeImageForm->isVisible());
    EXPECT_FALSE(form.HistoGrisForm->isVisible());
    EXPECT_TRUE(form.Histo->isEnabled());
    EXPECT_TRUE(form.GTNumber->isEnabled());
    EXPECT_TRUE(form.HistoSpeedButton->isEnabled());
    // Created once each, after the image windows and after the parameters dialog.
    const QObjectList children = form.children();
    EXPECT_LT(children.indexOf(form.HistoGrisForm), children.indexOf(form.ImageSizeForm));
    EXPECT_GT(children.indexOf(form.TypeImageForm), children.indexOf(form.DensParamForm));
}

TEST_F(StatsTest, ImageChoiceDialogLayout)
{
    TTypeImageForm& d = *form.TypeImageForm;
    EXPECT_EQ(d.windowTitle(), " Selected Image");
    EXPECT_EQ(d.size(), QSize(234, 178));
    EXPECT_EQ(d.GroupBox1->title(), " Image Type ");
    EXPECT_EQ(d.GroupBox1->geometry(), QRect(8, 8, 209, 113));
    EXPECT_EQ(d.RadioButton1->text(), "Original Image");
    EXPECT_EQ(d.RadioButton1->geometry(), QRect(24, 32, 113, 17));
    EXPECT_EQ(d.RadioButton2->text(), "Density Image");
    EXPECT_EQ(d.RadioButton2->geometry(), QRect(24, 72, 113, 17));
    EXPECT_EQ(d.BitBtn1->text(), "OK");
    EXPECT_EQ(d.BitBtn1->geometry(), QRect(140, 128, 75, 25));
    EXPECT_TRUE(d.BitBtn1->isDefault());
    // 0 means that no choice was made yet; 1 and 2 stand for the two radio buttons. The gray-tone
    // command treats 0 as the density image.
    EXPECT_EQ(d.ImageChoice, 0);
    EXPECT_FALSE(d.RadioButton1->isChecked());
    EXPECT_FALSE(d.RadioButton2->isChecked());
    EXPECT_EQ(d.findChildren<QPushButton*>().size(), 1);  // no Cancel
}

TEST_F(StatsTest, GrayToneCountOfTheChosenImage)
{
    // No image yet: nothing to count.
    GrayTones({ChooseImage(nullptr), ExpectMessage(kTones, " 0 gray tones in the Density Image ")});

    // 16 * i + j runs from 0 at (0, 0) to 255 at (15, 15), each value once, hence 256 tones.
    OpenRaw(16, 16, [](int i, int j) { return static_cast<uint8_t>(16 * i + j); });
    // First use, OK without a choice: the density image, all zero before any treatment.
    GrayTones({ChooseImage(nullptr), ExpectMessage(kTones, " 1 gray tones in the Density Image ")});
    EXPECT_EQ(form.TypeImageForm->ImageChoice, 0);

    GrayTones({ChooseImage("RadioButton1"), ExpectMessage(kTones, " 256 gray tones in the Original Image ")});
    EXPECT_EQ(form.TypeImageForm->ImageChoice, 1);
    // The choice stays for later commands, however the dialog is closed.
    for (Close how : {Close::Ok, Close::Enter, Close::CloseBox, Close::Escape}) {
        GrayTones({ChooseImage(nullptr, how), ExpectMessage(kTones, " 256 gray tones in the Original Image ")});
        EXPECT_TRUE(form.TypeImageForm->RadioButton1->isChecked());
    }
    // Two pixels changed among zeros give the values 0, 7 and 100: three tones.
    form.ResultRaster[3][4] = 100;
    form.ResultRaster[5][4] = 7;
    GrayTones({ChooseImage("RadioButton2"), ExpectMessage(kTones, " 3 gray tones in the Density Image ")});
    EXPECT_EQ(form.TypeImageForm->ImageChoice, 2);
    EXPECT_FALSE(form.TypeImageForm->RadioButton1->isChecked());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(StatsTest, HistogramWindowLayout)
{
    THistoGrisForm& w = *form.HistoGrisForm;
    EXPECT_EQ(w.windowTitle(), " HISTOGRAM");
    EXPECT_EQ(w.size(), QSize(293, 353));
    EXPECT_EQ(w.PaintBox->geometry(), QRect(16, 16, 256, 249));
    // Written out because the spacing is uneven: 16 pixels after the first number, 18 between 90
    // and 108, 20 elsewhere.
    const int lefts[13] = {14, 30, 50, 70, 90, 108, 128, 148, 168, 188, 208, 228, 248};
    for (int k = 0; k < 13; ++k) {
        SCOPED_TRACE(k);
        const QLabel* label = w.Labels[static_cast<size_t>(k)];
        EXPECT_EQ(label->text(), QString::number(20 * k));
        EXPECT_EQ(label->pos(), QPoint(lefts[k], 270));
        // "0" and "80" a point larger than the others, and no number runs into the next.
        EXPECT_EQ(label->font().pointSizeF(), w.Labels[1]->font().pointSizeF() + (k == 0 || k == 4 ? 1 : 0));
        EXPECT_LE(label->font().pointSizeF(), k == 0 || k == 4 ? 9 : 8);
        if (k < 12) {
            EXPECT_LT(label->x() + QFontMetrics(label->font()).horizontalAdvance(label->text()), lefts[k + 1]);
        }
    }
    EXPECT_EQ(w.BitBtnOK->text(), "OK");
    EXPECT_EQ(w.BitBtnOK->geometry(), QRect(16, 296, 75, 25));
    EXPECT_EQ(w.BitBtnSave->text(), "Save");
    EXPECT_EQ(w.BitBtnSave->geometry(), QRect(200, 296, 75, 25));
    EXPECT_EQ(w.SaveDialog1.Title, "Save Histogram");
    EXPECT_EQ(w.SaveDialog1.Filter, "File .xls|*.xls|File .ts|*.ts");
}

TEST_F(StatsTest, HistogramOfAnImageOfOneValue)
{
    OpenRaw(20, 30, [](int, int) { return uint8_t{128}; });
    Histogram({ChooseImage("RadioButton1"), OnHistogram([](THistoGrisForm& w) {
                   EXPECT_EQ(w.HistogramCounts[128], 600);
                   ExpectPlotDrawn(w);
                   const QImage shown = w.PaintBox->grab().toImage();
                   // One full line at column 128, rows 244 to 1, beside the axis and ticks.
                   EXPECT_FALSE(Black(shown, 128, 0));
                   for (int y = 1; y <= 244; ++y)
                       EXPECT_TRUE(Black(shown, 128, y)) << y;
                   EXPECT_FALSE(Black(shown, 127, 100));
                   EXPECT_FALSE(Black(shown, 129, 100));
                   // The axis runs along row 244 up to column 254 and leaves 255 clear; the tick
                   // at 240 reaches row 248, the last of the box.
                   EXPECT_TRUE(Black(shown, 254, 244));
                   EXPECT_FALSE(Black(shown, 255, 244));
                   EXPECT_TRUE(Black(shown, 240, 248));
               })});
    EXPECT_FALSE(form.HistoGrisForm->isVisible());
}

TEST_F(StatsTest, DensityHistogramBeforeAnyTreatmentShowsTheAxisAlone)
{
    OpenRaw(4, 4, [](int i, int j) { return static_cast<uint8_t>(i * j); });
    Histogram({ChooseImage(nullptr), OnHistogram([](THistoGrisForm& w) {
                   // The 16 zero pixels of the untreated density raster are in no count, not even
                   // that of 0, although the gray-tone command reports them as one tone. The
                   // opened pixels, i * j, would show up here if the wrong image were counted.
                   EXPECT_EQ(w.HistogramCounts, GrayCounts{});
                   EXPECT_EQ(w.Plot.Strokes.size(), 14u);
                   ExpectPlotDrawn(w);
               })},
              true);
}

TEST_F(StatsTest, CountedOnceEachTimeTheWindowIsShown)
{
    OpenRaw(10, 10, [](int i, int) { return static_cast<uint8_t>(i); });
    Histogram({ChooseImage("RadioButton1"), OnHistogram([this](THistoGrisForm& w) {
                   EXPECT_EQ(w.HistogramCounts[3], 10);
                   // A paint draws what was counted; it does not count again.
                   form.OriginalRaster.Fill(3);
                   // repaint() paints at once, whereas update() would wait for the event loop and
                   // the checks could run before any paint.
                   w.PaintBox->repaint();
                   EXPECT_EQ(w.HistogramCounts[3], 10);
                   ExpectPlotDrawn(w);
               })});
    Histogram({ChooseImage(nullptr), OnHistogram([](THistoGrisForm& w) {
                   // The new showing counts the filled raster: 10 x 10 pixels of 3. No button is
                   // clicked, as the original image is still chosen.
                   EXPECT_EQ(w.HistogramCounts[3], 100);
                   ExpectPlotDrawn(w);
               })});
}

TEST_F(StatsTest, SaveWritesTheCountsShown)
{
    OpenRaw(3, 4, [](int i, int j) { return static_cast<uint8_t>(i == 0 && j == 0 ? 255 : 9); });
    // One line per gray value, 0 to 255, ended by CR LF. Of the 12 pixels, (0, 0) is 255 and the
    // other 11 are 9.
    std::string expected;
    for (int v = 0; v < 256; ++v)
        expected += (v == 9 ? "11" : v == 255 ? "1" : "0") + std::string("\r\n");

    QString shownFolder;
    // Four steps in turn: image choice, histogram, save dialog, then the histogram again, which
    // stayed open behind the save dialog.
    Histogram({ChooseImage("RadioButton1"), PressSave(), ChooseFile(kSaveHistogram, dir / "h", 1, &shownFolder),
               CloseHistogram()});
    EXPECT_EQ(shownFolder.toStdString(), form.ImageDirectory);
    EXPECT_EQ(form.HistogramFileName, dir / "h");
    EXPECT_EQ(ReadText(dir / "h.xls"), expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "h"));

    // The typed extension and the second filter both still get ".xls"; the
    // same name again replaces the file.
    Histogram({ChooseImage(nullptr), PressSave(), ChooseFile(kSaveHistogram, dir / "h.xls", 2), CloseHistogram()});
    EXPECT_EQ(form.HistogramFileName, dir / "h.xls");
    EXPECT_EQ(ReadText(dir / "h.xls.xls"), expected);
    form.OriginalRaster.Fill(9);
    Histogram({ChooseImage(nullptr), PressSave(), ChooseFile(kSaveHistogram, dir / "h", 1), CloseHistogram()});
    // Now all 12 pixels are 9. The nine zeros before that line take 9 x 3 characters and "12" with
    // its line end 4, which makes 31.
    EXPECT_EQ(ReadText(dir / "h.xls").substr(0, 31), "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n12\r\n");

    // Cancel writes nothing.
    const auto before = std::distance(std::filesystem::directory_iterator(dir.Path()), {});
    Histogram({ChooseImage(nullptr), PressSave(), CancelFile(kSaveHistogram), CloseHistogram()});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), before);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(StatsTest, AFileThatCannotBeWrittenIsReported)
{
    OpenRaw(2, 2, [](int, int) { return uint8_t{1}; });
    const std::string missing = dir / "no such folder";
    // A folder under the target name makes the second save fail, where the first fails for want of
    // its parent folder.
    std::filesystem::create_directory(dir / "taken.xls");
    QString first, second;
    // The window stays open after each message, so Save can be pressed again in the same showing.
    Histogram({ChooseImage("RadioButton1"), PressSave(), ChooseFile(kSaveHistogram, missing + "/h", 1),
               KeepMessage("CAUTION", &first), PressSave(), ChooseFile(kSaveHistogram, dir / "taken", 1),
               KeepMessage("CAUTION", &second), CloseHistogram()});
    EXPECT_TRUE(first.startsWith("The histogram was not saved: ")) << first.toStdString();
    EXPECT_TRUE(first.contains(QString::fromStdString(missing + "/h.xls"))) << first.toStdString();
    EXPECT_TRUE(first.contains("press Save again")) << first.toStdString();
    EXPECT_TRUE(second.contains(QString::fromStdString(dir / "taken.xls"))) << second.toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.xls"));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

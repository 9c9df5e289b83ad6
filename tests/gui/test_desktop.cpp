// The application as its users work it: the live preview, one step back, the
// menus from the keyboard, recent files, fit to window, the legend panel and
// files named on the command line.

#include <chrono>
#include <filesystem>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "DocumentSnapshot.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "app/TreatmentPreview.h"
#include "color/LegendPanel.h"
#include "color/PaletteForm.h"
#include "density/DensParam.h"
#include "raster/FileNames.h"
#include "raster/ForeignRaster.h"
#include "views/ZoomMath.h"
#include "views/ImageFormBase.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

namespace {

const std::string kSample = std::string(DENSIMAP_SOURCE_DIR) + "/samples/scan.raw";
const std::string kTown = std::string(DENSIMAP_SOURCE_DIR) + "/samples/town.bmp";

// The values of one treatment, as typed into the dialog and as the batch tool takes them.
struct Values {
    const char* min;
    const char* max;
    bool centered;
    bool circle;
    const char* size;
    bool scale255;
};

std::string CliOptions(const Values& v)
{
    return std::string("--min ") + v.min + " --max " + v.max + (v.circle ? " --circle " : " --square ") + v.size +
           (v.centered ? " --centered" : "") + (v.scale255 ? " --scale 255" : " --scale 100");
}

// The batch tool's result for `v` on `input`: the reference the application's bytes are held to.
std::vector<uint8_t> BatchToolResult(const TempDir& dir, const std::string& input, const Values& v)
{
    const std::string out = dir / "cli.raw";
    const std::string command = "'" DENSIMAP_BINARY_DIR "/densimap-cli' density --quiet '" + input + "' '" + out +
                                "' " + CliOptions(v) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadBytes(out);
}

// Types `v` into the open parameters dialog, control by control.
void TypeValues(TDensParamForm& dialog, const Values& v)
{
    const auto type = [](QLineEdit* edit, const char* text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    type(dialog.MinEdit, v.min);
    type(dialog.MaxEdit, v.max);
    QTest::mouseClick(v.centered ? dialog.RadioButton1 : dialog.RadioButton2, Qt::LeftButton);
    QTest::mouseClick(v.circle ? dialog.RadioButton4 : dialog.RadioButton3, Qt::LeftButton);
    type(v.circle ? dialog.RadiusEdit : dialog.RangeEdit, v.size);
    QTest::mouseClick(v.scale255 ? dialog.RadioButton6 : dialog.RadioButton5, Qt::LeftButton);
}

bool SameValues(const DensityParameters& a, const DensityParameters& b)
{
    return a.MinThreshold == b.MinThreshold && a.MaxThreshold == b.MaxThreshold && a.TreatmentType == b.TreatmentType &&
           a.WindowShape == b.WindowShape && a.WindowRange == b.WindowRange && a.WindowRadius == b.WindowRadius &&
           a.DynamicScale == b.DynamicScale;
}

// The bytes a one-byte bitmap shows, line by line.
std::vector<uint8_t> BitmapBytes(const QImage& bitmap)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < bitmap.height(); ++y)
        bytes.insert(bytes.end(), bitmap.constScanLine(y), bitmap.constScanLine(y) + bitmap.width());
    return bytes;
}

// Waits until the preview shows the dialog's values, or 10 s.
bool WaitForPreview(TMainForm& form)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        const auto& shown = form.Preview->Shown();
        if (!form.Preview->Busy() && shown && SameValues(*shown, *form.DensParamForm))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The result window's picture, as colours, to compare before and after.
std::vector<QRgb> ShownColours(const ImageFormBase& window)
{
    std::vector<QRgb> colours;
    if (!window.DisplayBitmap)
        return colours;
    const QImage& b = *window.DisplayBitmap;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            colours.push_back(b.pixel(x, y));
    return colours;
}

// A step for the parameters dialog that runs `body` on it, and closes it with
// Cancel when `body` left it open (a fatal failure returns from `body`).
ModalStep OnParameters(std::function<void(TDensParamForm&)> body)
{
    return [body](QWidget* modal) {
        auto* dialog = qobject_cast<TDensParamForm*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected the parameters dialog";
            modal->close();
            return;
        }
        body(*dialog);
        if (dialog->isVisible())
            dialog->BitBtn2->click();
    };
}

class DesktopTest : public ::testing::Test {
protected:
    DesktopTest()
    {
        form.resize(900, 700);
        form.show();
    }
    void OpenRaw(const std::string& path) { OpenThrough(form.OpenSpeedButton, path, 1); }
    void Treat(const Values& v)
    {
        ClickThrough(form.TreatmentSpeedButton, {[&](QWidget* modal) {
                         auto* dialog = qobject_cast<TDensParamForm*>(modal);
                         ASSERT_NE(dialog, nullptr);
                         TypeValues(*dialog, v);
                         QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
                     }});
    }
    void Color(const char* palette)
    {
        ClickThrough(form.PaletteSpeedButton, {[=](QWidget* modal) {
                         auto* dialog = qobject_cast<TPalette*>(modal);
                         ASSERT_NE(dialog, nullptr);
                         dialog->PaletteComboBox->lineEdit()->selectAll();
                         QTest::keyClicks(dialog->PaletteComboBox->lineEdit(), palette);
                         QTest::mouseClick(dialog->OkBitBtn, Qt::LeftButton);
                     }});
    }

    TempDir dir;
    TMainForm form;
};

const Values kForest{"60", "100", false, true, "10", false};

// Each change of a value redraws the result window with the treatment's bytes
// for the values then in the dialog; Cancel puts back the result, byte for
// byte, and OK keeps exactly what the treatment computes.
TEST_F(DesktopTest, PreviewShowsTheTreatmentsBytesAndCancelRestores)
{
    OpenRaw(kSample);
    Treat(kForest);
    const DocumentSnapshot before(form);
    const std::vector<QRgb> shownBefore = ShownColours(*form.ResultImageForm);
    const QString captionBefore = form.ResultImageForm->windowTitle();

    const Values changes[] = {
        {"60", "100", false, true, "10", false},   // as before
        {"60", "120", false, true, "10", false},   // Max
        {"30", "120", false, true, "10", false},   // Min
        {"30", "120", false, false, "10", false},  // the shape
        {"30", "120", false, false, "3", false},   // the range
        {"30", "120", true, false, "3", false},    // centered
        {"30", "120", true, true, "25", false},    // the radius
        {"30", "120", true, true, "25", true},     // the scale
    };
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        std::vector<uint8_t> last;
        ClickThrough(form.TreatmentSpeedButton, {OnParameters([&](TDensParamForm& d) {
                         TDensParamForm* dialog = &d;
                         // The box keeps its state from one opening to the next.
                         EXPECT_EQ(dialog->PreviewCheckBox->isChecked(), ok);
                         if (!ok)
                             QTest::mouseClick(dialog->PreviewCheckBox, Qt::LeftButton);
                         for (const Values& v : changes) {
                             SCOPED_TRACE(CliOptions(v));
                             TypeValues(*dialog, v);
                             ASSERT_TRUE(WaitForPreview(form));
                             ASSERT_TRUE(form.ResultImageForm->DisplayBitmap);
                             last = BatchToolResult(dir, kSample, v);
                             EXPECT_EQ(BitmapBytes(*form.ResultImageForm->DisplayBitmap), last);
                             EXPECT_EQ(form.ResultImageForm->windowTitle(), "  2.- Density Preview (1:1)");
                             EXPECT_EQ(DocumentSnapshot(form), before) << "the result itself stays";
                         }
                         // Off and on again: the window shows the result, then the preview.
                         QTest::mouseClick(dialog->PreviewCheckBox, Qt::LeftButton);
                         EXPECT_EQ(ShownColours(*form.ResultImageForm), shownBefore);
                         EXPECT_EQ(form.ResultImageForm->windowTitle(), captionBefore);
                         QTest::mouseClick(dialog->PreviewCheckBox, Qt::LeftButton);
                         ASSERT_TRUE(WaitForPreview(form));
                         if (ok) {
                             // A change OK confirms before its preview came: the treatment computes it.
                             last = BatchToolResult(dir, kSample, {"0", "200", false, false, "3", false});
                             TypeValues(*dialog, {"0", "200", false, false, "3", false});
                         }
                         QTest::mouseClick(ok ? dialog->BitBtn1 : dialog->BitBtn2, Qt::LeftButton);
                     })});
        if (!ok) {
            EXPECT_EQ(DocumentSnapshot(form), before);
            EXPECT_EQ(ShownColours(*form.ResultImageForm), shownBefore);
            EXPECT_EQ(form.ResultImageForm->windowTitle(), captionBefore);
        } else {
            EXPECT_EQ(DocumentSnapshot::Samples(form.ResultRaster), last);
            EXPECT_EQ(BitmapBytes(*form.ResultImageForm->DisplayBitmap), last);
            EXPECT_EQ(form.ResultState, ResultKind::Density);
            EXPECT_EQ(form.ResultImageForm->windowTitle(), "  2.- Resulting Density Image  (1:1) ");
        }
    }
    form.DensParamForm->PreviewCheckBox->setChecked(false);
}

// Of a large image the part in view comes first, its pixels already the
// treatment's, whatever the window's reach, scale and NoData edges.
TEST_F(DesktopTest, PreviewShowsThePartInViewFirst)
{
    OpenRaw(kSample);
    Treat(kForest);
    form.Preview->PartFirstAbove = 0;  // every image is large here
    form.ResultImageForm->resize(320, 240);
    form.MdiArea->setActiveSubWindow(form.ResultImageForm);
    QApplication::processEvents();
    // Into the forest at the top left: the part's edges cut through its densities.
    form.ResultImageForm->View->horizontalScrollBar()->setValue(60);
    form.ResultImageForm->View->verticalScrollBar()->setValue(30);
    std::vector<std::pair<QImage, ZoomRect>> parts;
    QObject::connect(form.Preview, &TreatmentPreview::PreviewShown, [&](bool whole) {
        if (!whole)
            parts.emplace_back(*form.ResultImageForm->DisplayBitmap, form.ResultImageForm->ShownImageRect());
    });
    const Values changes[] = {{"60", "100", false, true, "25", false},
                              {"60", "100", true, false, "7", true},
                              {"30", "120", false, true, "40", false}};
    ClickThrough(form.TreatmentSpeedButton, {OnParameters([&](TDensParamForm& d) {
                     TDensParamForm* dialog = &d;
                     if (!dialog->PreviewCheckBox->isChecked())
                         QTest::mouseClick(dialog->PreviewCheckBox, Qt::LeftButton);
                     for (const Values& v : changes) {
                         SCOPED_TRACE(CliOptions(v));
                         parts.clear();
                         TypeValues(*dialog, v);
                         ASSERT_TRUE(WaitForPreview(form));
                         ASSERT_FALSE(parts.empty()) << "the part in view came first";
                         const std::vector<uint8_t> reference = BatchToolResult(dir, kSample, v);
                         const auto& [bitmap, part] = parts.back();
                         ASSERT_FALSE(part.Empty());
                         EXPECT_GT(part.Left, 0);
                         EXPECT_GT(part.Top, 0);
                         for (int64_t i = part.Top; i < part.Bottom; ++i)
                             for (int64_t j = part.Left; j < part.Right; ++j)
                                 ASSERT_EQ(bitmap.constScanLine(static_cast<int>(i))[j],
                                           reference[static_cast<size_t>(i * 600 + j)])
                                     << "line " << i << ", column " << j;
                         EXPECT_EQ(BitmapBytes(*form.ResultImageForm->DisplayBitmap), reference);
                     }
                     QTest::mouseClick(dialog->PreviewCheckBox, Qt::LeftButton);
                     QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
                 })});
}

// Unticked, the dialog previews nothing and the window keeps the result.
TEST_F(DesktopTest, NoPreviewWithoutTheBox)
{
    OpenRaw(kSample);
    Treat(kForest);
    const std::vector<QRgb> shownBefore = ShownColours(*form.ResultImageForm);
    ClickThrough(form.TreatmentSpeedButton, {[&](QWidget* modal) {
                     auto* dialog = qobject_cast<TDensParamForm*>(modal);
                     ASSERT_NE(dialog, nullptr);
                     EXPECT_FALSE(dialog->PreviewCheckBox->isChecked());
                     TypeValues(*dialog, {"0", "50", false, false, "2", false});
                     QTest::qWait(100);
                     EXPECT_FALSE(form.Preview->Busy());
                     EXPECT_FALSE(form.Preview->Shown());
                     EXPECT_EQ(ShownColours(*form.ResultImageForm), shownBefore);
                     QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
                 }});
}

// Undo puts back the result as it was before the last treatment or colouring,
// byte for byte, with its captions and what the save writes; one step only.
TEST_F(DesktopTest, UndoRestoresThePreviousResult)
{
    OpenRaw(kSample);
    EXPECT_FALSE(form.Undo->isEnabled());
    Treat(kForest);
    const DocumentSnapshot first(form);
    const std::vector<QRgb> firstShown = ShownColours(*form.ResultImageForm);
    const ColorTable firstTable = form.Palette->ColorTable;
    ASSERT_TRUE(form.Undo->isEnabled());

    Treat({"120", "200", false, false, "5", false});
    ASSERT_NE(DocumentSnapshot(form), first);
    form.Undo->trigger();
    EXPECT_EQ(DocumentSnapshot(form), first);
    EXPECT_EQ(ShownColours(*form.ResultImageForm), firstShown);
    EXPECT_EQ(form.ResultTitle, "  2.- Resulting Density Image");
    EXPECT_FALSE(form.Undo->isEnabled()) << "one step";

    // A colouring undone: the gray result again, the colour table and the legend as before.
    Color("Colored Palette 1");
    EXPECT_EQ(form.ResultState, ResultKind::Coloured);
    EXPECT_TRUE(form.LegendPanel->isVisible());
    // The key, as the keyboard sends it.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(DocumentSnapshot(form), first);
    EXPECT_EQ(form.ResultState, ResultKind::Density);
    EXPECT_EQ(form.ResultCaption, "  2.- Resulting Density Image  (1:1) ");
    EXPECT_EQ(form.ResultImageForm->windowTitle(), "  2.- Resulting Density Image  (1:1) ");
    EXPECT_EQ(ShownColours(*form.ResultImageForm), firstShown);
    EXPECT_EQ(form.Palette->ColorTable, firstTable);
    EXPECT_FALSE(form.SaveLegend->isEnabled());
    EXPECT_FALSE(form.LegendPanel->isVisible());

    // An open forgets the step: its result would be of another image.
    Treat({"120", "200", false, false, "5", false});
    ASSERT_TRUE(form.Undo->isEnabled());
    OpenRaw(kSample);
    EXPECT_FALSE(form.Undo->isEnabled());
}

// The images opened are listed under Files > Recent in the next run too, each
// opening with the filter it was opened with; a file gone is taken off.
TEST_F(DesktopTest, RecentFilesSurviveARestart)
{
    const std::string moved = dir / "moved.raw";
    std::filesystem::copy_file(kSample, moved);
    std::filesystem::copy_file(ChangeFileExt(kSample, ".txt"), ChangeFileExt(moved, ".txt"));
    OpenRaw(moved);
    OpenRaw(kSample);
    OpenThrough(form.OpenSpeedButton, kTown, 2);
    form.close();

    TMainForm next;
    next.show();
    EXPECT_EQ(next.OpenPictureDialog.FilterIndex, 2) << "the filter of the last image opened";
    emit next.RecentMenu->aboutToShow();
    QList<QAction*> items = next.RecentMenu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text().toStdString(), "&1 " + kTown);
    EXPECT_EQ(items[1]->text().toStdString(), "&2 " + kSample);
    EXPECT_EQ(items[2]->text().toStdString(), "&3 " + moved);
    items[1]->trigger();
    EXPECT_EQ(next.ImagePath, kSample);
    EXPECT_EQ(next.LineCount, 400);
    EXPECT_EQ(next.ImageDirectory, ExtractFileDir(kSample)) << "opened as a raw image";

    std::filesystem::remove(moved);
    emit next.RecentMenu->aboutToShow();
    items = next.RecentMenu->actions();
    ASSERT_EQ(items.size(), 3);
    QString text;
    {
        ModalScript gone({KeepMessage("CAUTION", &text)});
        items[2]->trigger();
    }
    EXPECT_TRUE(text.contains("is not there any more")) << text.toStdString();
    EXPECT_EQ(next.ImagePath, kSample) << "nothing else opened";
    emit next.RecentMenu->aboutToShow();
    EXPECT_EQ(next.RecentMenu->actions().size(), 2);
}

// Fit to Window picks the largest step that shows the whole image, whatever it was.
TEST_F(DesktopTest, FitToWindowShowsTheWholeImage)
{
    OpenRaw(kSample);  // 600 x 400
    const struct {
        int width, height;  // of the view without scroll bars
        int32_t factor;
        const char* caption;
    } rows[] = {
        {600, 400, 1, "(1:1)"},  {599, 400, -2, "(1:2) "}, {1200, 800, 2, "(2:1) "},
        {1800, 799, 1, "(1:1)"}, {250, 300, -3, "(1:3) "},
    };
    QMdiSubWindow* window = form.ImageForm;
    form.MdiArea->setActiveSubWindow(window);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        form.ImageForm->ZoomFactor = 5;
        const QSize frame = window->size() - form.ImageForm->View->maximumViewportSize();
        window->resize(QSize(row.width, row.height) + frame);
        QApplication::processEvents();
        ASSERT_EQ(form.ImageForm->View->maximumViewportSize(), QSize(row.width, row.height));
        form.FitWindow->trigger();
        EXPECT_EQ(form.ImageForm->ZoomFactor, row.factor);
        EXPECT_EQ(form.ImageForm->windowTitle().toStdString(), form.ImageTitle + " " + row.caption);
        EXPECT_LE(form.ImageForm->HorzRange(), row.width);
        EXPECT_LE(form.ImageForm->VertRange(), row.height);
        QApplication::processEvents();
        EXPECT_FALSE(form.ImageForm->View->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(form.ImageForm->View->verticalScrollBar()->isVisible());
    }
}

// The legend panel shows what Save Legend writes, follows the last colouring,
// and hides until there is one.
TEST_F(DesktopTest, LegendPanelShowsTheLastColouringsLegend)
{
    EXPECT_FALSE(form.LegendPanel->isVisible());
    EXPECT_TRUE(form.dockWidgetArea(form.LegendPanel) == Qt::RightDockWidgetArea);
    OpenRaw(kSample);
    Treat(kForest);
    EXPECT_FALSE(form.LegendPanel->isVisible());
    for (const char* palette : {"Colored Palette 1", "Colored Palette 4"}) {
        SCOPED_TRACE(palette);
        Color(palette);
        EXPECT_TRUE(form.LegendPanel->isVisible());
        const std::string png = dir / "legend.png";
        {
            ModalScript script({ChooseFile("Save Legend", png, 1)});
            form.SaveLegend->trigger();
        }
        QImage saved(QString::fromStdString(png));
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(form.LegendPanel->Picture.convertToFormat(QImage::Format_RGB32),
                  saved.convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(form.LegendPanel->LegendLabel->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                  saved.convertToFormat(QImage::Format_RGB32));
    }
}

// `densimap FILE` opens FILE at start, as a drop of it: a relative name from the
// folder it was started in, with the filter its name matches.
TEST_F(DesktopTest, FilesOfTheCommandLineOpenAtStart)
{
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(DENSIMAP_SOURCE_DIR);
    form.OpenStartFiles({"samples/scan.raw"});
    std::filesystem::current_path(here);
    EXPECT_EQ(form.ImagePath, kSample);
    EXPECT_EQ(form.ImageTitle, "  1.- " + kSample);
    EXPECT_EQ(form.LineCount, 400);
    EXPECT_EQ(form.ColumnCount, 600);
    EXPECT_EQ(form.MdiArea->activeSubWindow(), form.ImageForm);
}

// A GeoTIFF chosen under the raw filter is pointed to the filter that opens it
// before any size is asked, and the open dialog comes back.
TEST_F(DesktopTest, AnImageChosenAsRawIsPointedToItsFilter)
{
    const std::string map = dir / "map.tif";
    Raster samples = AllocateRaster(4, 3);
    ASSERT_TRUE(WriteGeoTiff(map, samples, {}, nullptr));
    const DocumentSnapshot before(form);
    QString text;
    OpenThrough(form.OpenSpeedButton, map, 1, {KeepMessage("CAUTION", &text), CancelFile("OPEN IMAGE")});
    EXPECT_TRUE(text.contains("\"Other rasters (GeoTIFF, PNG, PGM, JPEG ...)\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("GeoTIFF")) << text.toStdString();
    EXPECT_EQ(DocumentSnapshot(form), before);
}

// The caption of an image of several bands names the band shown; the save
// dialogs start in the folder of an image other than raw.
TEST_F(DesktopTest, TheCaptionNamesTheBandAndTheSaveStartsBesideTheImage)
{
    std::filesystem::create_directory(dir / "photos");
    const std::string photo = dir / "photos/photo.ppm";
    const std::vector<uint8_t> header = {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n'};
    std::vector<uint8_t> bytes = header;
    for (const uint8_t v : {1, 2, 3, 4, 5, 6})
        bytes.push_back(v);
    WriteBytes(photo, bytes);
    OpenThrough(form.OpenSpeedButton, photo, 3, {[](QWidget* modal) {
                    auto* dialog = qobject_cast<QInputDialog*>(modal);
                    ASSERT_NE(dialog, nullptr);
                    dialog->setTextValue(dialog->comboBoxItems().value(1));
                    dialog->accept();
                }});
    EXPECT_EQ(form.ImageTitle, "  1.- " + photo + ", band 2");
    EXPECT_EQ(form.ImageForm->windowTitle().toStdString(), form.ImageTitle);
    EXPECT_EQ(DocumentSnapshot::Samples(form.OriginalRaster), (std::vector<uint8_t>{2, 5}));
    QString shown;
    ClickThrough(form.SaveBinarSpeedButton, {[&](QWidget* modal) {
                     shown = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
                     qobject_cast<QFileDialog*>(modal)->reject();
                 }});
    EXPECT_EQ(shown.toStdString(), dir / "photos");
}

// The position's words stay in place as its numbers grow: the blanks that pad
// them are drawn as wide as digits.
TEST_F(DesktopTest, ThePositionPanelsWordsStayInPlace)
{
    QLabel* panel = form.StatusPanels[0];
    const QString texts[] = {QString::fromStdString(PositionText(0, 0)), QString::fromStdString(PositionText(12, 40)),
                             QString::fromStdString(PositionText(12345, 23456))};
    std::vector<QImage> drawn;
    for (const QString& text : texts) {
        panel->setText(text);
        drawn.push_back(panel->grab().toImage());
    }
    // Where "Column:" is drawn: after "Line:", five digits' room and two blanks.
    const QFontMetrics metrics = panel->fontMetrics();
    const int left = panel->contentsRect().left() + metrics.horizontalAdvance(QStringLiteral("Line:")) +
                     8 * metrics.horizontalAdvance(QChar(u'0'));
    const int right = left + metrics.horizontalAdvance(QStringLiteral("Column:")) - 2;
    ASSERT_LT(right, drawn[0].width());
    for (size_t k = 1; k < drawn.size(); ++k)
        for (int y = 0; y < drawn[0].height(); ++y)
            for (int x = left; x < right; ++x)
                ASSERT_EQ(drawn[k].pixel(x, y), drawn[0].pixel(x, y))
                    << texts[k].toStdString() << " at " << x << ", " << y;
}

}  // namespace

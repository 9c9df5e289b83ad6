// The Treatment command: the real parameters dialog, the computation, the display.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "DocumentSnapshot.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "density/DensParam.h"
#include "tests/density/NaiveReference.h"
#include "views/ResultImage.h"

namespace {

// Drives the Treatment command through the real main window: an image is opened or set up, the
// modal dialogs are answered by scripted steps, then the result raster, state, titles and painted
// pixels are checked. The steps are handed over before the command starts, because it does not
// return until its dialogs are answered. The 5 x 5 image has results that can be counted by hand,
// while the 600 x 400 sample is compared with a separate reference computation. Runs that are
// cancelled, refused or stopped are judged by document snapshots taken before and after.
const char* const kResultCaption = "  2.- Resulting Density Image  (1:1) ";

class TreatmentTest : public ::testing::Test {
protected:
    // The windows are really shown and sized, since ExpectResultShown grabs painted pixels and
    // fails on an empty view.
    TreatmentTest()
    {
        form.resize(900, 700);
        form.show();
        form.ResultImageForm->resize(400, 300);
    }

    void OpenRaw(const std::string& path)
    {
        // The script must exist before OpenImage is called: the file dialog is modal, so nothing
        // after the call runs until it has been answered.
        ModalScript script({ChooseFile("OPEN IMAGE", path, 1)});
        form.OpenImage();
        ASSERT_TRUE(form.OriginalRaster);
    }

    // Runs the command once, with one step for each modal window in the order they appear. Menu
    // and tool button must lead to the same treatment, so a test can alternate between them.
    void Treat(std::vector<ModalStep> steps, bool fromMenu = false)
    {
        ModalScript script(std::move(steps));
        if (fromMenu)
            form.Treatment->trigger();
        else
            form.TreatmentSpeedButton->click();
    }

    // The result window's view pixels at 1:1 against the result raster.
    void ExpectResultShown()
    {
        // Lets pending resizes and repaints happen first, so that the grab is compared with the
        // settled view.
        QApplication::processEvents();
        const QImage shown = form.ResultImageForm->PaintBox->grab().toImage();
        // Only the part that both the view and the raster have is compared, from the top left
        // corner: a 5 x 5 result uses 5 x 5 pixels of a larger view, and a large result is cut to
        // the view.
        const int lines = std::min(form.LineCount, shown.height());
        const int columns = std::min(form.ColumnCount, shown.width());
        ASSERT_GT(lines, 0);
        ASSERT_GT(columns, 0);
        for (int i = 0; i < lines; ++i)
            for (int j = 0; j < columns; ++j) {
                const int v = form.ResultRaster[i][j];
                ASSERT_EQ(shown.pixel(j, i), qRgb(v, v, v)) << "column " << j << ", line " << i;
            }
    }

    // Declared before the form and so destroyed after it: the folder outlives the window that
    // opened files in it.
    TempDir dir;
    TMainForm form;
};

// 200 on the item pixels (X), 10 elsewhere.
const char* const kWorked[5] = {"..XXX", ".XX..", "XXX..", "..XX.", "...XX"};

// The 25 samples carry no size of their own, so it goes into a text file of the same base name.
// Both numbers are 5, so their order does not matter here.
void WriteWorkedExample(const TempDir& dir)
{
    std::vector<uint8_t> bytes;
    for (const char* line : kWorked)
        for (int j = 0; j < 5; ++j)
            bytes.push_back(line[j] == 'X' ? 200 : 10);
    WriteBytes(dir / "worked.raw", bytes);
    WriteText(dir / "worked.txt", "5\n5\n");
}

}  // namespace

TEST_F(TreatmentTest, WorkedExampleIsComputedAndShown)
{
    WriteWorkedExample(dir);
    OpenRaw(dir / "worked.raw");
    const struct {
        DensityAnswer answer;
        uint8_t interior[3][3];
    } rows[] = {
        {{"100", "255", {"RadioButton2", "RadioButton3", "RadioButton5"}, "1"},
         {{66, 66, 55}, {66, 66, 44}, {44, 55, 55}}},
        {{"100", "255", {"RadioButton1"}, nullptr}, {{66, 66, 0}, {66, 66, 0}, {0, 55, 55}}},
        {{"100", "255", {"RadioButton2", "RadioButton6"}, nullptr},
         {{169, 169, 141}, {169, 169, 113}, {113, 141, 141}}},
        {{"100", "255", {"RadioButton4", "RadioButton5"}, "1"}, {{59, 80, 40}, {80, 80, 40}, {40, 59, 59}}},
        {{"100", "255", {"RadioButton1", "RadioButton6"}, nullptr}, {{152, 204, 0}, {204, 204, 0}, {0, 152, 152}}},
    };
    bool fromMenu = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.interior[0][0]) + " ...");
        form.ResultState = ResultKind::Coloured;  // after a colouring, too, the treatment sets 1
        // A title no treatment sets, so each pass proves that the caption was written again and
        // not left from the row before.
        form.ResultImageForm->setWindowTitle("something else");
        Treat({AnswerDensity(row.answer)}, fromMenu);
        fromMenu = !fromMenu;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                // A window of radius 1 fits only around the middle 3 x 3 pixels; the outer ring
                // must be 0.
                const bool interior = i >= 1 && i <= 3 && j >= 1 && j <= 3;
                EXPECT_EQ(form.ResultRaster[i][j], interior ? row.interior[i - 1][j - 1] : 0) << i << ", " << j;
            }
        EXPECT_EQ(form.ResultState, ResultKind::Density);
        EXPECT_EQ(form.ResultTitle, "  2.- Resulting Density Image");
        EXPECT_EQ(form.ResultCaption, kResultCaption);
        EXPECT_EQ(form.ResultImageForm->windowTitle(), kResultCaption);
        EXPECT_EQ(form.MdiArea->activeSubWindow(), form.ResultImageForm);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ExpectResultShown();
    }
    // The original stays as it was.
    EXPECT_EQ(form.OriginalRaster[0][2], 200);
    EXPECT_EQ(form.OriginalRaster[0][0], 10);
}

TEST_F(TreatmentTest, CancelChangesNothing)
{
    WriteWorkedExample(dir);
    OpenRaw(dir / "worked.raw");
    // A mark that a treatment would overwrite with 66 here. It is set before the snapshot, so a
    // result raster that was cleared or computed in spite of the cancel shows up.
    form.ResultRaster[2][2] = 77;
    const DocumentSnapshot before(form);
    Treat({AnswerDensity({"100", "255", {"RadioButton2", "RadioButton3", "RadioButton5"}, "1", true})});
    EXPECT_EQ(DocumentSnapshot(form), before);
    EXPECT_EQ(form.ResultImageForm->windowTitle(), "Image (1:1)");
    EXPECT_TRUE(form.ResultTitle.empty());
}

// The parameters dialog shown again after a refusal: the values as typed are
// checked, then `then` answers it.
ModalStep ExpectAskedAgain(const char* size, const char* shape, ModalStep then)
{
    // Captures by value, because the step runs after this function has returned. The two strings
    // are captured as pointers only, so callers must pass text that lives on, such as literals.
    return [=](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), " Parameters");
        auto* form = qobject_cast<TDensParamForm*>(modal);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->MinEdit->text(), "100");
        EXPECT_EQ(form->MaxEdit->text(), "255");
        EXPECT_TRUE(modal->findChild<QAbstractButton*>(shape)->isChecked());
        // RadioButton3 is the square, whose size is in RangeEdit; the circle's is in RadiusEdit.
        const bool square = std::string(shape) == "RadioButton3";
        EXPECT_EQ((square ? form->RangeEdit : form->RadiusEdit)->text(), size);
        // Comes last, since the answer closes the dialog whose fields were just read.
        then(modal);
    };
}

TEST_F(TreatmentTest, RefusedParametersShowTheReasonAndAreAskedAgain)
{
    WriteWorkedExample(dir);
    OpenRaw(dir / "worked.raw");
    form.ResultRaster[2][2] = 77;
    const struct {
        DensityAnswer answer;
        const char* shape;
        const char* message;
    } rows[] = {
        {{"100", "255", {"RadioButton2", "RadioButton4", "RadioButton5"}, "0"},
         "RadioButton4",
         "The radius of the circle must be at least 1."},
        {{"100", "255", {"RadioButton3"}, "-1"}, "RadioButton3", "The range of the square must be 0 or more."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        const DocumentSnapshot before(form);
        // Refused twice, then cancelled: nothing changes.
        const DensityAnswer cancel{"100", "255", {}, nullptr, true};
        // Five modal windows in a row: answer, message, dialog again, message, dialog again. The
        // second answer changes no size, so the same value is refused once more, and only the
        // cancel ends the loop.
        Treat({AnswerDensity(row.answer), ExpectMessage("CAUTION", row.message),
               ExpectAskedAgain(row.answer.size, row.shape, AnswerDensity({"100", "255", {}, nullptr})),
               ExpectMessage("CAUTION", row.message),
               ExpectAskedAgain(row.answer.size, row.shape, AnswerDensity(cancel))});
        EXPECT_EQ(DocumentSnapshot(form), before);
        EXPECT_EQ(form.ResultRaster[2][2], 77);
        EXPECT_EQ(form.ResultImageForm->windowTitle(), "Image (1:1)");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // Corrected there, the treatment runs with the corrected value.
    Treat({AnswerDensity(rows[0].answer), ExpectMessage("CAUTION", rows[0].message),
           ExpectAskedAgain("0", "RadioButton4", AnswerDensity({"100", "255", {}, "1"}))});
    EXPECT_EQ(form.ResultState, ResultKind::Density);
    // The last answer selected no button and typed only the size, so the circle chosen in the
    // refused attempt was still in force.
    EXPECT_EQ(form.DensParamForm->WindowRadius, 1);
    EXPECT_EQ(form.ResultRaster[2][2], 80);  // 4 of the 5 pixels of the radius-1 disk
    EXPECT_EQ(form.ResultImageForm->windowTitle(), kResultCaption);
}

// With no image open the command still asks for parameters and completes, setting the state and
// caption as usual.
TEST_F(TreatmentTest, WithoutAnImageShowsAnEmptyResult)
{
    Treat({AnswerDensity({"100", "255", {"RadioButton2", "RadioButton3", "RadioButton5"}, "1"})});
    EXPECT_EQ(form.ResultState, ResultKind::Density);
    EXPECT_EQ(form.ResultImageForm->windowTitle(), kResultCaption);
    // The bitmap must be set, which proves that a display took place, yet hold no pixels.
    ASSERT_TRUE(form.ResultImageForm->DisplayBitmap.has_value());
    EXPECT_TRUE(form.ResultImageForm->DisplayBitmap->isNull() || form.ResultImageForm->DisplayBitmap->size().isEmpty());
}

// More columns than lines, so that exchanging the two anywhere would show in the comparison.
TEST_F(TreatmentTest, TypicalRunOnTheLandscapeSample)
{
    const std::string sample = std::string(DENSIMAP_SOURCE_DIR) + "/samples/scan.raw";
    OpenRaw(sample);
    ASSERT_EQ(form.LineCount, 400);
    ASSERT_EQ(form.ColumnCount, 600);
    Treat({AnswerDensity({"100", "255", {"RadioButton2", "RadioButton4", "RadioButton5"}, "5"})});

    EXPECT_EQ(form.ResultImageForm->windowTitle(), kResultCaption);
    EXPECT_EQ(form.ResultState, ResultKind::Density);
    // The dialog itself supplies the parameters, so the reference below works with what was really
    // read from the fields.
    const DensityParameters& p = *form.DensParamForm;
    EXPECT_EQ(p.MinThreshold, 100);
    EXPECT_EQ(p.MaxThreshold, 255);
    EXPECT_EQ(p.TreatmentType, 2);
    EXPECT_EQ(p.WindowShape, 2);
    EXPECT_EQ(p.WindowRadius, 5);
    EXPECT_EQ(p.DynamicScale, 1);
    // 73 pixels, not the 81 offsets with x² + y² <= 25: the reference cannot be replaced by that
    // simpler circle test.
    EXPECT_EQ(naive::PixelCount(naive::LiteralDisk(5)), 73);

    const std::vector<uint8_t> expected = naive::Density(form.OriginalRaster, p);
    int mismatches = 0;
    bool someInterior = false;
    for (int i = 0; i < 400; ++i)
        for (int j = 0; j < 600; ++j) {
            const bool border = i < 5 || i >= 395 || j < 5 || j >= 595;
            const uint8_t got = form.ResultRaster[i][j];
            if (border) {
                EXPECT_EQ(got, 0) << i << ", " << j;
            }
            // Values strictly between 0 and 100 need a window with both item and background;
            // without them a result of nothing but extremes could pass unnoticed.
            someInterior |= !border && got > 0 && got < 100;
            // The count rises only on a difference, and just the first five are printed, so a
            // wrong result does not flood the log with up to 240000 lines.
            if (got != expected[static_cast<std::size_t>(i) * 600 + j] && ++mismatches <= 5)
                ADD_FAILURE() << "line " << i << ", column " << j << ": " << int(got) << " instead of "
                              << int(expected[static_cast<std::size_t>(i) * 600 + j]);
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(someInterior) << "the sample should have edges between item and background";
    ExpectResultShown();
}

TEST_F(TreatmentTest, StoppedTreatmentChangesNothing)
{
    // A treatment of many seconds (a minute here), stopped once its progress
    // shows: with its Cancel button, or with Escape.
    form.OriginalRaster = AllocateRaster(6000, 6000);
    form.ResultRaster = AllocateRaster(6000, 6000);
    ASSERT_TRUE(form.OriginalRaster && form.ResultRaster);
    form.LineCount = form.ColumnCount = 6000;
    // Marks 858 pixels of the diagonal, so that a raster cleared or partly overwritten before the
    // stop differs from the snapshot.
    for (int i = 0; i < 6000; i += 7)
        form.ResultRaster[i][i] = 42;
    form.ResultState = ResultKind::Coloured;
    form.ResultTitle = "  2.- Resulting Density Image";
    form.ResultCaption = kResultCaption;
    IMAGE shown(2, 2, IMAGE::Gray);
    shown.SetGray(1, 0, 200);
    // This title and the Coloured state are not what a finished treatment leaves, so a late update
    // after the stop would be seen.
    form.ResultImageForm->setWindowTitle("the result shown before");
    form.ResultImageForm->ShowImage(shown);
    const QImage bitmap = *form.ResultImageForm->DisplayBitmap;
    const DocumentSnapshot before(form);

    // The second pass uses the same snapshot, so it also shows that a stopped treatment can be
    // started again.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel button");
        int shownValue = -1, maximum = -1;
        QTimer stopper;
        // Runs while Treat is still on the stack, when the treatment lets events through. A
        // shownValue of 0 or more means the stop was already sent, so later ticks do nothing.
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            auto* progress = form.findChild<QProgressDialog*>("TreatmentProgress");
            if (!progress || !progress->isVisible() || shownValue >= 0)
                return;
            shownValue = progress->value();
            maximum = progress->maximum();
            // Sent to the box's window, as the window system delivers them.
            QWindow* window = progress->windowHandle();
            ASSERT_NE(window, nullptr);
            if (escape) {
                QTest::keyClick(window, Qt::Key_Escape);
            } else {
                auto* cancel = progress->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                EXPECT_EQ(cancel->text(), "Cancel");
                // The click goes to the window, so the centre of the button is converted to the
                // coordinates of the progress box.
                QTest::mouseClick(window, Qt::LeftButton, {}, cancel->mapTo(progress, cancel->rect().center()));
            }
        });
        stopper.start(20);
        // A radius of 1200 makes each window huge yet still leaves 6000 - 2400 = 3600 lines and
        // columns of interior to compute, time enough for a 20 ms timer to catch the progress.
        Treat({AnswerDensity({"0", "127", {"RadioButton2", "RadioButton4", "RadioButton5"}, "1200"})});
        stopper.stop();
        EXPECT_GE(shownValue, 0) << "the progress never showed";
        // Below the maximum, the treatment was stopped midway and had not simply finished.
        EXPECT_LT(shownValue, maximum);
        EXPECT_EQ(DocumentSnapshot(form), before);
        EXPECT_EQ(form.ResultState, ResultKind::Coloured);
        EXPECT_EQ(form.ResultTitle, "  2.- Resulting Density Image");
        EXPECT_EQ(form.ResultCaption, kResultCaption);
        EXPECT_EQ(form.ResultImageForm->windowTitle().toStdString(), "the result shown before");
        EXPECT_TRUE(*form.ResultImageForm->DisplayBitmap == bitmap);
        // The box must be gone on return; one left behind could be found by name in the next pass.
        EXPECT_EQ(form.findChild<QProgressDialog*>("TreatmentProgress"), nullptr);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

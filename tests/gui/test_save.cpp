// The save command driven through its real dialogs.

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "DocumentSnapshot.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "color/PaletteForm.h"

namespace {

const QString kSave = "SAVE RESULT";
const QString kColored = "Saving Colored BMP File";

// Each test builds this fixture anew, so each starts with its own folder holding scan.raw and
// scan.txt, an opened image and a known result and palette.
class SaveTest : public ::testing::Test {
protected:
    // A 2 x 3 image opened from the temporary folder, its result filled by hand.
    SaveTest()
    {
        form.show();
        WriteBytes(dir / "scan.raw", {1, 2, 3, 4, 5, 6});
        // The descriptor gives the rows first, then the columns: 2 rows of 3 account for the six
        // samples in scan.raw.
        WriteText(dir / "scan.txt", "2\n3\n");
        {
            // The script has to exist before OpenImage is called, because the dialog is answered
            // while that call is still running.
            ModalScript script({ChooseFile("OPEN IMAGE", dir / "scan.raw", 1)});
            form.OpenImage();
        }
        // Apart from the range ends 0 and 255, the values differ from the opened samples 1 to 6,
        // so a save that wrote the source image instead of the result would show.
        const uint8_t values[2][3] = {{0, 50, 100}, {7, 8, 255}};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                form.ResultRaster[i][j] = values[i][j];
        // The three channels run differently, so swapped channels or a shifted index change the
        // bytes. Entry 200 gets red 200, green 55 and blue 0x164, whose low byte is 100.
        for (int e = 0; e < 256; ++e) {
            form.Palette->ColorTable.Cells[e].Red = e;
            form.Palette->ColorTable.Cells[e].Green = 255 - e;
            form.Palette->ColorTable.Cells[e].Blue = 0x100 + e / 2;  // only the low byte is written
        }
    }

    // The bitmap the writer must produce for the result above.
    std::vector<uint8_t> ExpectedBmp() const
    {
        // Bitmap palette entries are stored as blue, green, red and a zero byte, so entry 200
        // becomes 100, 55, 200, 0.
        std::vector<uint8_t> palette;
        for (int e = 0; e < 256; ++e)
            palette.insert(palette.end(),
                           {static_cast<uint8_t>(e / 2), static_cast<uint8_t>(255 - e), static_cast<uint8_t>(e), 0});
        // Width comes before height here, while the raster is indexed by row first, hence [y][x].
        return MakeBmp(
            3, 2, 8, [this](int x, int y) { return form.ResultRaster[y][x]; }, palette, 10000);
    }

    void Save(std::vector<ModalStep> steps) { ClickThrough(form.SaveBinarSpeedButton, std::move(steps)); }

    // Declared before the form, so the folder exists before the form is built and outlives it:
    // members are destroyed in reverse order.
    TempDir dir;
    TMainForm form;
};

}  // namespace

TEST_F(SaveTest, RawWritesTheDescriptorAndTheSamples)
{
    QString shownFolder;
    Save({ChooseFile(kSave, dir / "out", 1, &shownFolder), ExpectMessage("CAUTION", "Cont_Save = 0")});
    EXPECT_EQ(shownFolder.toStdString(), form.ImageDirectory);
    EXPECT_EQ(ReadText(dir / "out.txt"), "2\n3\n1\n0\n255\n");
    // The samples follow row by row, with no padding between the rows, unlike in a bitmap.
    EXPECT_EQ(ReadBytes(dir / "out.raw"), (std::vector<uint8_t>{0, 50, 100, 7, 8, 255}));
    // The chosen name stays as it was picked; the extension appears in SavePath alone.
    EXPECT_EQ(form.ChosenFileName, dir / "out");
    EXPECT_EQ(form.SavePath, dir / "out.raw");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    // A null override cursor means that any cursor set during the save has been taken back.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SaveTest, TypedExtensionIsKept)
{
    // The extension is appended even to a name that has one, so result.raw yields result.raw.raw
    // and result.raw.txt.
    Save({ChooseFile(kSave, dir / "result.raw", 1), ExpectMessage("CAUTION", "Cont_Save = 0")});
    EXPECT_TRUE(std::filesystem::exists(dir / "result.raw.raw"));
    EXPECT_EQ(ReadText(dir / "result.raw.txt"), "2\n3\n1\n0\n255\n");

    Save({ChooseFile(kSave, dir / "result.bmp", 2), ExpectMessage("CAUTION", "Cont_Save = 0")});
    EXPECT_EQ(ReadBytes(dir / "result.bmp.bmp"), ExpectedBmp());
    EXPECT_FALSE(std::filesystem::exists(dir / "result.bmp"));
    EXPECT_EQ(form.SavePath, dir / "result.bmp.bmp");
}

TEST_F(SaveTest, ColoredResultWritesTheColouredBitmapThroughItsFirstFilter)
{
    // The result's state selects the dialog: here the first filter writes the bitmap, which is the
    // second filter in the plain save dialog.
    form.ResultState = ResultKind::Coloured;
    Save({ChooseFile(kColored, dir / "colored", 1), ExpectMessage("CAUTION", "Cont_Save = 0")});
    EXPECT_EQ(ReadBytes(dir / "colored.bmp"), ExpectedBmp());
    EXPECT_EQ(form.ChosenFileName, dir / "colored");
    EXPECT_EQ(form.SavePath, dir / "colored.bmp");
}

TEST_F(SaveTest, CancelWritesNothingAndSaysNothing)
{
    for (ResultKind state : {ResultKind::Density, ResultKind::Coloured}) {
        form.ResultState = state;
        const DocumentSnapshot before(form);
        // Only the file dialog is scripted, since a cancelled save brings up no message after it.
        Save({CancelFile(state == ResultKind::Coloured ? kColored : kSave)});
        EXPECT_EQ(DocumentSnapshot(form), before);
    }
    // The two files are scan.raw and scan.txt from the fixture.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST_F(SaveTest, MissingFolderReportsMinusOne)
{
    const std::string missing = dir / "no such folder";
    Save({ChooseFile(kSave, missing + "/out", 1), ExpectMessage("CAUTION", "Cont_Save = -1")});
    Save({ChooseFile(kSave, missing + "/out", 2), ExpectMessage("CAUTION", "Cont_Save = -1")});
    form.ResultState = ResultKind::Coloured;
    Save({ChooseFile(kColored, missing + "/out", 1), ExpectMessage("CAUTION", "Cont_Save = -1")});
    // The save does not create the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The message of a failed save: its code as always, and below it the reason the system gave.
ModalStep ExpectFailedSave(const std::string& reason)
{
    // Capturing by value copies the reason, which the step needs later, when the caller's
    // temporary string is gone.
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "CAUTION");
        EXPECT_EQ(box->text(), "Cont_Save = -1");
        // The reason may stand within a longer text, so it is searched for, not compared whole.
        EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(reason)))
            << box->informativeText().toStdString();
        // Return closes the box, which lets the save that is waiting on it finish.
        QTest::keyClick(box, Qt::Key_Return);
    };
}

TEST_F(SaveTest, AFailedSaveNamesTheReason)
{
    // A folder under the descriptor's name cannot be replaced by a file, which makes the save fail
    // even for root.
    std::filesystem::create_directory(dir / "old.txt");
    Save({ChooseFile(kSave, dir / "old", 1),
          ExpectFailedSave("cannot replace " + dir / "old.txt" + " (Is a directory)")});
    const std::string missing = dir / "no such folder";
    Save({ChooseFile(kSave, missing + "/out", 2),
          ExpectFailedSave("cannot create " + missing + "/out.bmp (No such file or directory)")});
    // For the third filter just the path is checked, not the wording around it.
    Save({ChooseFile(kSave, missing + "/out", 3), ExpectFailedSave(missing + "/out.tif")});
}

TEST_F(SaveTest, FailedSaveKeepsTheFilesItWouldHaveReplaced)
{
    // The descriptor's name is taken by a folder: the save stops there.
    WriteBytes(dir / "old.raw", {9, 9, 9});
    std::filesystem::create_directory(dir / "old.txt");
    Save({ChooseFile(kSave, dir / "old", 1), ExpectMessage("CAUTION", "Cont_Save = -1")});
    EXPECT_EQ(ReadBytes(dir / "old.raw"), (std::vector<uint8_t>{9, 9, 9}));

    // The raw file's name is taken by a folder: the descriptor beside it,
    // the other half of the pair, stays as it was.
    std::filesystem::create_directory(dir / "pair.raw");
    WriteText(dir / "pair.raw/keep", "kept");
    // The 7 x 7 size differs from the 2 x 3 that this save would write, so a replaced descriptor
    // would be noticed.
    WriteText(dir / "pair.txt", "7\n7\n1\n0\n255\n");
    Save({ChooseFile(kSave, dir / "pair", 1), ExpectMessage("CAUTION", "Cont_Save = -1")});
    EXPECT_EQ(ReadText(dir / "pair.txt"), "7\n7\n1\n0\n255\n");
    EXPECT_EQ(ReadText(dir / "pair.raw/keep"), "kept");

    // The bitmap's name is taken by a folder that holds a file.
    std::filesystem::create_directory(dir / "old.bmp");
    WriteText(dir / "old.bmp/keep", "kept");
    Save({ChooseFile(kSave, dir / "old", 2), ExpectMessage("CAUTION", "Cont_Save = -1")});
    EXPECT_EQ(ReadText(dir / "old.bmp/keep"), "kept");

    // Nothing was left behind by the failed saves.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted before the comparison; a
    // leftover temporary file would appear as an extra name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.bmp", "old.raw", "old.txt", "pair.raw", "pair.txt", "scan.raw",
                                               "scan.txt"}));
}

TEST_F(SaveTest, ResultRightAfterAnOpenIsAllZero)
{
    // The new image is 2 x 2, so neither the size nor the values of the fixture's result may carry
    // over.
    WriteBytes(dir / "next.raw", {1, 2, 3, 4});
    WriteText(dir / "next.txt", "2 2");
    {
        ModalScript script({ChooseFile("OPEN IMAGE", dir / "next.raw", 1)});
        form.OpenImage();
    }
    Save({ChooseFile(kSave, dir / "zero", 1), ExpectMessage("CAUTION", "Cont_Save = 0")});
    EXPECT_EQ(ReadBytes(dir / "zero.raw"), std::vector<uint8_t>(4, 0));
    // The last two lines are 0 and 255 even for an all-zero result, so they do not follow the
    // samples' own range.
    EXPECT_EQ(ReadText(dir / "zero.txt"), "2\n2\n1\n0\n255\n");
}

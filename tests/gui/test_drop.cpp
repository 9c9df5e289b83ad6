// Files dropped on the main window or on an image window open as if chosen in
// the open dialog with the filter their name matches.

#include <QApplication>
#include <QDropEvent>
#include <QMdiArea>
#include <QMimeData>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include "DocumentSnapshot.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "raster/FileNames.h"
#include "raster/ForeignRaster.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

namespace {

// Start of the message expected for two of the refused bitmaps below, the 32 x 32 one and the
// 24-bit one; it is matched as a prefix.
const QString kRbv = "This program does not take into account RBV Bitmap";

// What the target answered to a drag. The defaults describe a refusal, and the field order matters
// because SendDrop fills them by position.
struct DragResult {
    bool entered = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A file manager's drag of `files` over `target`, dropped there, offering a
// copy or a move (a move is what it proposes).
DragResult SendDrop(QWidget* target, const QStringList& files)
{
    // The events keep only a pointer to the mime data, so it has to outlive both of them.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter({10, 10}, actions, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the handlers have run, so the answers can be read straight from the
    // events. The drop is sent even when the enter was refused, which a real drag would not do; so
    // each refusal is seen on its own.
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

// Each test gets a fresh form and an empty folder. Drop() delivers the files and lets the opening
// run, then ExpectOpened() or a DocumentSnapshot comparison judges the outcome.
class DropTest : public ::testing::Test {
protected:
    DropTest() { form.show(); }

    // Drops `paths` on `target` with `steps` for the dialogs that follow.
    void Drop(QWidget* target, const std::vector<std::string>& paths, std::vector<ModalStep> steps = {})
    {
        QStringList files;
        for (const std::string& path : paths)
            files << QString::fromStdString(path);
        // Installed before the events are sent, because the dialogs of the opening run inside
        // processEvents() below and would wait there for an answer.
        ModalScript script(std::move(steps));
        // A copy taken before the drop: an equal path after SendDrop shows that the handler only
        // queued the opening.
        const std::string shownBefore = form.ImagePath;
        const DragResult result = SendDrop(target, files);
        EXPECT_TRUE(result.entered);
        EXPECT_TRUE(result.dropped);
        EXPECT_EQ(result.action, Qt::CopyAction);  // the file manager keeps its file
        EXPECT_EQ(form.ImagePath, shownBefore) << "opened before the drop returned";
        // Runs the queued opening together with its dialogs; until here the document is unchanged.
        QCoreApplication::processEvents();
        // Fails when an expected dialog never came up.
        EXPECT_TRUE(script.Done());
    }

    // A raw image of 2 x 3 with its descriptor.
    std::string SmallRaw(const std::string& name)
    {
        const std::string path = dir / (name + ".raw");
        // Six samples for 2 lines of 3 columns; the descriptor gives the lines first.
        WriteBytes(path, {1, 2, 3, 4, 5, 6});
        WriteText(dir / (name + ".txt"), "2\n3\n");
        return path;
    }

    // Checks the state an opened image leaves in the form. A failing ASSERT leaves only this
    // helper, not the test that called it.
    void ExpectOpened(const std::string& path, int32_t lines, int32_t columns)
    {
        EXPECT_EQ(form.ImagePath, path);
        EXPECT_EQ(form.ChosenFileName, path);
        EXPECT_EQ(form.ImageTitle, "  1.- " + path);
        EXPECT_EQ(form.ImageForm->windowTitle().toStdString(), form.ImageTitle);
        EXPECT_EQ(form.LineCount, lines);
        EXPECT_EQ(form.ColumnCount, columns);
        ASSERT_TRUE(form.OriginalRaster);
        ASSERT_TRUE(form.ResultRaster);
        EXPECT_EQ(form.MdiArea->activeSubWindow(), form.ImageForm);
        // No wait cursor may remain once the opening is over.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // Declared before the form, so the folder exists before the form is built and is removed only
    // after the form is gone.
    TempDir dir;
    TMainForm form;
};

}  // namespace

TEST_F(DropTest, RawImageWithDescriptorOnEveryWindow)
{
    // A drop is no use of the open dialog: its filter stays as it was.
    form.OpenPictureDialog.FilterIndex = 2;
    // The casts give the list one element type; the three windows have different classes.
    for (QWidget* target : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.ImageForm),
                            static_cast<QWidget*>(form.ResultImageForm)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        // A different name for each target, so that the path left by the previous round cannot
        // satisfy the checks.
        const std::string path = SmallRaw("scan-" + target->objectName().toStdString());
        Drop(target, {path});
        ExpectOpened(path, 2, 3);
        EXPECT_EQ(DocumentSnapshot::Samples(form.OriginalRaster), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(form.ImageDirectory, dir.Path().string());
        EXPECT_EQ(form.DescriptorFileName, ChangeFileExt(path, ".txt"));
        EXPECT_EQ(form.OpenPictureDialog.FilterIndex, 2);
        // The next open dialog starts where the dropped image came from.
        EXPECT_EQ(form.OpenPictureDialog.InitialDir, dir.Path().string());
    }
}

TEST_F(DropTest, RawImageWithoutDescriptorAsksItsSize)
{
    const std::string path = dir / "FIELD.RAW";  // the filters take either case
    // 20 bytes, just what the answered 4 lines x 5 columns need.
    WriteBytes(path, std::vector<uint8_t>(4 * 5, 9));
    Drop(form.ImageForm, {path}, {AnswerSize("4", "5")});
    ExpectOpened(path, 4, 5);
    // The answered size is kept as a descriptor beside the image, with a lower-case extension even
    // for FIELD.RAW.
    EXPECT_EQ(ReadText(dir / "FIELD.txt"), "4\n5\n");
}

TEST_F(DropTest, BitmapOpensAsABitmap)
{
    const std::string path = dir / "town.bmp";
    // MakeBmp takes the width first, while ExpectOpened takes the lines first: 64 x 40 becomes 40,
    // 64.
    WriteBytes(path, MakeBmp(64, 40, 8, [](int x, int y) { return static_cast<uint8_t>(x + y); }));
    Drop(form.ResultImageForm, {path});
    ExpectOpened(path, 40, 64);
    // The last pixel of the last line is 63 + 39 = 102. Lines read in the reverse order would give
    // 63 + 0 = 63 here.
    EXPECT_EQ(form.OriginalRaster[39][63], 63 + 39);
    EXPECT_TRUE(form.ImageDirectory.empty());  // bitmaps do not move the save dialogs' folder
    EXPECT_EQ(form.OpenPictureDialog.InitialDir, dir.Path().string());
}

TEST_F(DropTest, GeoTiffOpensWithItsGrid)
{
    const std::string path = dir / "map.tif";
    // Columns come first here too, so the last cell is [2][6] and the image opens as 3 lines x 7
    // columns.
    Raster map = AllocateRaster(7, 3);
    map[2][6] = 200;
    const GeoTransform grid = {440720, 60, 0, 3751320, 0, -60};
    ASSERT_TRUE(WriteGeoTiff(path, map, {grid, std::string(), std::nullopt, {}}, nullptr));
    Drop(&form, {path});
    ExpectOpened(path, 3, 7);
    EXPECT_EQ(form.OriginalRaster[2][6], 200);
    EXPECT_EQ(form.OriginalPlace.Transform, grid);
}

// Refusals give the open command's messages, and no dialog follows them: the
// user did not use one.
TEST_F(DropTest, RefusedFilesSayWhyAndChangeNothing)
{
    // An image is opened first, so that a refusal has a document it could spoil.
    Drop(&form, {SmallRaw("good")});
    const DocumentSnapshot before(form);
    const std::string initialDir = form.OpenPictureDialog.InitialDir;

    WriteBytes(dir / "small.bmp", MakeBmp(32, 32, 8, [](int, int) { return 5; }));
    WriteBytes(dir / "deep.bmp", MakeBmp(40, 40, 24, [](int, int) { return 5; }));
    WriteText(dir / "text.bmp", "hello");
    WriteText(dir / "notes.txt", "hello");
    WriteText(dir / "fake.png", "hello");
    WriteBytes(dir / "bad.raw", {1, 2, 3});
    WriteText(dir / "bad.txt", "lines 4\n");
    const struct {
        const char* name;
        QString start;  // the message begins so
    } rows[] = {
        {"small.bmp", kRbv},
        {"deep.bmp", kRbv},
        {"text.bmp", "The bitmap " + QString::fromStdString(dir / "text.bmp") + " cannot be opened: "},
        {"bad.raw", "The image " + QString::fromStdString(dir / "bad.raw") + " cannot be opened: "},
        {"fake.png", "The image " + QString::fromStdString(dir / "fake.png") + " cannot be opened: "},
        {"notes.txt", "The file " + QString::fromStdString(dir / "notes.txt") +
                          " cannot be opened: its name matches none of the open dialog's filters "
                          "(Raw Image [*.raw], Bitmap [*.bmp], Other rasters (GeoTIFF, PNG, PGM, JPEG ...))."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString text;
        // The single step allows one message and no more; a second dialog would find no step left.
        Drop(form.ImageForm, {dir / row.name}, {KeepMessage("CAUTION", &text)});
        EXPECT_TRUE(text.startsWith(row.start)) << text.toStdString();
        EXPECT_EQ(DocumentSnapshot(form), before);
        EXPECT_EQ(form.OpenPictureDialog.InitialDir, initialDir);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(DropTest, SeveralFilesOpenTheFirstAndSaySo)
{
    const std::string first = SmallRaw("first");
    const std::string second = SmallRaw("second");
    const std::string third = dir / "third.bmp";
    // third.bmp is never written: it counts among the dropped files, but only the first is opened.
    Drop(&form, {first, second, third},
         {ExpectMessage("CAUTION", QString::fromStdString("3 files were dropped. One image is opened at a time: "
                                                          "the first of them, " +
                                                          first + "."))});
    ExpectOpened(first, 2, 3);

    // When the first is refused, that is said too, and nothing else opens.
    WriteText(dir / "first.txt", "0\n0\n");
    // Taken with the first image still open; its descriptor now says 0 x 0, so dropping it again
    // is refused. The second file is valid, yet must not be opened in its place.
    const DocumentSnapshot before(form);
    QString refusal;
    Drop(&form, {first, second},
         {ExpectMessage("CAUTION", QString::fromStdString("2 files were dropped. One image is opened at a time: "
                                                          "the first of them, " +
                                                          first + ".")),
          KeepMessage("CAUTION", &refusal)});
    EXPECT_TRUE(refusal.contains("first.txt")) << refusal.toStdString();
    EXPECT_EQ(DocumentSnapshot(form), before);
}

// While a treatment reads the image, drops are refused like the other input.
TEST_F(DropTest, NoDropDuringATreatment)
{
    // 36 million cells keep the treatment busy long enough for the timer to fire and the progress
    // box to appear.
    form.OriginalRaster = AllocateRaster(6000, 6000);
    form.ResultRaster = AllocateRaster(6000, 6000);
    ASSERT_TRUE(form.OriginalRaster && form.ResultRaster);
    form.LineCount = form.ColumnCount = 6000;
    // A file that would open at any other time, so the refusal can come only from the running
    // treatment.
    const std::string path = SmallRaw("scan");
    const DocumentSnapshot before(form);
    std::vector<DragResult> tried;
    bool stopped = false;
    QTimer during;
    // Runs from the events handled while the click below has not yet returned. The first tick that
    // finds the progress box tries both drops; a later one, once the box is visible, cancels with
    // Escape.
    QObject::connect(&during, &QTimer::timeout, [&] {
        auto* progress = form.findChild<QProgressDialog*>("TreatmentProgress");
        if (!progress)
            return;
        if (tried.empty()) {  // the progress box is not shown yet
            for (QWidget* target : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.ImageForm)})
                tried.push_back(SendDrop(target, {QString::fromStdString(path)}));
            return;
        }
        // The flag limits this to one key press, though the timer goes on ticking.
        if (progress->isVisible() && !stopped) {
            stopped = true;
            QTest::keyClick(progress->windowHandle(), Qt::Key_Escape);
        }
    });
    during.start(20);
    {
        ModalScript script({AnswerDensity({"0", "127", {"RadioButton2", "RadioButton4", "RadioButton5"}, "1200"})});
        form.TreatmentSpeedButton->click();
    }
    during.stop();
    // Gives an opening queued by a wrongly accepted drop the chance to run, so that the last
    // comparison would show it.
    QCoreApplication::processEvents();
    // Fewer than two means that no tick met the progress box, and the loop below would have
    // nothing to check.
    ASSERT_EQ(tried.size(), 2u);
    for (const DragResult& result : tried) {
        EXPECT_FALSE(result.entered);
        EXPECT_FALSE(result.dropped);
    }
    EXPECT_TRUE(stopped);
    // Covers both the refused drops and the cancelled treatment: neither may change the document.
    EXPECT_EQ(DocumentSnapshot(form), before);
}

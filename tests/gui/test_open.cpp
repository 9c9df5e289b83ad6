// The open command driven through its real dialogs.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMdiArea>
#include <QToolButton>

#include <gtest/gtest.h>

#include "DocumentSnapshot.h"
#include "GuiTestSupport.h"
#include "app/ImageSize.h"
#include "app/MainWindow.h"
#include "platform/Screen.h"
#include "tests/Watchdog.h"
#include "views/ImageWindow.h"

namespace {

const QString kOpen = "OPEN IMAGE";
// The caution for a bitmap whose file is larger than twice its pixel count: a 32 x 32 bitmap of 8
// bits takes 2102 bytes, and 2 * 32 * 32 is 2048, so it is refused with this text.
const QString kRbv = "This program does not take into account RBV Bitmap";

// Samples count up from `first` and wrap at 256, so Ramp(20000, 0) repeats 0..255. Starting at 1
// keeps a short ramp free of zeros, which tells the original raster from the zero-filled result
// raster.
std::vector<uint8_t> Ramp(std::size_t n, uint8_t first = 1)
{
    std::vector<uint8_t> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = static_cast<uint8_t>(first + k);
    return v;
}

// Each test gets its own folder and main form. `more` in Open lists the dialogs expected after the
// file dialog, in the order they appear; filter index 1 reads raw files and 2 reads bitmaps.
class OpenTest : public ::testing::Test {
protected:
    OpenTest() { form.show(); }

    // Opens `path` with filter `index` and answers nothing else.
    void Open(const std::string& path, int index, std::vector<ModalStep> more = {})
    {
        OpenThrough(form.OpenSpeedButton, path, index, std::move(more));
    }

    // A 2 x 3 raw image with its descriptor, so that a failed open has a document to keep.
    void OpenSmallImage()
    {
        const std::string good = dir / "good.raw";
        // Six samples match the 2 lines of 3 columns in good.txt. The descriptor shares the
        // image's name with .txt in place of .raw, and gives the line count first.
        WriteBytes(good, Ramp(6));
        WriteText(dir / "good.txt", "2 3");
        Open(good, 1);
    }

    // The raster is measured against the form's own counts, so a test checks those counts
    // separately. A failed ASSERT here leaves this helper but not the calling test, which goes on
    // with its next line.
    void ExpectRaster(const Raster& raster, const std::vector<uint8_t>& samples)
    {
        ASSERT_TRUE(raster);
        ASSERT_EQ(raster.Lines(), form.LineCount);
        ASSERT_EQ(raster.Columns(), form.ColumnCount);
        EXPECT_EQ(DocumentSnapshot::Samples(raster), samples);
    }

    // Declared before the form, so the folder is built first and is destroyed after the form has
    // gone.
    TempDir dir;
    TMainForm form;
};

}  // namespace

TEST_F(OpenTest, RawImageWithDescriptor)
{
    const std::string path = dir / "scan.raw";
    WriteBytes(path, Ramp(6));
    // The two counts may stand on separate lines, as here, or be parted by a blank, as in "2 3".
    WriteText(dir / "scan.txt", "2\n3\n");
    form.ResultState = ResultKind::Coloured;  // the open leaves it as it is

    Open(path, 1);

    EXPECT_EQ(form.LineCount, 2);
    EXPECT_EQ(form.ColumnCount, 3);
    ExpectRaster(form.OriginalRaster, {1, 2, 3, 4, 5, 6});
    ExpectRaster(form.ResultRaster, std::vector<uint8_t>(6, 0));
    EXPECT_EQ(form.ResultState, ResultKind::Coloured);
    EXPECT_EQ(form.ChosenFileName, path);
    EXPECT_EQ(form.ImagePath, path);
    EXPECT_EQ(form.ImageTitle, "  1.- " + path);
    EXPECT_EQ(form.ImageDirectory, dir.Path().string());
    EXPECT_EQ(form.DescriptorFileName, dir / "scan.txt");
    EXPECT_EQ(form.ImageForm->Title, form.ImageTitle);
    EXPECT_EQ(form.ImageForm->windowTitle().toStdString(), form.ImageTitle);
    EXPECT_EQ(form.MdiArea->activeSubWindow(), form.ImageForm);
    ASSERT_TRUE(form.ImageForm->DisplayBitmap.has_value());
    // QSize takes the width first, so 2 lines of 3 columns become 3 by 2.
    EXPECT_EQ(form.ImageForm->DisplayBitmap->size(), QSize(3, 2));
    EXPECT_EQ(Screen::Cursor(), Screen::crArrow);
    // A null pointer means that no override cursor is left on Qt's stack, so whatever the open
    // pushed there was also restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(OpenTest, FilterDecidesTheKindNotTheExtension)
{
    // A bitmap chosen with the raw filter is read as raw bytes.
    const std::string path = dir / "picture.bmp";
    // The file is far longer than the 1 x 4 samples its descriptor asks for. The open takes the
    // first four bytes, which are the letters BM and the two bytes after them in the BMP header.
    WriteBytes(path, MakeBmp(64, 64, 8, [](int x, int) { return static_cast<uint8_t>(x); }));
    WriteText(dir / "picture.txt", "1 4");
    Open(path, 1);
    EXPECT_EQ(form.LineCount, 1);
    EXPECT_EQ(form.ColumnCount, 4);
    ExpectRaster(form.OriginalRaster, {'B', 'M', ReadBytes(path)[2], ReadBytes(path)[3]});
    // The dialog keeps the filter for its next showing.
    EXPECT_EQ(form.OpenPictureDialog.FilterIndex, 1);

    // A raw file chosen with the bitmap filter goes to the bitmap reader.
    const std::string raw = dir / "scan.raw";
    WriteBytes(raw, Ramp(6));
    WriteText(dir / "scan.txt", "2 3");
    const DocumentSnapshot before(form);
    QString text;
    // After the message the file dialog is shown again within the same click, so the script needs
    // a cancel to let the open end. The valid scan.txt does not help, since the filter has chosen
    // the bitmap reader.
    Open(raw, 2, {KeepMessage("CAUTION", &text), CancelFile(kOpen)});
    EXPECT_TRUE(text.startsWith("The bitmap " + QString::fromStdString(raw) + " cannot be opened: "))
        << text.toStdString();
    EXPECT_EQ(DocumentSnapshot(form), before);
    EXPECT_EQ(form.OpenPictureDialog.FilterIndex, 2);
}

TEST_F(OpenTest, RawImageWithoutDescriptorAsksTheSizeOnce)
{
    const std::string path = dir / "field.raw";
    WriteBytes(path, Ramp(100 * 200, 0));
    Open(path, 1, {AnswerSize("100", "200")});
    EXPECT_EQ(form.LineCount, 100);
    EXPECT_EQ(form.ColumnCount, 200);
    ExpectRaster(form.OriginalRaster, Ramp(100 * 200, 0));
    // The sizes typed are stored beside the image, lines first, each followed by a newline. The
    // second open below relies on this file.
    EXPECT_EQ(ReadText(dir / "field.txt"), "100\n200\n");
    EXPECT_EQ(form.DescriptorFileName, dir / "field.txt");

    // The second time the descriptor answers (a dialog would fail the script).
    form.LineCount = 0;
    // With the line count set to 0 just above, the 100 checked next has to come from the
    // descriptor and cannot be left over from the first open.
    Open(path, 1);
    EXPECT_EQ(form.LineCount, 100);
    EXPECT_EQ(form.ColumnCount, 200);
}

TEST_F(OpenTest, SizeDialogClosedWithoutTypingKeepsTheCountsHeld)
{
    // Texts left from an earlier use are not what counts.
    form.ImageSizeForm->NumLineEdit->setText("7");
    form.ImageSizeForm->NumColEdit->setText("9");
    const std::string big = dir / "big.raw";
    WriteBytes(big, std::vector<uint8_t>(512 * 512, 40));
    WriteText(dir / "big.txt", "512\n512\n");
    // This gives the document 512 x 512, while the edit boxes of the size dialog still read 7 and
    // 9. The next open can then show which of the two pairs is used.
    Open(big, 1);
    ASSERT_EQ(form.LineCount, 512);

    const std::string other = dir / "other.raw";
    WriteBytes(other, std::vector<uint8_t>(512 * 512, 90));
    // Nothing is typed and the dialog is closed, so the counts come from the document held. They
    // are also written to other.txt as if they had been typed.
    Open(other, 1, {AnswerSize(nullptr, nullptr, true)});
    EXPECT_EQ(form.LineCount, 512);
    EXPECT_EQ(form.ColumnCount, 512);
    EXPECT_EQ(ReadText(dir / "other.txt"), "512\n512\n");
    ExpectRaster(form.OriginalRaster, std::vector<uint8_t>(512 * 512, 90));
    EXPECT_EQ(form.ImageSizeForm->NumLineEdit->text(), "7");
}

TEST_F(OpenTest, SizeDialogReadsTheLeadingNumberAtEveryChange)
{
    // Reading skips leading blanks, takes the sign and digits, and stops at the first other
    // character. No digits gives 0, and a number too big for 32 bits is held at 2147483647. The
    // two rows that expect 0 each follow a row with another value, so a change that was not
    // noticed would show.
    const struct {
        const char* text;
        int32_t count;
    } rows[] = {{"12a", 12}, {"abc", 0}, {"  42", 42}, {"-5", -5}, {"99999999999", 2147483647}, {"", 0}};
    TImageSizeForm& size = *form.ImageSizeForm;
    for (const auto& row : rows) {
        size.NumLineEdit->setText(row.text);
        size.NumColEdit->setText(row.text);
        EXPECT_EQ(size.LineCount, row.count) << row.text;
        EXPECT_EQ(size.ColumnCount, row.count) << row.text;
    }
    // The document's counts move only when an image is accepted.
    EXPECT_EQ(form.LineCount, 0);
    EXPECT_EQ(form.ColumnCount, 0);
}

TEST_F(OpenTest, TypedTwelveAndALetterGivesTwelve)
{
    const std::string path = dir / "strip.raw";
    WriteBytes(path, Ramp(12 * 2));
    Open(path, 1, {AnswerSize("12a", "2")});
    EXPECT_EQ(form.LineCount, 12);
    EXPECT_EQ(form.ColumnCount, 2);
    // The descriptor receives the number read, 12, and not the text "12a" that was typed.
    EXPECT_EQ(ReadText(dir / "strip.txt"), "12\n2\n");
}

TEST_F(OpenTest, UnusableSizeAbandonsTheOpen)
{
    OpenSmallImage();
    const DocumentSnapshot before(form);

    // The last row asks for 70000 * 70000 = 4,900,000,000 samples, more than a 32-bit count can
    // hold, so the product has to be formed in a wider type before it is compared with a limit.
    const struct {
        const char* lines;
        const char* columns;
        const char* why;
    } rows[] = {{"0", "10", "zero lines"},
                {"abc", "10", "no digits"},
                {"-4", "10", "negative"},
                {"70000", "70000", "beyond the largest image"}};
    // A '%' in the name must reach the message as it is.
    const std::string path = dir / "no%3size.raw";
    WriteBytes(path, Ramp(10));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        QString text;
        Open(path, 1, {AnswerSize(row.lines, row.columns), KeepMessage("CAUTION", &text)});
        EXPECT_TRUE(text.startsWith("The size typed gives ")) << text.toStdString();
        // In text built with QString::arg, a "%3" brought in by a file name can be taken for a
        // place marker by a later arg call. The name must therefore come through with its %3
        // intact.
        EXPECT_TRUE(text.contains("no%3size.raw was not opened")) << text.toStdString();
        EXPECT_EQ(DocumentSnapshot(form), before);
        // A refused size must leave no descriptor behind. If one were written, the next row's open
        // would read it instead of asking, and the script waiting for the size dialog would fail.
        EXPECT_FALSE(std::filesystem::exists(dir / "no%3size.txt"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(OpenTest, UnusableDescriptorAbandonsTheOpen)
{
    OpenSmallImage();
    const DocumentSnapshot before(form);

    // These texts fail at different points: no leading number, a negative count, a zero count, and
    // 100000 * 100000 = 10,000,000,000 samples.
    const struct {
        const char* descriptor;
        const char* message;  // what the text must contain
    } rows[] = {
        {"lines 4\n", "does not begin with two whole numbers"},
        {"-2\n3\n", "negative size"},
        {"0\n5\n", "The descriptor file "},
        {"100000 100000\n", "samples an image may have"},
    };
    // A '%' in the name must reach the message as it is.
    const std::string path = dir / "bad%3.raw";
    WriteBytes(path, Ramp(10));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.descriptor);
        WriteText(dir / "bad%3.txt", row.descriptor);
        QString text;
        // No size dialog is scripted: a descriptor that exists but cannot be used ends the open
        // with a message and does not fall back to asking.
        Open(path, 1, {KeepMessage("CAUTION", &text)});
        EXPECT_TRUE(text.contains(row.message)) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(path))) << text.toStdString();
        EXPECT_EQ(DocumentSnapshot(form), before);
        // The faulty descriptor stays exactly as the user left it.
        EXPECT_EQ(ReadText(dir / "bad%3.txt"), row.descriptor);
        EXPECT_TRUE(text.contains(QString::fromStdString(dir / "bad%3.txt")) || text.contains("bad%3.txt"))
            << text.toStdString();
    }
}

TEST_F(OpenTest, DescriptorThatCannotBeWrittenStillOpensTheImage)
{
    // A file in a folder where nothing can be created, even by root.
    const std::string path = "/proc/self/cmdline";
    ASSERT_TRUE(std::filesystem::exists(path));
    QString text;
    Open(path, 1, {AnswerSize("1", "4"), KeepMessage("CAUTION", &text)});
    EXPECT_TRUE(text.startsWith("The descriptor file /proc/self/cmdline.txt could not be written"))
        << text.toStdString();
    // The reason is the system's, not a guess.
    EXPECT_TRUE(text.contains("(cannot create /proc/self/cmdline.txt (")) << text.toStdString();
    EXPECT_EQ(form.LineCount, 1);
    EXPECT_EQ(form.ColumnCount, 4);
    // The original's samples depend on how the test was started, so the result raster is checked
    // instead: 1 x 4 zeros.
    ExpectRaster(form.ResultRaster, {0, 0, 0, 0});
    EXPECT_EQ(form.ImageTitle, "  1.- /proc/self/cmdline");
}

TEST_F(OpenTest, CancelLeavesEverythingUnchanged)
{
    const std::string path = dir / "scan.raw";
    WriteBytes(path, Ramp(6));
    WriteText(dir / "scan.txt", "3 2");
    Open(path, 1);
    const DocumentSnapshot before(form);
    {
        ModalScript script({CancelFile(kOpen)});
        // The open starts from the Open action here, where the other tests mostly click the speed
        // button.
        form.Open->trigger();
    }
    EXPECT_EQ(DocumentSnapshot(form), before);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(OpenTest, BitmapSizeTest)
{
    // A bitmap is accepted when 2 * width * height is at least the file size. An 8-bit file here
    // has 1078 bytes before its pixels, and its lines are padded to 4 bytes: 34 x 34 takes 1078 +
    // 36 * 34 = 2302, which is within 2312. At 24 bits the pixels alone take 3 bytes each, so the
    // test fails at any size.
    const struct {
        int32_t width, height;
        int bits;
        bool accepted;
    } rows[] = {
        {32, 32, 8, false},                       // 2102 bytes against 2048
        {34, 34, 8, true},                        // 2302 bytes against 2312
        {64, 64, 8, true},  {64, 64, 24, false},  // every 24-bit file
        {35, 34, 8, true},                        // padded lines: 2302 bytes against 2380
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + " x " + std::to_string(row.bits));
        // A new form for each row keeps an accepted bitmap from being the document held when the
        // next row is tried.
        TMainForm fresh;
        fresh.show();
        const std::string path = dir / "test.bmp";
        // The two factors differ, so swapped axes or lines read in the wrong vertical order give
        // other values. BMP files usually store the bottom line first. Sums above 255 wrap: (63,
        // 63) gives 630, stored as 118.
        auto pixel = [](int x, int y) { return static_cast<uint8_t>(x * 3 + y * 7); };
        WriteBytes(path, MakeBmp(row.width, row.height, row.bits, pixel));
        const DocumentSnapshot before(fresh);
        // The rule is worked out again from the file really written, in 64 bits, so a row that no
        // longer fits what MakeBmp produces is reported as a mistake in the table and not in the
        // program.
        const bool accepted = 2 * int64_t{row.width} * row.height >= static_cast<int64_t>(ReadBytes(path).size());
        ASSERT_EQ(accepted, row.accepted) << "the table is wrong";
        {
            std::vector<ModalStep> steps{ChooseFile(kOpen, path, 2)};
            if (!accepted) {
                steps.push_back(ExpectMessage("CAUTION", kRbv));
                steps.push_back(CancelFile(kOpen));  // the dialog comes back
            }
            ModalScript script(std::move(steps));
            fresh.OpenSpeedButton->click();
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (!accepted) {
            EXPECT_EQ(DocumentSnapshot(fresh), before);
            continue;
        }
        EXPECT_EQ(fresh.LineCount, row.height);
        EXPECT_EQ(fresh.ColumnCount, row.width);
        ASSERT_TRUE(fresh.OriginalRaster);
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x)
                ASSERT_EQ(fresh.OriginalRaster[y][x], pixel(x, y)) << x << ", " << y;
        EXPECT_EQ(DocumentSnapshot::Samples(fresh.ResultRaster), std::vector<uint8_t>(row.width * row.height, 0));
        // Bitmaps do not move the folder the save dialogs start in.
        EXPECT_TRUE(fresh.ImageDirectory.empty());
        EXPECT_EQ(fresh.ImageTitle, "  1.- " + path);
    }
}

TEST_F(OpenTest, RefusedBitmapThenAnotherFile)
{
    const std::string small = dir / "small.bmp";
    WriteBytes(small, MakeBmp(32, 32, 8, [](int, int) { return 5; }));
    const std::string good = dir / "good.bmp";
    WriteBytes(good, MakeBmp(64, 64, 8, [](int, int) { return 9; }));
    // One click covers both files: the refusal brings the dialog back, and the second choice is
    // made in it.
    Open(small, 2, {ExpectMessage("CAUTION", kRbv), ChooseFile(kOpen, good, 2)});
    EXPECT_EQ(form.LineCount, 64);
    EXPECT_EQ(form.ColumnCount, 64);
    EXPECT_EQ(form.ImagePath, good);
    EXPECT_EQ(form.OriginalRaster[63][63], 9);
}

TEST_F(OpenTest, BitmapTheReaderRefusesSaysWhy)
{
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    } rows[] = {
        {"text.bmp", {'h', 'e', 'l', 'l', 'o'}, "not a BMP file"},
        {"cut.bmp",
         [] {
             // The full file has 5174 bytes. Cut at 2000 it keeps its 1078 bytes of headers and
             // palette, then 922 bytes of pixels, which is 14 whole lines of 64 and part of
             // another. The reader therefore meets a valid header and runs out of pixels.
             auto b = MakeBmp(64, 64, 8, [](int, int) { return 1; });
             b.resize(2000);
             return b;
         }(),
         "the file ends"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / row.name;
        WriteBytes(path, row.bytes);
        const DocumentSnapshot before(form);
        QString text;
        Open(path, 2, {KeepMessage("CAUTION", &text), CancelFile(kOpen)});
        EXPECT_TRUE(text.startsWith("The bitmap " + QString::fromStdString(path) + " cannot be opened: "))
            << text.toStdString();
        EXPECT_TRUE(text.contains(row.why)) << text.toStdString();
        EXPECT_EQ(DocumentSnapshot(form), before);
    }
}

TEST_F(OpenTest, LongAndNonAsciiPaths)
{
    // Far beyond 121 characters, with blanks and letters outside ASCII.
    std::filesystem::path folder = dir.Path();
    for (int k = 0; k < 6; ++k)
        folder /= "dossier d'images numéro " + std::to_string(k);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "carte été.raw").string();
    // The six folders and the file name give 178 bytes with their slashes, each é counting as two
    // in UTF-8. The rest comes from the temporary folder, whose length varies, so the total is
    // checked before the open.
    ASSERT_GT(path.size(), 200u);
    WriteBytes(path, Ramp(4));
    WriteText((folder / "carte été.txt").string(), "2\n2\n");
    Open(path, 1);
    EXPECT_EQ(form.ImagePath, path);
    EXPECT_EQ(form.ImageTitle, "  1.- " + path);
    EXPECT_EQ(form.ImageForm->windowTitle(), QString::fromUtf8("  1.- " + path));
    ExpectRaster(form.OriginalRaster, {1, 2, 3, 4});
}

TEST_F(OpenTest, OpenDialogStartsInTheImagesFolderOrHome)
{
    const QString home = QDir::homePath();
    const QString images = QDir(home).filePath("images");
    // The expected folder depends on the machine: the images folder in the home directory if it
    // exists, else the home directory itself. encodeName turns the QString into the bytes used for
    // file names, the form InitialDir holds.
    const std::string expected = QFile::encodeName(QDir(images).exists() ? images : home).toStdString();
    EXPECT_EQ(form.OpenPictureDialog.InitialDir, expected);
}

TEST_F(OpenTest, ImageWindowShowsTheImagePixelForPixel)
{
    const int lines = 30, columns = 40;
    std::vector<uint8_t> samples(lines * columns);
    for (int i = 0; i < lines; ++i)
        for (int j = 0; j < columns; ++j)
            samples[i * columns + j] = static_cast<uint8_t>((i * 37 + j * 11) % 256);
    const std::string path = dir / "pattern.raw";
    WriteBytes(path, samples);
    WriteText(dir / "pattern.txt", "30\n40\n");
    form.resize(800, 600);
    // The window is made larger than the 40 x 30 image so that all of it can be visible at once.
    form.ImageForm->resize(300, 250);
    Open(path, 1);
    // Pending layout and paint events are handled before the paint box is grabbed.
    QApplication::processEvents();

    const QImage shown = form.ImageForm->PaintBox->grab().toImage();
    // These must stop the test, because QImage::pixel is not valid outside the image.
    ASSERT_GE(shown.width(), columns);
    ASSERT_GE(shown.height(), lines);
    for (int i = 0; i < lines; ++i)
        for (int j = 0; j < columns; ++j) {
            const int v = samples[i * columns + j];
            ASSERT_EQ(shown.pixel(j, i), qRgb(v, v, v)) << "column " << j << ", line " << i;
        }
}

TEST_F(OpenTest, NamedPipesAreRefusedAtOnce)
{
    // A plain open would wait for ever for a writer to come.
    OpenSmallImage();
    ASSERT_EQ(mkfifo((dir / "pipe.raw").c_str(), 0600), 0);
    // pipe.raw gets a good descriptor, so the refusal has to come from the raw file itself.
    // piped.raw is the reverse: good samples with a pipe as descriptor.
    WriteText(dir / "pipe.txt", "2 3");
    WriteBytes(dir / "piped.raw", Ramp(6));
    ASSERT_EQ(mkfifo((dir / "piped.txt").c_str(), 0600), 0);
    const DocumentSnapshot before(form);
    Watchdog watchdog(60, "opening a named pipe");
    const struct {
        const char* file;
        const char* message;
    } rows[] = {
        {"pipe.raw", "the raw file pipe.raw is not a regular file (it is a named pipe)"},
        {"piped.raw", "the descriptor file piped.txt is not a regular file (it is a named pipe)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        QString text;
        Open(dir / row.file, 1, {KeepMessage("CAUTION", &text)});
        EXPECT_TRUE(text.contains(row.message)) << text.toStdString();
        EXPECT_EQ(DocumentSnapshot(form), before);
    }
}

TEST_F(OpenTest, TheDialogListsProcWithoutReadingItsFiles)
{
    // Telling a file's type from its content would wait for ever on /proc/kmsg,
    // and closing the dialog waits for its listing to end.
    if (!std::filesystem::exists("/proc/kmsg"))
        GTEST_SKIP() << "no /proc/kmsg";
    Watchdog watchdog(60, "the open dialog listing /proc");
    int listed = 0;
    ModalScript script({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // This is the object name Qt gives the name box of its own file dialog. A native dialog of
        // the platform would have no such child, nor the file system model looked up next.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(model, nullptr);
        // As the user types it: the completer lists the folder, the view follows.
        edit->setText("/proc/");
        dialog->setDirectory("/proc");
        // Listed, then a second for the types of its files to be looked up.
        QElapsedTimer waited;
        waited.start();
        // QFileSystemModel lists a folder in a worker thread, and its rows arrive through the
        // event loop. The count stays 0 until events are processed, so the loop pumps them for at
        // most 10 seconds.
        while (waited.elapsed() < 10000 && (listed = model->rowCount(model->index("/proc"))) == 0)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        waited.restart();
        while (waited.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        dialog->reject();
    }});
    // This call returns when the dialog has been rejected by the step above, so `listed` is final
    // when it is checked. It is still 0 if the listing never arrived.
    form.OpenImage();
    EXPECT_GT(listed, 0);
}

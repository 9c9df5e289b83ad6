// The message boxes as the user reads them: paths whole on one line, and a
// refused file pointed to the filter that opens it.

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include "DocumentSnapshot.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "raster/FileNames.h"
#include "platform/MessageBox.h"
#include "raster/ForeignRaster.h"

namespace {

const QString kOpen = "OPEN IMAGE";
const QString kOtherFilter = "\"Other rasters (GeoTIFF, PNG, PGM, JPEG ...)\"";

// The lines the box's text is drawn on, as QLabel breaks them at its width,
// without the invisible joiners.
QStringList ShownLines(const QMessageBox& box)
{
    const auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    if (!label) {
        ADD_FAILURE() << "no message label";
        return {};
    }
    QString text = label->text();
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        lines << text.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed();
    }
    layout.endLayout();
    return lines;
}

// A message box step that keeps the lines it shows.
ModalStep KeepLines(QStringList* lines)
{
    return [=](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            *lines = ShownLines(*box);
        KeepMessage("CAUTION", nullptr)(modal);
    };
}

class MessagesTest : public ::testing::Test {
protected:
    MessagesTest() { form.show(); }
    TempDir dir;
    TMainForm form;
};

}  // namespace

// The drop of two files names the first: its folder and name on one line, the
// middle left out when the whole is too long for a box.
TEST_F(MessagesTest, PathsAreNeverBrokenInside)
{
    const struct {
        const char* what;
        int folders;
        bool shortened;
    } rows[] = {{"a path a box can hold", 1, false}, {"a path too long for a box", 12, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::path folder = dir.Path();
        for (int k = 0; k < row.folders; ++k)
            folder /= "images-" + std::to_string(k);
        std::filesystem::create_directories(folder);
        const std::string first = (folder / "first.raw").string();
        const std::string second = (folder / "second.raw").string();
        for (const std::string& path : {first, second}) {
            WriteBytes(path, {1, 2, 3, 4, 5, 6});
            WriteText(ChangeFileExt(path, ".txt"), "2\n3\n");
        }
        QStringList lines;
        {
            ModalScript script({KeepLines(&lines)});
            form.OpenDroppedFiles({QString::fromStdString(first), QString::fromStdString(second)});
        }
        const QString path = QString::fromStdString(first);
        const QString head = path.left(12);
        const auto whole = [&](const QString& line) {
            if (!row.shortened)
                return line.contains(path);
            const qsizetype start = line.indexOf(head);
            const qsizetype dots = line.indexOf(QChar(0x2026), start);
            return start >= 0 && dots > start && line.indexOf("/first.raw", dots) > dots;
        };
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), whole)) << lines.join(" | ").toStdString();
        EXPECT_EQ(form.ImagePath, first);
    }
}

// A dropped file of a kind no filter opens is named whole, on one line, when
// the box has room for it: with blanks in its folders and name, and without.
TEST_F(MessagesTest, ADroppedPathIsWholeOnOneLineWhereItFits)
{
    for (const char* name :
         {"drop dir/a-long-folder/notes-about-land map.xyz", "drop-dir/a-long-folder/notes-about-land-map.xyz"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = dir.Path() / name;
        std::filesystem::create_directories(file.parent_path());
        WriteText(file.string(), "notes");
        const QString path = QString::fromStdString(file.string());
        // The case: a path the screen leaves room for, longer than the old limit.
        ASSERT_LE(QFontMetrics(QApplication::font("QMessageBox")).horizontalAdvance(path), MessagePathWidth());
        ASSERT_GT(QFontMetrics(QApplication::font("QMessageBox")).horizontalAdvance(path), kMessagePathWidth);
        QStringList lines;
        {
            ModalScript script({KeepLines(&lines)});
            form.OpenDroppedFiles({path});
        }
        for (QString& line : lines)
            line.replace(QChar(0x00A0), u' ');
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(path); }))
            << lines.join(" | ").toStdString();
    }
}

// A GeoTIFF chosen with the bitmap filter, or dropped under a bitmap's name,
// is refused with the filter that opens it named.
TEST_F(MessagesTest, ARefusedBitmapNamesTheFilterThatOpensIt)
{
    const std::string map = dir / "map.tif";
    Raster samples = AllocateRaster(4, 3);
    ASSERT_TRUE(WriteGeoTiff(map, samples, {}, nullptr));
    std::filesystem::copy_file(map, dir / "map.bmp");
    WriteText(dir / "text.bmp", "hello");
    const DocumentSnapshot before(form);
    const struct {
        const char* what;
        std::string path;
        bool drop;
        bool named;
    } rows[] = {
        {"GeoTIFF chosen as a bitmap", map, false, true},
        {"GeoTIFF dropped as map.bmp", dir / "map.bmp", true, true},
        {"text chosen as a bitmap", dir / "text.bmp", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QString text;
        if (row.drop) {
            ModalScript script({KeepMessage("CAUTION", &text)});
            form.OpenDroppedFiles({QString::fromStdString(row.path)});
        } else {
            OpenThrough(form.OpenSpeedButton, row.path, 2, {KeepMessage("CAUTION", &text), CancelFile(kOpen)});
        }
        EXPECT_TRUE(text.startsWith("The bitmap " + QString::fromStdString(row.path) + " cannot be opened: "))
            << text.toStdString();
        EXPECT_EQ(text.contains(kOtherFilter), row.named) << text.toStdString();
        EXPECT_EQ(DocumentSnapshot(form), before);
    }
}

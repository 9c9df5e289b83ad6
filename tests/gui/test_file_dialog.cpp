// The file dialogs show the filter labels as the commands write them, and each
// label still applies its pattern and maps to its index.

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "platform/FileDialog.h"

namespace {

// The names the dialog lists in the folder it shows, once it has read them.
QSet<QString> Listed(QFileDialog* dialog, const QSet<QString>& expected)
{
    auto* list = dialog->findChild<QListView*>("listView");
    QSet<QString> names;
    if (!list)
        return names;
    const auto read = [&] {
        names.clear();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            names << list->model()->index(row, 0, root).data().toString();
        return names == expected;
    };
    (void)QTest::qWaitFor(read, 5000);
    return names;
}

}  // namespace

TEST(FileDialog, LabelsAsWrittenPatternsApplied)
{
    TempDir dir;
    for (const char* name : {"a.raw", "b.bmp", "c.txt", "d.tif", "e.png", "f.jpeg"})
        WriteText(dir / name, "x");
    const struct {
        std::string filter;
        QStringList labels;
        std::vector<QSet<QString>> listed;  // per filter, in order
    } rows[] = {
        {"Raw Image [*.raw]|*.raw|Bitmap [*.bmp]|*.bmp",
         {"Raw Image [*.raw]", "Bitmap [*.bmp]"},
         {{"a.raw"}, {"b.bmp"}}},
        // A label with parentheses of its own.
        {"Raw Image [*.raw]|*.raw|Other rasters (GeoTIFF, PNG, PGM, JPEG ...)|*.tif;*.png;*.jpeg",
         {"Raw Image [*.raw]", "Other rasters (GeoTIFF, PNG, PGM, JPEG ...)"},
         {{"a.raw"}, {"d.tif", "e.png", "f.jpeg"}}},
        {"Bitmap (*.bmp)|*.bmp", {"Bitmap (*.bmp)"}, {{"b.bmp"}}},
        {"Images|*.raw;*.bmp", {"Images"}, {{"a.raw", "b.bmp"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.filter);
        FileDialog files(FileDialog::OpenMode);
        files.Filter = row.filter;
        files.InitialDir = dir.Path().string();
        const int last = static_cast<int>(row.labels.size());
        // Walks the filters from the first to the last with the keyboard, as a
        // user does, and confirms a file with the last one.
        ModalScript script({[&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(types, nullptr);
            QStringList shown;
            for (int k = 0; k < types->count(); ++k)
                shown << types->itemText(k);
            EXPECT_EQ(shown, row.labels);
            for (int k = 0; k < last; ++k) {
                if (k > 0)
                    QTest::keyClick(types, Qt::Key_Down);
                EXPECT_EQ(types->currentIndex(), k);
                EXPECT_EQ(Listed(dialog, row.listed[k]), row.listed[k]) << "filter " << k + 1;
            }
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(dir / "b.bmp"));
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        }});
        ASSERT_TRUE(files.Execute(nullptr));
        EXPECT_EQ(files.FilterIndex, last);
        EXPECT_EQ(files.FileName, dir / "b.bmp");
    }
}

// The next showing starts with the filter confirmed last.
TEST(FileDialog, StartsWithTheFilterConfirmedLast)
{
    TempDir dir;
    WriteText(dir / "b.bmp", "x");
    FileDialog files(FileDialog::OpenMode);
    files.Filter = "Raw Image [*.raw]|*.raw|Bitmap [*.bmp]|*.bmp";
    files.InitialDir = dir.Path().string();
    files.FilterIndex = 2;
    QString shown;
    ModalScript script({[&](QWidget* modal) {
        shown = modal->findChild<QComboBox*>("fileTypeCombo")->currentText();
        qobject_cast<QDialog*>(modal)->reject();
    }});
    EXPECT_FALSE(files.Execute(nullptr));
    EXPECT_EQ(shown, "Bitmap [*.bmp]");
    EXPECT_EQ(files.FilterIndex, 2);
}

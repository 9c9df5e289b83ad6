// What is kept between runs: the folder the open dialog starts in and the main
// window's place, in the settings folder each test gets for itself.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "app/MainWindow.h"

namespace {

const QString kOpen = "OPEN IMAGE";

std::string DefaultFolder()
{
    const QString home = QDir::homePath();
    const QString images = QDir(home).filePath("images");
    return QFile::encodeName(QDir(images).exists() ? images : home).toStdString();
}

// The application's settings file, its folder made.
QString SettingsFile()
{
    const QString file = QSettings().fileName();
    QDir().mkpath(QFileInfo(file).path());
    return file;
}

class SettingsTest : public ::testing::Test {
protected:
    void OpenFrom(TMainForm& form, const std::string& path, QString* shown = nullptr)
    {
        ModalScript script({ChooseFile(kOpen, path, 1, shown)});
        form.OpenImage();
        ASSERT_EQ(form.ImagePath, path);
    }

    TempDir dir;
};

}  // namespace

TEST_F(SettingsTest, KeptInTheTestsOwnFolder)
{
    const QString temp = QDir::tempPath() + '/';
    EXPECT_TRUE(QSettings().fileName().startsWith(temp)) << QSettings().fileName().toStdString();
    // Qt's file dialog keeps its history beside them.
    const std::string path = dir / "scan.raw";
    WriteBytes(path, {1, 2});
    WriteText(dir / "scan.txt", "1\n2\n");
    TMainForm form;
    form.show();
    OpenFrom(form, path);
    const QSettings qt(QSettings::UserScope, "QtProject");
    EXPECT_TRUE(qt.fileName().startsWith(temp)) << qt.fileName().toStdString();
    EXPECT_TRUE(QFileInfo::exists(qt.fileName()));
    EXPECT_TRUE(qt.childGroups().contains("FileDialog"));
}

TEST_F(SettingsTest, OpenFolderIsKeptBetweenRuns)
{
    const std::filesystem::path maps = dir.Path() / "maps é";
    std::filesystem::create_directory(maps);
    const std::string path = (maps / "scan.raw").string();
    WriteBytes(path, {1, 2, 3, 4, 5, 6});
    WriteText((maps / "scan.txt").string(), "2\n3\n");
    {
        TMainForm first;
        first.show();
        EXPECT_EQ(first.OpenPictureDialog.InitialDir, DefaultFolder());
        OpenFrom(first, path);
        EXPECT_EQ(first.OpenPictureDialog.InitialDir, maps.string());
    }
    EXPECT_TRUE(QFileInfo::exists(QSettings().fileName()));

    TMainForm next;
    next.show();
    EXPECT_EQ(next.OpenPictureDialog.InitialDir, maps.string());
    QString shown;
    OpenFrom(next, path, &shown);
    EXPECT_EQ(shown.toStdString(), maps.string());

    // A folder that went away gives the default again.
    std::filesystem::remove_all(maps);
    TMainForm later;
    EXPECT_EQ(later.OpenPictureDialog.InitialDir, DefaultFolder());
}

TEST_F(SettingsTest, WindowPlaceIsKeptBetweenRuns)
{
    const QRect place(30, 40, 700, 500);
    for (bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        {
            TMainForm first;
            first.show();
            first.setGeometry(place);
            if (maximised)
                first.showMaximized();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
            first.close();
        }
        TMainForm next;
        next.ShowAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
        EXPECT_EQ(next.isMaximized(), maximised);
        EXPECT_EQ(next.normalGeometry(), place);
        if (!maximised) {
            EXPECT_EQ(next.geometry(), place);
        }
    }
}

TEST_F(SettingsTest, FirstRunAndPlaceOffEveryScreenStartMaximised)
{
    {
        TMainForm first;
        first.ShowAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        EXPECT_TRUE(first.isMaximized());
        first.close();  // maximised, as it started
    }
    {
        TMainForm second;
        second.ShowAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        EXPECT_TRUE(second.isMaximized());
        // Where a screen that is gone showed it.
        second.showNormal();
        second.setGeometry(QRect(50000, 40000, 700, 500));
        ASSERT_FALSE(QGuiApplication::primaryScreen()->availableGeometry().intersects(second.normalGeometry()));
        second.close();
    }
    TMainForm third;
    third.ShowAtStart();
    EXPECT_TRUE(third.isMaximized());
}

// A missing, damaged or unreadable settings file gives the defaults, without a
// failure or a warning (a Qt warning fails the test), and the program runs on.
TEST_F(SettingsTest, BrokenSettingsGiveTheDefaults)
{
    const QString file = SettingsFile();
    const std::string garbage("\x00\xff\xfe[[[=\n\x01Folder=@ByteArray(\n\x9c\x80[MainWindow]\nGeometry=@Rect(\\", 58);
    const struct {
        const char* what;
        std::string content;  // written as the settings file
        bool folder;           // a folder in the file's place
    } rows[] = {
        {"no file", {}, false},
        {"garbage bytes", garbage, false},
        {"a folder in its place", {}, true},
        {"values of the wrong kind",
         "[OpenDialog]\nFolder=@Rect(1 2 3 4)\n[MainWindow]\nGeometry=hello\nNormalGeometry=@Rect(0 0 700 500)\n",
         false},
        {"a damaged place and a file for a folder",
         "[OpenDialog]\nFolder=/proc/self/cmdline\n[MainWindow]\nGeometry=@ByteArray(not a place)\n"
         "NormalGeometry=@Rect(0 0 700 500)\n",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(QFile::encodeName(file).toStdString());
        if (row.folder)
            QDir().mkpath(file);
        else if (!row.content.empty())
            WriteText(QFile::encodeName(file).toStdString(), row.content);
        TMainForm form;
        EXPECT_EQ(form.OpenPictureDialog.InitialDir, DefaultFolder());
        form.ShowAtStart();
        EXPECT_TRUE(form.isMaximized());
        form.close();
    }
    // Where the file cannot be read for its permissions (root reads it anyway).
    if (geteuid() != 0) {
        std::filesystem::remove_all(QFile::encodeName(file).toStdString());
        WriteText(QFile::encodeName(file).toStdString(), "[OpenDialog]\nFolder=/\n");
        QFile(file).setPermissions({});
        TMainForm form;
        EXPECT_EQ(form.OpenPictureDialog.InitialDir, DefaultFolder());
    }
}

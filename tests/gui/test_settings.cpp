// What is kept between runs: the folder the open dialog starts in and the main
// window's place, in the settings folder each test gets for itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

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
#include "platform/Settings.h"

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

// Should anything open the named pipe `path` for reading and wait there, this
// lets it go after 20 seconds (by opening the other end, which it then reads
// to its end) and says so; a program still held a minute later is ended. A
// hang fails the test instead of holding it.
class PipeWatchdog {
public:
    explicit PipeWatchdog(std::string path) : path_(std::move(path)), thread_([this] { Watch(); }) {}
    ~PipeWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;
    bool Fired() const { return fired_.load(); }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; }))
            return;
        fired_.store(true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; })) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            if (std::chrono::steady_clock::now() > end) {
                std::fprintf(stderr, "still held by the named pipe %s a minute on\n", path_.c_str());
                std::abort();
            }
        }
    }

    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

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
        bool folder;          // a folder in the file's place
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

// A named pipe in the place of the settings file, or of the organisation's file
// that QSettings reads as well, would hold the start for ever (its open waits
// for a writer): it is not opened, the defaults are used, and it is not
// written over when the place and the folder are kept. One in the place of the
// lock file a save takes would hold the save.
TEST_F(SettingsTest, ANamedPipeForTheSettingsFileIsLeftAlone)
{
    const QString file = SettingsFile();
    for (const QString& pipe : {file, QFileInfo(file).path() + ".conf", file + ".lock"}) {
        SCOPED_TRACE(pipe.toStdString());
        const std::string path = QFile::encodeName(pipe).toStdString();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        {
            const PipeWatchdog watchdog(path);
            {
                TMainForm form;
                EXPECT_EQ(form.OpenPictureDialog.InitialDir, DefaultFolder());
                form.ShowAtStart();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
                EXPECT_TRUE(form.isMaximized());
                form.close();
            }
            Settings::SetOpenFolder(dir.Path().string());
            EXPECT_EQ(Settings::OpenFolder(), "");
            EXPECT_FALSE(watchdog.Fired()) << "the settings were read from the named pipe";
        }
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the named pipe was replaced";
        ::unlink(path.c_str());
    }
}

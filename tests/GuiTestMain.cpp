// Runs the window tests inside a QApplication on the offscreen platform; any Qt
// warning fails the test that caused it. Every test starts with no settings:
// the application's and Qt's own (the file dialog's history) go to a folder of
// its own, removed when it ends.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

void FailOnWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The offscreen platform says these for every window it shows (and every tool
    // window it raises); they are noise here.
    if (message == QLatin1String("This plugin does not support propagateSizeHints()") ||
        message == QLatin1String("This plugin does not support raise()"))
        return;
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "Qt: %s\n", text.constData());
    if (type != QtDebugMsg && type != QtInfoMsg)
        ADD_FAILURE() << "Qt printed: " << text.constData();
}

class FreshSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        folder_ = std::make_unique<QTemporaryDir>();
        if (!folder_->isValid()) {
            std::fprintf(stderr, "no temporary folder for the settings: %s\n", qPrintable(folder_->errorString()));
            std::abort();
        }
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, folder_->filePath("user"));
            QSettings::setPath(format, QSettings::SystemScope, folder_->filePath("system"));
        }
    }
    void OnTestEnd(const ::testing::TestInfo&) override { folder_.reset(); }

    std::unique_ptr<QTemporaryDir> folder_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Window tests never need a display, also when run by hand.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef DENSIMAP_TEST_SCALE_FACTOR
    // Screens of several device pixels per pixel.
    qputenv("QT_SCALE_FACTOR", DENSIMAP_TEST_SCALE_FACTOR);
#endif
    // Whatever else Qt keeps goes to its test folders, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Tests close main windows; that must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    // Installed after start-up, which may remark on the environment (XDG_RUNTIME_DIR).
    qInstallMessageHandler(FailOnWarning);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return RUN_ALL_TESTS();
}

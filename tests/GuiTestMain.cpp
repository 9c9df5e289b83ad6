// Runs the window tests inside a QApplication on the offscreen platform; any Qt
// warning fails the test that caused it.

#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>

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

}  // namespace

int main(int argc, char** argv)
{
    // Window tests never need a display, also when run by hand.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Tests close main windows; that must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    // Installed after start-up, which may remark on the environment (XDG_RUNTIME_DIR).
    qInstallMessageHandler(FailOnWarning);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Runs the window tests inside a QApplication; any Qt warning fails the test
// that caused it.
#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>

namespace {

void FailOnWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "Qt: %s\n", text.constData());
    if (type != QtDebugMsg && type != QtInfoMsg)
        ADD_FAILURE() << "Qt printed: " << text.constData();
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Installed after start-up, which may remark on the environment (XDG_RUNTIME_DIR).
    qInstallMessageHandler(FailOnWarning);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

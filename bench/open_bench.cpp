// One measurement of opening a large raw image, for bench/open_memory:
//   open_bench read PATH LINES COLUMNS   reads the file into a fresh raster
//   open_bench open PATH                 opens it in the application and shows it
// Prints "seconds <s>" (from the file chosen to the image shown, or the read
// alone) and "peak_kb <VmHWM>" of the whole process.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "app/MainWindow.h"
#include "raster/RawImage.h"
#include "views/ImageWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

long PeakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void Report(Clock::time_point start, Clock::time_point end)
{
    std::printf("seconds %.6f\npeak_kb %ld\n", std::chrono::duration<double>(end - start).count(), PeakResidentKb());
}

int Read(const std::string& path, int32_t lines, int32_t columns)
{
    const auto start = Clock::now();
    Raster raster = AllocateRaster(columns, lines);
    std::string why;
    if (!raster || !ReadRaw(path, raster, &why)) {
        std::fprintf(stderr, "open_bench: %s\n", why.c_str());
        return 1;
    }
    Report(start, Clock::now());
    return 0;
}

int Open(int argc, char** argv, const QString& path)
{
    QApplication app(argc, argv);
    TMainForm form;
    form.showMaximized();
    QApplication::processEvents();

    // The clock starts when the open dialog is confirmed.
    Clock::time_point start;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
        start = Clock::now();
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    answer.start(10);
    form.OpenImage();
    form.ImageForm->PaintBox->repaint();
    const auto end = Clock::now();
    if (form.LineCount == 0) {
        std::fprintf(stderr, "open_bench: the image was not opened\n");
        return 1;
    }
    Report(start, end);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "read" && argc == 5)
        return Read(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "open" && argc == 3)
        return Open(argc, argv, QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: open_bench read PATH LINES COLUMNS | open_bench open PATH\n");
    return 2;
}

// The image window on a real X server at a scale factor of 2 (run under Xvfb
// by screenshots.sh with QT_SCALE_FACTOR=2): the screen's pixels over the view
// must be its 1:1 drawing with every pixel doubled each way, at 1:1 and zoomed.
// Writes the screenshot, the view as the screen shows it and as expected into
// the folder named on the command line, to be looked at.

#include <cstdio>
#include <fstream>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/MainWindow.h"
#include "views/ImageWindow.h"

namespace {

QString folder;

bool Save(const QImage& image, const QString& name)
{
    const QString path = QDir(folder).filePath(name + ".png");
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// Compares what the screen shows over the view with the view's 1:1 drawing
// doubled; true when they agree to the pixel.
bool Check(TImageForm& window, const QString& name)
{
    QTest::qWait(300);
    QWidget* view = window.PaintBox;
    const qreal ratio = view->devicePixelRatioF();
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    const QRect device(origin * ratio, view->size() * ratio);
    const QImage shown = screen.toImage().copy(device).convertToFormat(QImage::Format_RGB32);

    QImage plain(view->size(), QImage::Format_RGB32);
    view->render(&plain);
    const QImage expected = plain.scaled(view->size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    bool ok =
        Save(screen.toImage(), name + "-screen") && Save(shown, name + "-view") && Save(expected, name + "-expected");
    int wrong = 0;
    if (shown.size() != expected.size()) {
        std::fprintf(stderr, "%s: the view shows %d x %d device pixels, not %d x %d\n", qPrintable(name), shown.width(),
                     shown.height(), expected.width(), expected.height());
        return false;
    }
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            wrong += shown.pixel(x, y) != expected.pixel(x, y);
    if (wrong > 0) {
        std::fprintf(stderr, "%s: %d of %d device pixels differ from the 1:1 drawing doubled\n", qPrintable(name),
                     wrong, shown.width() * shown.height());
        ok = false;
    } else {
        std::printf("%s (%d:1 zoom, scroll %d, %d): %d x %d device pixels, each view pixel a 2 x 2 block\n",
                    qPrintable(name), window.ZoomFactor, window.View->horizontalScrollBar()->value(),
                    window.View->verticalScrollBar()->value(), shown.width(), shown.height());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui_hidpi_check FOLDER\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QApplication::setWindowIcon(ApplicationIcon());

    // A pattern of 200 x 120 gray tones with its descriptor.
    QTemporaryDir files;
    const std::string path = QFile::encodeName(files.filePath("pattern.raw")).toStdString();
    {
        std::vector<char> samples(200 * 120);
        for (int i = 0; i < 120; ++i)
            for (int j = 0; j < 200; ++j)
                samples[static_cast<size_t>(i * 200 + j)] = static_cast<char>((i * 37 + j * 11) % 251);
        std::ofstream(path, std::ios::binary).write(samples.data(), static_cast<std::streamsize>(samples.size()));
        std::ofstream(QFile::encodeName(files.filePath("pattern.txt")).toStdString()) << "120\n200\n";
    }

    TMainForm form;
    form.show();
    // Without a window manager nothing maximises it.
    form.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    if (form.devicePixelRatioF() != 2) {
        std::fprintf(stderr, "the screen has %g device pixels per pixel, not 2 (QT_SCALE_FACTOR=2?)\n",
                     form.devicePixelRatioF());
        return 1;
    }
    if (form.OpenChosenFile(path, 1) != TMainForm::FileOpening::Opened)
        return 1;
    form.ImageForm->resize(300, 200);
    bool ok = Check(*form.ImageForm, "one-to-one");
    form.ImageForm->ZoomKeyPress(ImageFormBase::ZoomKey::In);
    form.ImageForm->ZoomKeyPress(ImageFormBase::ZoomKey::In);
    ok = Check(*form.ImageForm, "three-to-one") && ok;
    std::printf("screenshots in %s\n", qPrintable(QDir(folder).absolutePath()));
    return ok ? 0 : 1;
}

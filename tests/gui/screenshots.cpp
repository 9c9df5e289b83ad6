// Screenshots of the main window, its menus and every dialog it shows, taken
// on a real X server (run under Xvfb by screenshots.sh) into the folder named
// on the command line, to be looked at: nothing cut, nothing overlapping.

#include <cstdio>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/MainWindow.h"
#include "density/DensParam.h"
#include "platform/MessageBox.h"
#include "views/ZoomMath.h"

namespace {

QString folder;
int failures = 0;

void Shoot(const QString& name)
{
    QTest::qWait(150);
    const QString path = QDir(folder).filePath(name + ".png");
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++failures;
    }
}

// Calls `show` (which shows a modal window and waits for it), photographs
// the modal window with `prepare` run on it first, then closes it.
void ShootModal(const QString& name, const std::function<void()>& show,
                const std::function<void(QWidget*)>& prepare = {})
{
    QTimer::singleShot(300, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            std::fprintf(stderr, "%s: no modal window\n", qPrintable(name));
            ++failures;
            return;
        }
        if (prepare)
            prepare(modal);
        Shoot(name);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    show();
}

void ShootMenu(const QString& name, QMenu* menu, const QPoint& at)
{
    menu->popup(at);
    Shoot(name);
    menu->hide();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui_screenshots FOLDER\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QApplication::setWindowIcon(ApplicationIcon());

    TMainForm form;
    form.showMaximized();
    // Without a window manager nothing maximises it.
    form.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    if (!QTest::qWaitForWindowExposed(&form))
        ++failures;
    form.SetStatusPanels("Line: 29999  Column: 29999 ", "R: 255 G: 254 B: 253  ",
                         "Image Size: 30000 lines x 30000 columns  ");
    Shoot("main");

    const QPoint below = form.menuBar()->mapToGlobal(QPoint(0, form.menuBar()->height()));
    ShootMenu("menu-files", form.FilesMenu, below);
    ShootMenu("menu-tools", form.ToolsMenu, below);
    ShootMenu("menu-window", form.WindowMenu, below);
    form.AboutMenu->popup(below);
    form.Infos->popup(below + QPoint(form.AboutMenu->sizeHint().width(), 40));
    Shoot("menu-about");
    form.Infos->hide();
    form.AboutMenu->hide();

    form.Tile2->trigger();
    Shoot("tile");

    // Every dialog the main window owns, as its command shows it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog || dialog->parent() != &form)
            continue;
        ShootModal(dialog->objectName(), [dialog] { dialog->exec(); });
    }
    // The parameters dialog with each window shape's group shown.
    for (const char* shape : {"RadioButton3", "RadioButton4"})
        ShootModal(
            QString("DensParamForm-") + shape, [&form] { form.DensParamForm->exec(); },
            [shape](QWidget* modal) { modal->findChild<QAbstractButton*>(shape)->click(); });

    const auto showFilters = [](QWidget* modal) {
        if (auto* types = modal->findChild<QComboBox*>("fileTypeCombo"))
            types->showPopup();
    };
    ShootModal(
        "open-dialog", [&form] { form.OpenPictureDialog.Execute(&form); }, showFilters);
    ShootModal(
        "save-dialog", [&form] { form.SavePictureDialog1.Execute(&form); }, showFilters);
    ShootModal(
        "save-colored-dialog", [&form] { form.SavePictureDialog.Execute(&form); }, showFilters);
    ShootModal("message",
               [&form] { ShowMessage(&form, "This program does not take into account RBV Bitmap", "CAUTION"); });

    // The band dialog, as opening an image of three bands through the third
    // filter shows it; then the open dialog again, cancelled.
    QTemporaryDir images;
    const QString photo = images.filePath("photo.ppm");
    {
        QFile file(photo);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray("P6\n1 1\n255\n\1\2\3", 14)) != 14)
            ++failures;
    }
    form.OpenPictureDialog.FilterIndex = 3;
    QTimer::singleShot(300, [&photo] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ++failures;
            return;
        }
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(photo);
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        QTimer::singleShot(500, [] {
            QWidget* band = QApplication::activeModalWidget();
            if (!band || band->objectName() != "BandDialog") {
                std::fprintf(stderr, "band-dialog: no band dialog\n");
                ++failures;
            } else {
                Shoot("band-dialog");
            }
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
            QTimer::singleShot(300, [] {
                if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    modal->reject();
            });
        });
    });
    form.OpenImage();

    // The status bar of a window of the size it starts with, on a grid.
    form.setGeometry(QRect(QPoint(0, 0), QSize(817, 652)));
    form.SetStatusPanels(QString::fromStdString(PositionText(29999, 29999, {440720, 60, 0, 3751320, 0, -60})),
                         "Gray Tone :  255 ", "Image Size: 30000 lines x 30000 columns  ");
    Shoot("status-map");

    std::printf("screenshots in %s\n", qPrintable(QDir(folder).absolutePath()));
    return failures == 0 ? 0 : 1;
}

// Screenshots of the typical run under a real window manager (run under Xvfb
// with openbox by desktop_shots.sh), into the folder named on the command
// line, to be looked at: the menus with their underlined letters as Alt+F
// opens them, the parameters dialog with its live preview in the result
// window, and the legend panel beside the coloured map.

#include <cstdio>
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "app/MainWindow.h"
#include "app/TreatmentPreview.h"
#include "color/PaletteForm.h"
#include "density/DensParam.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

namespace {

QString folder;
int failures = 0;

void Shoot(const QString& name)
{
    QTest::qWait(300);
    const QString path = QDir(folder).filePath(name + ".png");
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++failures;
    }
}

// Runs `answer` on the modal window `show` brings up, once it is there.
void WhenModal(const std::function<void(QWidget*)>& answer, const std::function<void()>& show)
{
    QTimer::singleShot(400, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            std::fprintf(stderr, "no modal window\n");
            ++failures;
            return;
        }
        answer(modal);
    });
    show();
}

void Type(QLineEdit* edit, const char* text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: gui_desktop_shots FOLDER SAMPLE.raw\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QApplication::setWindowIcon(ApplicationIcon());

    TMainForm form;
    form.resize(1200, 860);
    form.show();
    if (!QTest::qWaitForWindowActive(&form))
        ++failures;
    // As `densimap samples/scan.raw` opens it.
    form.OpenStartFiles({QString::fromLocal8Bit(argv[2])});
    form.Tile2->trigger();

    // Alt+F, as the keyboard sends it: the menu opens with its letters underlined.
    QTest::keyClick(form.windowHandle(), Qt::Key_F, Qt::AltModifier);
    Shoot("menu-files-alt-f");
    if (QApplication::activePopupWidget() != form.FilesMenu) {
        std::fprintf(stderr, "Alt+F did not open the Files menu\n");
        ++failures;
    }
    QTest::keyClick(form.FilesMenu, Qt::Key_Escape);
    QTest::keyClick(form.windowHandle(), Qt::Key_W, Qt::AltModifier);
    Shoot("menu-window-alt-w");
    if (auto* popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);

    // The parameters dialog with the preview ticked, while the values change.
    WhenModal(
        [&form](QWidget* modal) {
            auto* dialog = qobject_cast<TDensParamForm*>(modal);
            // Beside the result window's caption, which says it shows a preview.
            dialog->move(form.geometry().right() - dialog->frameGeometry().width() - 20, form.geometry().top() + 120);
            Type(dialog->MinEdit, "60");
            Type(dialog->MaxEdit, "100");
            dialog->RadioButton2->click();
            dialog->RadioButton4->click();
            Type(dialog->RadiusEdit, "10");
            dialog->RadioButton5->click();
            dialog->PreviewCheckBox->click();
            for (int k = 0; k < 200 && (form.Preview->Busy() || !form.Preview->Shown()); ++k)
                QTest::qWait(10);
            Shoot("preview-radius-10");
            Type(dialog->RadiusEdit, "25");
            for (int k = 0; k < 200 && (form.Preview->Busy() || form.Preview->Shown()->WindowRadius != 25); ++k)
                QTest::qWait(10);
            Shoot("preview-radius-25");
            dialog->BitBtn1->click();
        },
        [&form] { form.DensityTreatment(); });

    // The colouring, and the legend panel beside the map.
    WhenModal(
        [](QWidget* modal) {
            auto* palette = qobject_cast<TPalette*>(modal);
            palette->PaletteComboBox->lineEdit()->selectAll();
            QTest::keyClicks(palette->PaletteComboBox->lineEdit(), "Colored Palette 1");
            palette->ThinCheckBox->setChecked(true);
            palette->OkBitBtn->click();
        },
        [&form] { form.ColorResult(); });
    Shoot("legend-panel");

    std::printf("screenshots in %s\n", qPrintable(QDir(folder).absolutePath()));
    return failures == 0 ? 0 : 1;
}

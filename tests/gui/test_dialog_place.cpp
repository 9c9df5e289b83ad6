// The dialogs open centred on the main window, at the same place every time.
// On an X server without a window manager the toolkit's own placing leaves
// room for a frame it guesses; the offscreen platform knows its frames at once.

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "color/PaletteForm.h"
#include "density/DensParam.h"
#include "stats/TypeImage.h"

TEST(DialogPlace, CentredOnTheMainWindowAtEveryShowing)
{
    TMainForm form;
    form.setGeometry(40, 30, 600, 450);
    form.show();
    QApplication::processEvents();
    const struct {
        const char* what;
        QDialog* dialog;
    } rows[] = {
        {"parameters", form.DensParamForm},
        {"image choice", form.TypeImageForm},
        {"palette", form.Palette},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<QRect> places;
        for (int showing = 0; showing < 2; ++showing) {
            ModalScript script({[&](QWidget* modal) {
                places.push_back(modal->geometry());
                qobject_cast<QDialog*>(modal)->reject();
            }});
            row.dialog->exec();
        }
        ASSERT_EQ(places.size(), 2u);
        EXPECT_EQ(places[1].topLeft(), places[0].topLeft());
        const QPoint off = places[0].center() - form.geometry().center();
        EXPECT_LE(off.manhattanLength(), 2) << "centre off by " << off.x() << ", " << off.y();
    }
}

// Window > Tile: the image windows one above another, each as wide as the work area.

#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

// Checks the Tile and Cascade commands on the two image windows by their geometry. Each test shows
// a 900 x 700 form, then walks a table of starting states: it brings both windows back to normal,
// activates one, maximises or minimises where the row asks, triggers the menu action and compares
// the result with the viewport of the MDI area. The active window decides the order: it is the
// upper one when tiled and the front one when cascaded.
TEST(Tile, WindowsStackedFullWidthTheActiveOneFirst)
{
    TMainForm form;
    form.resize(900, 700);
    form.show();
    const QRect area = form.MdiArea->viewport()->rect();
    const struct {
        const char* what;
        bool resultActive;
        bool imageMaximized;
        bool imageMinimized;
    } rows[] = {
        {"image window active", false, false, false},
        {"result window active", true, false, false},
        {"image window maximised", false, true, false},
        {"image window closed", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The form is shared by all rows, so what the row before left maximised or minimised is
        // undone first.
        form.ImageForm->showNormal();
        form.ResultImageForm->showNormal();
        form.MdiArea->setActiveSubWindow(row.resultActive ? static_cast<QMdiSubWindow*>(form.ResultImageForm)
                                                          : form.ImageForm);
        if (row.imageMaximized)
            form.ImageForm->showMaximized();
        if (row.imageMinimized)
            form.ImageForm->close();  // an image window closes to a minimised one

        form.Tile2->trigger();

        if (row.imageMinimized) {
            EXPECT_TRUE(form.ImageForm->isMinimized());
            // With the other window minimised, the one left gets the whole area, not half.
            EXPECT_EQ(form.ResultImageForm->geometry(), area);
            continue;
        }
        QMdiSubWindow* upper = row.resultActive ? static_cast<QMdiSubWindow*>(form.ResultImageForm) : form.ImageForm;
        QMdiSubWindow* lower = row.resultActive ? static_cast<QMdiSubWindow*>(form.ImageForm) : form.ResultImageForm;
        EXPECT_FALSE(upper->isMaximized());
        // Integer division: an area 601 high gives 300 to the upper window and 301 to the lower,
        // which takes the rest, so no line stays uncovered.
        EXPECT_EQ(upper->geometry(), QRect(area.left(), area.top(), area.width(), area.height() / 2));
        EXPECT_EQ(lower->geometry(),
                  QRect(area.left(), area.top() + area.height() / 2, area.width(), area.height() - area.height() / 2));
    }
}

// Window > Cascade: every title bar shows whole, the active window is in front,
// and the windows are as large as the cascade leaves room for.
TEST(Cascade, EveryTitleShowsTheActiveWindowInFront)
{
    TMainForm form;
    form.resize(900, 700);
    form.show();
    const QRect area = form.MdiArea->viewport()->rect();
    const struct {
        const char* what;
        bool resultActive;
        bool imageMaximized;
    } rows[] = {
        {"image window active", false, false},
        {"result window active", true, false},
        {"image window maximised", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        form.ImageForm->showNormal();
        form.ResultImageForm->showNormal();
        QMdiSubWindow* active = row.resultActive ? static_cast<QMdiSubWindow*>(form.ResultImageForm) : form.ImageForm;
        form.MdiArea->setActiveSubWindow(active);
        if (row.imageMaximized)
            form.ImageForm->showMaximized();

        form.Cascade2->trigger();

        // Listed from the bottom up, so the last is the one in front and those after k lie above
        // k.
        const QList<QMdiSubWindow*> stacked = form.MdiArea->subWindowList(QMdiArea::StackingOrder);
        ASSERT_EQ(stacked.size(), 2);
        EXPECT_EQ(stacked.last(), active);
        EXPECT_EQ(form.MdiArea->activeSubWindow(), active);
        for (qsizetype k = 0; k < stacked.size(); ++k) {
            const QMdiSubWindow* window = stacked[k];
            SCOPED_TRACE(window->objectName().toStdString());
            EXPECT_FALSE(window->isMaximized());
            // The title bar is the strip above the inner widget: the widget's y within the window
            // is the bar's height, and 0 would leave nothing to check.
            const QRect title(window->pos(), QSize(window->width(), window->widget()->y()));
            EXPECT_GT(title.height(), 0);
            EXPECT_TRUE(area.contains(title)) << "title bar beyond the work area";
            for (qsizetype above = k + 1; above < stacked.size(); ++above)
                EXPECT_FALSE(stacked[above]->geometry().intersects(title))
                    << "title bar under " << stacked[above]->objectName().toStdString();
            // A lower limit, so a cascade cannot pass by shrinking the windows until no title is
            // covered.
            EXPECT_GT(window->width(), area.width() / 3);
            EXPECT_GT(window->height(), area.height() / 3);
        }
    }
}

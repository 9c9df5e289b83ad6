// The main window as it starts: windows, menus, tool bar, status bar, cursor.

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/ImageSize.h"
#include "app/MainWindow.h"
#include "density/DensParam.h"
#include "platform/Mnemonics.h"
#include "platform/Screen.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

namespace {

// Builds a fresh main window in each test and compares its public members with the state expected
// before any image is opened, then drives some commands through their actions and buttons. Menu
// contents are given as tables of ItemRow, which ExpectItems walks in step with the actions of a
// QMenu. The cursor tests also read the application-wide override cursor, which outlives a form,
// so both finish by going back to the arrow.
struct ItemRow {
    const char* name;  // object name; "-" rows are separators
    const char* caption;
    bool enabled;
    char letter = 0;  // the underlined letter that picks it from the keyboard
};

// Matches menu entries to rows by position, so a change of order fails as surely as a change of
// caption. The ASSERT on the count keeps the index below in range; in a helper it returns only
// from here, and the calling test goes on to its next menu.
void ExpectItems(QMenu* menu, const std::vector<ItemRow>& rows)
{
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(rows.size())) << menu->title().toStdString();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        QAction* action = actions[static_cast<qsizetype>(k)];
        SCOPED_TRACE(rows[k].name);
        EXPECT_EQ(action->objectName(), rows[k].name);
        // The caption, not the name, marks a separator: {"N1", "-", true} must be a line named N1.
        // Its enabled flag and letter are not compared.
        if (std::string(rows[k].caption) == "-") {
            EXPECT_TRUE(action->isSeparator());
            EXPECT_TRUE(action->text().isEmpty()) << "drawn beside the line";
        } else {
            EXPECT_EQ(action->text(), rows[k].caption);
            EXPECT_EQ(action->isEnabled(), rows[k].enabled);
            EXPECT_EQ(Mnemonics::LetterOf(action), QChar(rows[k].letter));
        }
    }
}

}  // namespace

TEST(StartUp, WindowsAndCaptions)
{
    TMainForm form;
    // A child counts as visible only when its ancestors are shown, so the isVisible() checks on
    // the subwindows need this call.
    form.show();
    EXPECT_EQ(form.windowTitle(), " Densimap");

    // Creation order is asked for explicitly, so the indexes below do not depend on which
    // subwindow is active or on top.
    const auto windows = form.MdiArea->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0], form.ResultImageForm);
    EXPECT_EQ(windows[1], form.ImageForm);
    for (QMdiSubWindow* window : windows) {
        EXPECT_EQ(window->windowTitle(), "Image (1:1)");
        EXPECT_TRUE(window->isVisible());
    }
    // The dialogs must exist as soon as the main window does, but hidden; the ASSERT guards the
    // pointer used on the next lines.
    ASSERT_NE(form.ImageSizeForm, nullptr);
    EXPECT_EQ(form.ImageSizeForm->windowTitle(), " Image Size");
    EXPECT_FALSE(form.ImageSizeForm->isVisible());
    ASSERT_NE(form.DensParamForm, nullptr);
    EXPECT_FALSE(form.DensParamForm->isVisible());

    // The document starts empty.
    EXPECT_EQ(form.LineCount, 0);
    EXPECT_EQ(form.ColumnCount, 0);
    EXPECT_EQ(form.ResultState, ResultKind::Nothing);
    // A raster tests false while it holds no image.
    EXPECT_FALSE(form.OriginalRaster);
    EXPECT_FALSE(form.ResultRaster);
    EXPECT_TRUE(form.ImageTitle.empty());
    EXPECT_TRUE(form.ImageDirectory.empty());
}

TEST(StartUp, ImageSizeDialogControls)
{
    TMainForm form;
    TImageSizeForm& size = *form.ImageSizeForm;
    // Texts are compared exactly, so the two spaces before "descriptive" count.
    EXPECT_EQ(size.Label1->text(), "NOTA: Absence of a  descriptive File");
    EXPECT_EQ(size.GroupBox1->title(), "SIZE");
    EXPECT_EQ(size.Label2->text(), "lines");
    EXPECT_EQ(size.Label3->text(), "columns");
    EXPECT_TRUE(size.NumLineEdit->text().isEmpty());
    EXPECT_TRUE(size.NumColEdit->text().isEmpty());
    // Nothing is shown in this test, so the width must already be set when the main window has
    // been constructed.
    EXPECT_EQ(size.NumLineEdit->width(), 57);
    EXPECT_EQ(size.BitBtn1->text(), "OK");
}

TEST(StartUp, MenusWithCaptionsAndNames)
{
    TMainForm form;
    const QList<QAction*> top = form.menuBar()->actions();
    // The loop below indexes both lists up to 3, so a different count has to stop the test here.
    ASSERT_EQ(top.size(), 4);
    const char* titles[] = {"Files", "Tools", "Window", "About"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(top[k]->text(), titles[k]);
        // The top-level menus use their first letters, F, T, W and A, which differ, so none
        // competes with another for a key.
        EXPECT_EQ(Mnemonics::LetterOf(top[k]), QChar(titles[k][0]));
    }

    // Undo (until a treatment or a colouring) and Recent after the open command.
    ExpectItems(form.FilesMenu, {{"Open", "Open Gray Tone  Image", true, 'O'},
                                 {"Undo", "Undo", false, 'U'},
                                 {"Recent", "Recent", true, 'R'},
                                 {"N1", "-", true},
                                 {"Exit", "Exit", true, 'X'}});
    // Letters need to differ only within one menu: T picks Treatment here and Tile in the Window
    // menu.
    ExpectItems(form.ToolsMenu, {{"Histo", "Histogram", true, 'H'},
                                 {"GTNumber", "Gray Tones Number", true, 'G'},
                                 {"N2", "-", true},
                                 {"Treatment", "Treatment", true, 'T'},
                                 {"SaveLegend", "Save Legend...", false, 'L'}});  // until a colouring
    ExpectItems(form.WindowMenu, {{"Cascade2", "Cascade", true, 'C'},
                                  {"Tile2", "Tile", true, 'T'},
                                  {"Previous2", "Previous", true, 'P'},
                                  {"Next2", "Next", true, 'N'},
                                  {"FitWindow", "Fit to Window", true, 'F'}});
    // This menu is checked by hand because its third entry opens a submenu, which a row of ItemRow
    // cannot describe.
    const QList<QAction*> about = form.AboutMenu->actions();
    ASSERT_EQ(about.size(), 3);
    EXPECT_EQ(about[0]->objectName(), "Author");
    EXPECT_EQ(about[0]->text(), "Author");
    EXPECT_EQ(about[1]->objectName(), "Copyrigth");
    EXPECT_EQ(about[1]->text(), "Copyright");
    // The entry is identified by the menu it opens; the name and title are then read from that
    // menu rather than from the action.
    EXPECT_EQ(about[2]->menu(), form.Infos);
    EXPECT_EQ(form.Infos->objectName(), "Infos");
    EXPECT_EQ(form.Infos->title(), "Infos");
    EXPECT_EQ(Mnemonics::LetterOf(about[0]), QChar('A'));
    EXPECT_EQ(Mnemonics::LetterOf(about[1]), QChar('C'));
    EXPECT_EQ(Mnemonics::LetterOf(about[2]), QChar('I'));
    ExpectItems(
        form.Infos,
        {{"English", "English", true, 'E'}, {"French", "French", true, 'F'}, {"Spanish", "Spanish", true, 'S'}});
    EXPECT_TRUE(about[0]->isEnabled());
    EXPECT_TRUE(about[1]->isEnabled());
}

TEST(StartUp, ToolBarButtonsHintsAndGaps)
{
    TMainForm form;
    form.show();
    const struct {
        const char* name;
        const char* hint;
        bool enabled;
    } rows[] = {
        {"OpenSpeedButton", "Open Gray Tone Image", true},
        {"SaveBinarSpeedButton", "Save Density Image", true},
        {"ZoomSpeedButton", "Zoom", true},
        {"TreatmentSpeedButton", "Treatment", true},
        {"HistoSpeedButton", "Histo", true},
        {"PaletteSpeedButton", "Open Palette", true},
        {"ExitSpeedButton", "Exit", true},
    };
    EXPECT_EQ(form.ToolBar1->objectName(), "ToolBar1");
    // Buttons in order, an 8-pixel gap between neighbours.
    const QList<QAction*> items = form.ToolBar1->actions();
    // Seven buttons with a gap between neighbours make 7 + 6 = 13 items.
    ASSERT_EQ(items.size(), 13);
    for (int k = 0; k < 13; ++k) {
        QWidget* widget = form.ToolBar1->widgetForAction(items[k]);
        ASSERT_NE(widget, nullptr);
        // Odd positions are the gaps, which are widgets of their own and so have a width to
        // measure.
        if (k % 2 == 1) {
            EXPECT_EQ(widget->width(), 8) << k;
            continue;
        }
        // Even positions map to rows by halving: item 6 is rows[3], the Treatment button.
        const auto& row = rows[k / 2];
        SCOPED_TRACE(row.name);
        auto* button = qobject_cast<QToolButton*>(widget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), row.name);
        EXPECT_EQ(button->toolTip(), row.hint);
        EXPECT_EQ(button->isEnabled(), row.enabled);
        EXPECT_FALSE(button->icon().isNull());
        // Only the zoom button stays down after a click; the others must not be checkable.
        EXPECT_EQ(button->isCheckable(), std::string(row.name) == "ZoomSpeedButton");
    }
    // actualSize() never returns more than was asked for, so equality shows that the icon can fill
    // 32 x 32 pixels.
    EXPECT_EQ(form.OpenSpeedButton->icon().actualSize(QSize(32, 32)), QSize(32, 32));
}

TEST(StartUp, StatusBarHasThreePanels)
{
    TMainForm form;
    form.show();
    for (QLabel* panel : form.StatusPanels) {
        ASSERT_NE(panel, nullptr);
        // The panels are still empty here, so their width cannot come from their text.
        EXPECT_EQ(panel->width(), 250);
        EXPECT_TRUE(panel->text().isEmpty());
    }
    // The three arguments go to panels 0, 1 and 2 in that order.
    form.SetStatusPanels("x: 1  y: 2", "12", "3 x 4");
    EXPECT_EQ(form.StatusPanels[0]->text(), "x: 1  y: 2");
    EXPECT_EQ(form.StatusPanels[1]->text(), "12");
    EXPECT_EQ(form.StatusPanels[2]->text(), "3 x 4");
}

TEST(StartUp, ZoomButtonSwitchesTheCursor)
{
    TMainForm form;
    form.show();
    EXPECT_EQ(Screen::Cursor(), Screen::crArrow);
    EXPECT_FALSE(form.ZoomToolDown());

    form.ZoomSpeedButton->click();
    EXPECT_TRUE(form.ZoomToolDown());
    EXPECT_EQ(Screen::Cursor(), Screen::crLoupe);
    // Qt returns null when no override is set, so the pointer is checked before its shape is read.
    const QCursor* shown = QApplication::overrideCursor();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->shape(), Qt::BitmapCursor);
    // The hot spot lies 3 pixels left of and 4 above the centre (16, 16), which Qt would use if
    // none were given.
    EXPECT_EQ(shown->hotSpot(), QPoint(13, 12));
    EXPECT_EQ(shown->pixmap().size(), QSize(32, 32));

    form.ZoomSpeedButton->click();
    EXPECT_FALSE(form.ZoomToolDown());
    EXPECT_EQ(Screen::Cursor(), Screen::crArrow);
    // The arrow means no override at all, not an override with an arrow shape; widgets then show
    // their own cursors again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(StartUp, CursorKeepsOneOverrideLevel)
{
    TMainForm form;
    // Qt keeps override cursors on a stack. If each of these three calls pushed a level, the
    // single return to the arrow would pop one and leave two, and the pointer would stay changed.
    Screen::SetCursor(Screen::crHourGlass);
    Screen::SetCursor(Screen::crLoupe);
    Screen::SetCursor(Screen::crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen::SetCursor(Screen::crArrow);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(StartUp, ExitClosesAtOnce)
{
    // Each route needs its own form, since the first one ends closed.
    for (bool fromMenu : {true, false}) {
        TMainForm form;
        form.show();
        // Without this check a window that never appeared would pass the test below.
        ASSERT_TRUE(form.isVisible());
        if (fromMenu)
            form.Exit->trigger();
        else
            form.ExitSpeedButton->click();
        // No events are processed between the command and this check, so a close merely queued for
        // later would fail.
        EXPECT_FALSE(form.isVisible()) << (fromMenu ? "menu" : "tool bar");
    }
}

TEST(StartUp, WindowMenuArrangesTheImageWindows)
{
    TMainForm form;
    form.resize(800, 600);
    form.show();
    form.Tile2->trigger();
    const QRect result = form.ResultImageForm->geometry();
    const QRect image = form.ImageForm->geometry();
    // Both geometries are relative to the same MDI area, so they can be compared directly; tiled
    // windows must not share a pixel.
    EXPECT_FALSE(result.intersects(image));
    form.Cascade2->trigger();
    EXPECT_NE(form.ResultImageForm->pos(), form.ImageForm->pos());

    // Sets a known starting point. With two windows, Next and Previous both lead to the other one,
    // so the expected results depend on which is active first.
    form.MdiArea->setActiveSubWindow(form.ImageForm);
    form.Next2->trigger();
    EXPECT_EQ(form.MdiArea->activeSubWindow(), form.ResultImageForm);
    form.Previous2->trigger();
    EXPECT_EQ(form.MdiArea->activeSubWindow(), form.ImageForm);
}

// Title bars take the drawing made for their size, at any pixel density.
TEST(StartUp, WindowIconInEverySize)
{
    // Premultiplied, as a pixmap holds its pixels.
    const auto pixels = [](const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    // Both sides go through the same pixel format before the comparison. A file that cannot be
    // loaded gives a null image, which the ASSERT in the loop catches.
    const auto drawing = [&](int side) {
        return pixels(
            QImage(QStringLiteral(DENSIMAP_SOURCE_DIR "/resources/hicolor/%1x%1/apps/densimap.png").arg(side)));
    };
    TMainForm form;
    const QIcon icon = form.windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(side);
        // Without an exact entry, pixmap() could scale a larger drawing down, for example 64 to
        // 48, instead of using the one made for that size.
        EXPECT_TRUE(sizes.contains(QSize(side, side)));
        ASSERT_FALSE(drawing(side).isNull());
        EXPECT_EQ(pixels(icon.pixmap(QSize(side, side)).toImage()), drawing(side));
    }
    // 32 pixels at two device pixels per pixel: the 64-pixel drawing itself.
    const QPixmap sharp = icon.pixmap(QSize(32, 32), 2.0);
    // A pixmap's size counts device pixels: 32 x 2.0 = 64.
    EXPECT_EQ(sharp.size(), QSize(64, 64));
    EXPECT_EQ(pixels(sharp.toImage()), drawing(64));
}

// The keys of the commands, sent as the keyboard sends them: to the window that
// has the focus, through Qt's shortcut map.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "density/DensParam.h"
#include "platform/Screen.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

namespace {

void Press(QWindow* window, const QKeySequence& keys)
{
    for (int k = 0; k < keys.count(); ++k)
        QTest::keyClick(window, keys[k].key(), keys[k].keyboardModifiers());
}

ModalStep CancelParameters()
{
    return [](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), " Parameters");
        qobject_cast<QDialog*>(modal)->reject();
    };
}

class ShortcutTest : public ::testing::Test {
protected:
    ShortcutTest()
    {
        form.resize(900, 700);
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // The main window is the active one again once a dialog has closed, as a
    // window manager makes it; the offscreen platform leaves none active.
    void Press(const QKeySequence& keys)
    {
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ::Press(form.windowHandle(), keys);
    }

    // A 300 x 200 raw image in the image window, which is then the active one.
    void OpenImage()
    {
        const std::string path = dir / "scan.raw";
        WriteBytes(path, std::vector<uint8_t>(300 * 200, 77));
        WriteText(dir / "scan.txt", "200\n300\n");
        ASSERT_EQ(form.OpenChosenFile(path, 1), TMainForm::FileOpening::Opened);
        ASSERT_EQ(form.MdiArea->currentSubWindow(), form.ImageForm);
    }

    TempDir dir;
    TMainForm form;
};

}  // namespace

TEST_F(ShortcutTest, CommandKeysShowTheirDialogs)
{
    const struct {
        QKeySequence keys;
        ModalStep step;
    } rows[] = {
        {QKeySequence::Open, CancelFile("OPEN IMAGE")},
        {QKeySequence::Save, CancelFile("SAVE RESULT")},  // the save tool button's command
        {QKeySequence(Qt::Key_T), CancelParameters()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys.toString().toStdString());
        ModalScript script({row.step});
        Press(row.keys);
        EXPECT_TRUE(script.Done());
    }
    // Qt writes the keys beside the menu captions, which stay as they are.
    EXPECT_EQ(form.Open->text(), "Open Gray Tone  Image");
    EXPECT_EQ(form.Open->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(form.Treatment->text(), "Treatment");
    EXPECT_EQ(form.Treatment->shortcut(), QKeySequence(Qt::Key_T));
}

// The platform's quit key, or Ctrl+Q where it has none.
TEST_F(ShortcutTest, QuitKeyClosesAtOnce)
{
    const QList<QKeySequence> quit = QKeySequence::keyBindings(QKeySequence::Quit);
    EXPECT_EQ(form.Exit->shortcut(), quit.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : quit.first());
    Press(form.Exit->shortcut());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ShortcutTest, ZTogglesTheZoomToolWithItsCursor)
{
    Press(Qt::Key_Z);
    EXPECT_TRUE(form.ZoomToolDown());
    EXPECT_TRUE(form.ZoomSpeedButton->isChecked());
    EXPECT_EQ(Screen::Cursor(), Screen::crLoupe);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    Press(Qt::Key_Z);
    EXPECT_FALSE(form.ZoomToolDown());
    EXPECT_EQ(Screen::Cursor(), Screen::crArrow);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// +, - and Ctrl+0 zoom the active image window, with or without the zoom tool,
// and write the zoom click's captions.
TEST_F(ShortcutTest, ZoomKeysZoomTheActiveImageWindow)
{
    OpenImage();
    const std::string title = "  1.- " + (dir / "scan.raw");
    const struct {
        QKeySequence keys;
        Qt::KeyboardModifiers modifiers;  // beside the keys, as a keypad sends them
        int32_t factor;
        const char* mark;
    } rows[] = {
        {Qt::Key_Plus, Qt::NoModifier, 2, " (2:1) "},
        {Qt::Key_Plus, Qt::KeypadModifier, 3, " (3:1) "},
        {QKeySequence::ZoomIn, Qt::NoModifier, 4, " (4:1) "},
        {Qt::Key_Minus, Qt::NoModifier, 3, " (3:1) "},
        {QKeySequence(Qt::CTRL | Qt::Key_0), Qt::NoModifier, 1, " (1:1)"},
        {Qt::Key_Minus, Qt::KeypadModifier, -2, " (1:2) "},
        {QKeySequence::ZoomOut, Qt::NoModifier, -3, " (1:3) "},
        {Qt::Key_Plus, Qt::NoModifier, -2, " (1:2) "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys.toString().toStdString());
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(form.windowHandle(), row.keys[0].key(), row.keys[0].keyboardModifiers() | row.modifiers);
        EXPECT_EQ(form.ImageForm->ZoomFactor, row.factor);
        EXPECT_EQ(form.ImageForm->windowTitle().toStdString(), title + row.mark);
    }
    EXPECT_EQ(form.ResultImageForm->ZoomFactor, 1);
    EXPECT_EQ(form.ResultImageForm->windowTitle(), "Image (1:1)");

    // The result window once it is the active one; the zoom tool changes nothing.
    form.ZoomSpeedButton->click();
    form.MdiArea->setActiveSubWindow(form.ResultImageForm);
    Press(Qt::Key_Plus);
    EXPECT_EQ(form.ResultImageForm->ZoomFactor, 2);
    EXPECT_EQ(form.ResultImageForm->windowTitle(), " (2:1) ");
    EXPECT_EQ(form.ImageForm->ZoomFactor, -2);

    // At 20:1 a further step changes nothing, as a zoom click there.
    form.ResultImageForm->ZoomFactor = 20;
    form.ResultImageForm->setWindowTitle("held");
    Press(Qt::Key_Plus);
    EXPECT_EQ(form.ResultImageForm->ZoomFactor, 20);
    EXPECT_EQ(form.ResultImageForm->windowTitle(), "held");
}

// While a dialog is open its window has the keys: no command of the main
// window starts, and its edit boxes take every letter and sign.
TEST_F(ShortcutTest, NoKeyFiresWhileADialogIsOpen)
{
    OpenImage();
    const QString caption = form.ImageForm->windowTitle();
    QString typed;
    ModalScript script({[&](QWidget* modal) {
        ASSERT_EQ(modal->windowTitle(), " Parameters");
        auto* min = modal->findChild<QLineEdit*>("MinEdit");
        ASSERT_NE(min, nullptr);
        min->clear();
        min->setFocus();
        for (QWindow* window : {modal->windowHandle(), form.windowHandle()})
            for (const QKeySequence& keys :
                 {QKeySequence(Qt::Key_T), QKeySequence(Qt::Key_Z), QKeySequence(Qt::Key_Plus),
                  QKeySequence(Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::Key_0), QKeySequence(QKeySequence::Open),
                  QKeySequence(QKeySequence::Save), form.Exit->shortcut()})
                ::Press(window, keys);
        typed = min->text();
        qobject_cast<QDialog*>(modal)->reject();
    }});
    form.Treatment->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(typed, "tz+-");
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.ZoomToolDown());
    EXPECT_EQ(form.ImageForm->ZoomFactor, 1);
    EXPECT_EQ(form.ImageForm->windowTitle(), caption);
}

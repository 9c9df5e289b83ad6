// The menus from the keyboard, on a real X server: the offscreen platform
// cannot grab the keyboard for a menu's popup.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "about/EnglishInfo.h"
#include "app/MainWindow.h"

namespace {

class MenuKeysTest : public ::testing::Test {
protected:
    MenuKeysTest()
    {
        form.resize(900, 700);
        form.show();
    }
    TMainForm form;
};

// F10 opens the first menu, Alt and a menu's letter that menu, and a letter in
// an open menu picks the item it underlines.
TEST_F(MenuKeysTest, MenusOpenFromTheKeyboard)
{
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.windowHandle(), Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), form.FilesMenu);
    QTest::keyClick(form.FilesMenu, Qt::Key_Escape);
    QApplication::processEvents();

    const struct {
        Qt::Key menuKey;
        QMenu* menu;
    } menus[] = {{Qt::Key_F, form.FilesMenu},
                 {Qt::Key_T, form.ToolsMenu},
                 {Qt::Key_W, form.WindowMenu},
                 {Qt::Key_A, form.AboutMenu}};
    for (const auto& row : menus) {
        SCOPED_TRACE(row.menu->title().toStdString());
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(form.windowHandle(), row.menuKey, Qt::AltModifier);
        EXPECT_EQ(QApplication::activePopupWidget(), row.menu);
        if (QApplication::activePopupWidget())
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QApplication::processEvents();
    }

    // Window > Cascade with Alt+W, C.
    QSignalSpy cascaded(form.Cascade2, &QAction::triggered);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.windowHandle(), Qt::Key_W, Qt::AltModifier);
    ASSERT_EQ(QApplication::activePopupWidget(), form.WindowMenu);
    QTest::keyClick(form.WindowMenu, Qt::Key_C);
    EXPECT_EQ(cascaded.count(), 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // About > Infos > English with Alt+A, I, E: a submenu and a box.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.windowHandle(), Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(QApplication::activePopupWidget(), form.AboutMenu);
    QTest::keyClick(form.AboutMenu, Qt::Key_I);
    ASSERT_EQ(QApplication::activePopupWidget(), form.Infos);
    bool shown = false;
    ModalScript script({[&](QWidget* modal) {
        shown = modal == form.EnglishInfoForm;
        modal->close();
    }});
    QTest::keyClick(form.Infos, Qt::Key_E);
    EXPECT_TRUE(shown) << "the English information box";
}

}  // namespace

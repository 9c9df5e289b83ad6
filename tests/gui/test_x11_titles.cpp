// Titles as the X window manager gets them (_NET_WM_NAME), which the offscreen
// platform never shows: a message box without a caption must not get the
// application's name there.

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "stats/TypeImage.h"

namespace {

// Reads the title of a modal message box back from the X server and expects it to be blank. The
// test opens a 2 by 2 image, triggers the gray tone count and lets a two-step script work the
// dialogs. The first step clicks a button on the form, the second fetches the box's title through
// WindowManagerTitle and closes the box. That function resolves its two atom names here, and a
// missing reply becomes XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

// The title the window manager shows for `window`.
QString WindowManagerTitle(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        ADD_FAILURE() << "not on X11";
        return {};
    }
    xcb_connection_t* connection = x11->connection();
    // The length is counted in units of four bytes, so 1024 asks for up to 4096 bytes of title.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()), Atom(connection, "_NET_WM_NAME"),
                         Atom(connection, "UTF8_STRING"), 0, 1024);
    // The reply is malloc'ed memory owned by the caller. A window without the property yields a
    // value of length 0, hence an empty title.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    QString title;
    if (reply)
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    free(reply);
    return title;
}

}  // namespace

TEST(X11Titles, TheGrayToneCountHasNoCaption)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    // As the program names itself.
    QApplication::setApplicationName("DENSIMAP");
    TempDir dir;
    WriteBytes(dir / "image.raw", {1, 2, 3, 4});
    WriteText(dir / "image.txt", "2\n2\n");
    TMainForm form;
    form.show();
    {
        ModalScript script({ChooseFile("OPEN IMAGE", dir / "image.raw", 1)});
        form.OpenImage();
    }
    // The placeholder is not blank, so the final check fails if the script never gets to the
    // second dialog.
    QString shown = "(no message)";
    {
        ModalScript script(
            {[](QWidget* modal) { QTest::mouseClick(qobject_cast<TTypeImageForm*>(modal)->BitBtn1, Qt::LeftButton); },
             [&](QWidget* modal) {
                 shown = WindowManagerTitle(modal);
                 QTest::keyClick(modal, Qt::Key_Return);
             }});
        form.GTNumber->trigger();
    }
    EXPECT_TRUE(shown.trimmed().isEmpty()) << '"' << shown.toStdString() << '"';
}

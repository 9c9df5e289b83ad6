// The five boxes of the About menu, opened by their commands.

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "about/Author.h"
#include "about/Copyrigth.h"
#include "about/EnglishInfo.h"
#include "about/FrenchInfo.h"
#include "about/SpanishInfo.h"
#include "app/MainWindow.h"

namespace {

// Opens each About box through its menu action and compares captions, geometry and wording with
// fixed expectations. The fixture gives every test a fresh main window, which owns the boxes for
// its whole life. Tests that open a box set up a ModalScript first and trigger the action second,
// because the step has to run while the box is open and the checks after the trigger expect it
// closed again. The other tests read the boxes straight from the main window without showing them.
// The text tables are matched line by line, so trailing spaces count.
const QStringList kEnglish = {
    "This program calculates the density of",
    "a given item according to the number ",
    "of pixels belonging to this item and",
    "located in a moving shape.",
    "It is possible to use a square or a",
    "circle and to do a calculation according",
    "to the configuration.",
    "The resulting dynamic scale takes",
    "into account all the gray tones of",
    "an 8 bits image or corresponds to",
    "a percentage.",
    "Finally one can obtained a colored",
    "image using the Palette command.",
};
const QStringList kFrench = {
    "Ce programme calcule la densite",
    "d'un theme en fonction du nombre de ",
    "pixels de ce theme qui sont compris dans ",
    "une forme glissante.",
    "Celle-ci peut etre carree ou circulaire.",
    "Le calcul depend de la configuration",
    "observee dans la fenetre glissante",
    "(centree ou totale).",
    "L'echelle dynamique peut etre egale",
    "a 100 ou bien a 255.",
    "Enfin il est possible de colorer l'image",
    "resultante a l'aide de la commande",
    "Palette.",
};
// UTF-16 literals keep the accented letters independent of any narrow encoding. The empty last
// entry expects a blank line after the text, hence 15 entries for 14 lines of wording.
const QStringList kSpanish = {
    u"Este programa calcula la densidad"_qs,
    u"de un tema en función del número de "_qs,
    u"pixeles de este tema que se incluyen en "_qs,
    u"una ventana movil."_qs,
    u"Ésta ventana puede ser cuadrada o"_qs,
    u"circular."_qs,
    u"El cálculo depende de la configuración"_qs,
    u"observada en la ventana movil"_qs,
    u"(centrada o total)."_qs,
    u"La escala dinámica puede ser igual"_qs,
    u"a 100 o tiene 255."_qs,
    u"Por fin es posible generar una imagen"_qs,
    u"de color con la ayuda del comando"_qs,
    u"Paleta."_qs,
    QString(),
};

// Returns one string per text block, so a line wrapped on screen stays one entry and a blank line
// becomes an empty one.
QStringList MemoLines(const QPlainTextEdit* memo)
{
    QStringList lines;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

// One expected box. Positions are relative to the box itself, while the outer size includes frame
// and caption.
struct BoxRow {
    const char* command;  // object name of the menu item
    const char* form;     // object name of the box
    const char* caption;
    QSize outer;
    QPoint ok;
    QRect memo;                // info boxes only
    const QStringList* lines;  // info boxes only
};

class AboutTest : public ::testing::Test {
protected:
    AboutTest()
    {
        // Inside the offscreen screen, so that a centred box is not pushed back onto it.
        form.setGeometry(20, 20, 760, 560);
        form.show();
    }

    // Null when the main window has no action of that name, so callers check before using it.
    QAction* Command(const char* name) { return form.findChild<QAction*>(name); }

    TMainForm form;
};

}  // namespace

TEST_F(AboutTest, EachCommandShowsItsBoxCentredAndOkClosesIt)
{
    const BoxRow rows[] = {
        {"Author", "AuthorForm", " Author", {304, 209}, {204, 136}, {}, nullptr},
        {"Copyrigth", "CopyrigthForm", " Copyright", {296, 188}, {196, 120}, {}, nullptr},
        {"English", "EnglishInfoForm", " Info", {656, 360}, {554, 288}, {416, 8, 217, 185}, &kEnglish},
        {"French", "FrenchInfoForm", " Info", {659, 362}, {556, 288}, {424, 8, 209, 185}, &kFrench},
        {"Spanish", "SpanishInfoForm", " Info", {658, 363}, {556, 292}, {416, 8, 217, 193}, &kSpanish},
    };
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.form);
        QAction* command = Command(row.command);
        ASSERT_NE(command, nullptr);
        EXPECT_TRUE(command->isEnabled());
        // Set by the step itself. Without it, a box that never opened would leave the expectations
        // inside the step unrun and the test passing.
        bool shown = false;
        ModalScript script({[&](QWidget* modal) {
            shown = true;
            EXPECT_EQ(modal->objectName(), row.form);
            EXPECT_EQ(modal->windowTitle(), row.caption);
            EXPECT_EQ(modal->parentWidget(), &form);
            // The window's frame and caption take 8 x 27 of the outer size;
            // a box may be wider where its text needs it.
            EXPECT_EQ(modal->height(), row.outer.height() - 27);
            EXPECT_GE(modal->width(), row.outer.width() - 8);
            const QPoint offCentre = modal->frameGeometry().center() - form.frameGeometry().center();
            // Centring may be off by two pixels in total, leaving room for rounding: an offset of
            // (1, 1) passes, (2, 1) does not.
            EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << ", " << offCentre.y();
            auto* ok = modal->findChild<QPushButton*>("BitBtn1");
            // A failed ASSERT in here leaves only this step, not the whole test.
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->text(), "OK");
            EXPECT_EQ(ok->geometry(), QRect(row.ok, QSize(75, 25)));
            if (row.lines) {
                auto* memo = modal->findChild<QPlainTextEdit*>("Memo1");
                ASSERT_NE(memo, nullptr);
                EXPECT_EQ(MemoLines(memo), *row.lines);
                EXPECT_FALSE(memo->isReadOnly());
                EXPECT_EQ(memo->pos(), row.memo.topLeft());
                // The memo's corner is fixed but its size is a minimum, in line with boxes that
                // may grow for their text.
                EXPECT_GE(memo->width(), row.memo.width());
                EXPECT_GE(memo->height(), row.memo.height());
                auto* picture = modal->findChild<QLabel*>("Image1");
                ASSERT_NE(picture, nullptr);
                EXPECT_EQ(picture->geometry(), QRect(8, 8, 394, 307));
                // The picture must be there exactly when the resource is built in; without the
                // resource an empty label is the right result.
                EXPECT_EQ(!picture->pixmap().isNull(), QFile::exists(":/pictures/info.bmp"));
            }
            QTest::mouseClick(ok, Qt::LeftButton);
        }});
        // Returns once the step has clicked OK, so the lines below see the state after closing.
        command->trigger();
        EXPECT_TRUE(shown);
        // The box is hidden, not destroyed: findChild still has to find it, and the same object
        // serves the next opening.
        EXPECT_FALSE(form.findChild<QWidget*>(row.form)->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_EQ(kEnglish.size(), 13);
    EXPECT_EQ(kFrench.size(), 13);
    EXPECT_EQ(kSpanish.size(), 15);
}

TEST_F(AboutTest, AuthorAndCopyrightWording)
{
    const TAuthorForm& author = *form.AuthorForm;
    EXPECT_TRUE(author.GroupBox->title().isEmpty());
    EXPECT_EQ(author.GroupBox->geometry(), QRect(8, 8, 273, 121));
    const QLabel* authorLabels[] = {author.Label1, author.Label2, author.Label3, author.Label4, author.Label5};
    // Tops of Label1 to Label5. The step is 16 pixels except for the gap of 32 before Label4.
    const int ys[] = {16, 32, 48, 80, 96};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(authorLabels[k]->pos(), QPoint(16, ys[k])) << k + 1;
    EXPECT_EQ(author.Label1->text(), "The Densimap developers");
    EXPECT_EQ(author.Label2->text(), "Densimap project [DM]");
    EXPECT_TRUE(author.Label4->text().startsWith("Densimap version "));
    EXPECT_FALSE(author.Label4->text().endsWith("unknown"));
    // qVersion() gives the Qt library in use at run time, which can differ from the one compiled
    // against.
    EXPECT_EQ(author.Label5->text(), QString("Running on Qt ") + qVersion());

    const TCopyrigthForm& copyright = *form.CopyrigthForm;
    EXPECT_TRUE(copyright.GroupBox1->title().isEmpty());
    EXPECT_EQ(copyright.GroupBox1->geometry(), QRect(8, 8, 265, 105));
    EXPECT_EQ(copyright.Label1->text(), "DM");
    EXPECT_TRUE(copyright.Label1->font().bold());
    // QFont reports -1 here for a font set in points, so the size has to be set in pixels.
    EXPECT_EQ(copyright.Label1->font().pixelSize(), 24);
    EXPECT_EQ(copyright.Label1->pos(), QPoint(24, 16));
    EXPECT_EQ(copyright.Label2->text(), "Densimap project");
    EXPECT_EQ(copyright.Label2->pos(), QPoint(24, 56));
    EXPECT_EQ(copyright.Label3->text(), "Copyright 2026 the Densimap developers");
    EXPECT_EQ(copyright.Label3->pos(), QPoint(24, 80));
}

// The close box closes a box too; what the user typed into a description stays.
TEST_F(AboutTest, CloseBoxClosesAndTypedTextStays)
{
    {
        // The inner block ends this script before the second one is set up for the next opening.
        ModalScript script({[](QWidget* modal) {
            auto* memo = modal->findChild<QPlainTextEdit*>("Memo1");
            ASSERT_NE(memo, nullptr);
            // Puts the typed text ahead of the first line, where the second opening looks for it.
            memo->moveCursor(QTextCursor::Start);
            QTest::keyClicks(memo, "Hello ");
            modal->close();
        }});
        form.English->trigger();
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QString shown;
    ModalScript script({[&](QWidget* modal) {
        shown = modal->findChild<QPlainTextEdit*>("Memo1")->document()->firstBlock().text();
        modal->close();
    }});
    form.English->trigger();
    // Holds only if the second opening shows the same memo without refilling it.
    EXPECT_EQ(shown, "Hello " + kEnglish[0]);
}

// Created once at start-up, in the start-up order among the other dialogs.
TEST_F(AboutTest, CreatedInTheStartUpOrder)
{
    const QStringList order = {"ImageSizeForm",   "AuthorForm",     "CopyrigthForm",  "DensParamForm",
                               "EnglishInfoForm", "FrenchInfoForm", "SpanishInfoForm"};
    QStringList created;
    // Qt lists children in the order they were added, which makes this list the order of creation.
    // Dialogs not named above are passed over and may sit in between, but a missing, repeated or
    // swapped one breaks the equality.
    for (const QDialog* dialog : form.findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (order.contains(dialog->objectName()))
            created << dialog->objectName();
    EXPECT_EQ(created, order);
}

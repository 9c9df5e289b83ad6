// The palette dialog: its start, its events, and its bands rendered pixel by pixel.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "color/ColorTableDrawing.h"
#include "color/Coloring.h"
#include "color/PaletteForm.h"
#include "tests/color/ColorTestUtil.h"
#include "tests/color/PublishedPalettes.h"
#include "tests/gui/GuiTestSupport.h"

namespace {

constexpr auto& kPalette1 = kPublishedPalettes[0];  // "Colored Palette 1"

QRgb Palette1(int k) { return qRgb(kPalette1[k][0], kPalette1[k][1], kPalette1[k][2]); }

// Row `row` of the smoothed band of class k: h = row / 20 in single precision,
// each component c_k (1 - h) + c_k+1 h truncated. With 8-bit components and a
// float h every product and the sum are exact in double.
QRgb FadedRow(int k, int row)
{
    const double h = static_cast<float>(row) / 20.0f;
    int c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = static_cast<int>(kPalette1[k][i] * (1.0 - h) + kPalette1[k + 1][i] * h);
    return qRgb(c[0], c[1], c[2]);
}

// Each test gets a fresh form and parameters. Tests act on the form through keys and clicks, then
// compare the rendered paint box with an image or formula worked out here.
class PaletteFormTest : public ::testing::Test {
protected:
    // grab() paints the widget even when the dialog is not shown, so the bands can be checked
    // without opening it.
    QImage Render() const { return form.PaintBox->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRgb Face() const { return form.palette().color(QPalette::Button).rgb(); }

    // Types `text` over the selection box's text, as the user does.
    void TypeSelection(const QString& text)
    {
        QLineEdit* edit = form.PaletteComboBox->lineEdit();
        // With the old text selected, the first key replaces it. The rest arrive one by one, so
        // the form also sees each unfinished text on the way.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // `index` counts from 0, so 0 types "Colored Palette 1".
    void Choose(int index) { TypeSelection(QString::fromLatin1(kPaletteNames[static_cast<size_t>(index)])); }

    // Shows the dialog modally, runs `step` on it and closes it with OK.
    int ShowWith(std::function<void()> step = {}, const char* button = "OkBitBtn")
    {
        // Neither Accepted nor Rejected, so a result that was never set cannot pass for one.
        int result = -1;
        {
            // The script has to exist before exec(), which does not return until the dialog
            // closes. The click at its end is what closes it, so `step` must leave the dialog
            // open.
            ModalScript script({[&](QWidget* modal) {
                EXPECT_EQ(modal, &form);
                if (step)
                    step();
                // Buttons are found by object name, not by caption.
                QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
            }});
            result = form.exec();
        }
        return result;
    }

    // The labels as the paint box must show them: the texts alone, drawn on the
    // button face with the paint box's font at the given top-left corners.
    QImage ExpectedLabels(const std::vector<std::pair<int, QString>>& labels) const
    {
        // Takes the paint box's current size, which depends on the number of classes, so call it
        // after the palette has been chosen.
        QImage expected(form.PaintBox->size(), QImage::Format_RGB32);
        expected.fill(Face());
        QPainter painter(&expected);
        painter.setFont(form.PaintBox->font());
        painter.setPen(form.PaintBox->palette().color(QPalette::WindowText));
        // The list gives the top of each text, but drawText places the baseline, so the font's
        // ascent is added.
        for (const auto& [y, text] : labels)
            painter.drawText(74, y + painter.fontMetrics().ascent(), text);
        return expected;
    }

    // Everything right of the band column (x >= 70) against ExpectedLabels.
    void ExpectLabels(const QImage& shown, const std::vector<std::pair<int, QString>>& labels) const
    {
        const QImage expected = ExpectedLabels(labels);
        // Counts the label pixels that differ from the background. Without it, labels that drew
        // nothing would match an empty paint box and the test would pass.
        int inked = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 70; x < shown.width(); ++x) {
                ASSERT_EQ(shown.pixel(x, y), expected.pixel(x, y)) << x << ", " << y;
                inked += expected.pixel(x, y) != Face();
            }
        EXPECT_EQ(inked > 0, !labels.empty());
    }

    // Must stay declared before `form`, which is constructed from it: members are initialised in
    // declaration order. Tests change the scale here after construction, and the form picks it up
    // at the next load.
    DensityParameters params;
    TPalette form{params};
};

std::vector<std::pair<int, QString>> LabelsOf(std::initializer_list<const char*> texts)
{
    std::vector<std::pair<int, QString>> labels;
    // The first label starts at 24 and each next one 20 lower, one band's height, so the ninth
    // starts at 184.
    int y = 24;
    for (const char* t : texts) {
        labels.emplace_back(y, QString::fromLatin1(t));
        y += 20;
    }
    return labels;
}

}  // namespace

TEST_F(PaletteFormTest, StartsWithNothingSelected)
{
    EXPECT_EQ(form.windowTitle(), " Palette");
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(form.PaletteComboBox->isEditable());
    // The text shown at the start is a prompt, not a list entry, hence the index of -1.
    EXPECT_EQ(form.PaletteComboBox->currentText(), " Palette Selection");
    EXPECT_EQ(form.PaletteComboBox->currentIndex(), -1);
    EXPECT_EQ(form.PaletteIndex(), -1);
    ASSERT_EQ(form.PaletteComboBox->count(), 5);
    EXPECT_EQ(form.PaletteComboBox->itemText(0), "Colored Palette 1");
    EXPECT_EQ(form.PaletteComboBox->itemText(4), "Colored Palette 5");
    // isHidden() tells whether the box itself was hidden; isVisible() would be false for any child
    // while the dialog is not shown.
    EXPECT_TRUE(form.ThinCheckBox->isHidden());
    EXPECT_FALSE(form.ThinCheckBox->isChecked());
    EXPECT_EQ(form.ThinCheckBox->text(), "Smoothing");
    EXPECT_EQ(form.BitBtn1->text(), "Delete");
    EXPECT_EQ(form.MinTabEdit->text(), "0");
    EXPECT_EQ(form.MaxTabEdit->text(), "100");
    EXPECT_EQ(form.ColorTable, ColorTable{});

    EXPECT_EQ(form.PaintBox->geometry(), QRect(208, 24, 113, 20));
    EXPECT_EQ(form.width(), 331);
    // Qt's height leaves out the window frame, so it is added to compare with the height of the
    // whole dialog.
    EXPECT_EQ(form.height() + TPalette::kFrameHeight, 319);
    const QImage shown = Render();
    // Without classes nothing is drawn: no band, outline or label.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ASSERT_EQ(shown.pixel(x, y), Face()) << x << ", " << y;
}

TEST_F(PaletteFormTest, PlainBandsWithOutlinesAndNineLabels)
{
    params.DynamicScale = 1;
    Choose(0);
    EXPECT_EQ(form.PaletteIndex(), 0);
    EXPECT_EQ(form.ColorTable.ClassCount, 10);
    EXPECT_EQ(form.PaintBox->height(), 220);
    EXPECT_EQ(form.height() + TPalette::kFrameHeight, 319);
    const QImage shown = Render();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < 70; ++x) {
            const int k = (y - 10) / 20, row = (y - 10) % 20;
            QRgb expected = Face();
            if (y >= 10 && y < 210 && x >= 20 && row < 18) {
                const bool edge = x == 20 || x == 69 || row == 0 || row == 17;
                expected = edge ? qRgb(0, 0, 0) : Palette1(k);
            }
            ASSERT_EQ(shown.pixel(x, y), expected) << x << ", " << y;
        }
    ExpectLabels(shown, LabelsOf({"10.00   ", "20.00   ", "30.00   ", "40.00   ", "50.00   ", "60.00   ", "70.00   ",
                                  "80.00   ", "90.00   "}));
}

TEST_F(PaletteFormTest, SmoothedBandsFadeTowardTheNextClass)
{
    Choose(0);
    form.ThinCheckBox->setChecked(true);
    const QImage shown = Render();
    EXPECT_EQ(shown.pixel(20, 10 + 5 * 20 + 4), qRgb(245, 245, 0));
    EXPECT_EQ(FadedRow(5, 4), qRgb(245, 245, 0));
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < 70; ++x) {
            const int k = (y - 10) / 20, row = (y - 10) % 20;
            QRgb expected = Face();
            if (y >= 10 && y < 210 && x >= 20)
                expected = k == 9 ? Palette1(9) : FadedRow(k, row);
            ASSERT_EQ(shown.pixel(x, y), expected) << x << ", " << y;
        }
    ExpectLabels(shown, LabelsOf({"10.00   ", "20.00   ", "30.00   ", "40.00   ", "50.00   ", "60.00   ", "70.00   ",
                                  "80.00   ", "90.00   "}));
}

TEST_F(PaletteFormTest, ShowingReloadsWithTheCurrentScale)
{
    params.DynamicScale = 1;
    Choose(3);
    EXPECT_EQ(form.ColorTable.Cells[0].UpperBound, 10.0f);
    params.DynamicScale = 2;
    // Cells overwritten meanwhile, as a colouring does.
    for (int e = 0; e < 10; ++e)
        form.ColorTable.Cells[static_cast<size_t>(e)] = {static_cast<float>(e), e, e, e};
    EXPECT_EQ(ShowWith(), QDialog::Accepted);
    EXPECT_EQ(form.ColorTable, Loaded(3, ShareScale::Byte));
    EXPECT_EQ(form.MinTabEdit->text(), "0");
    EXPECT_EQ(form.MaxTabEdit->text(), "255");
    ExpectLabels(Render(), LabelsOf({"25.00   ", "51.00   ", "76.00   ", "102.00   ", "127.00   ", "153.00   ",
                                     "178.00   ", "204.00   ", "229.00   "}));
}

TEST_F(PaletteFormTest, CheckBoxAppearsAtTheFirstChoiceAndKeepsItsState)
{
    // Showing and accepting without a choice must not reveal the check box.
    EXPECT_EQ(ShowWith(), QDialog::Accepted);
    EXPECT_TRUE(form.ThinCheckBox->isHidden());
    // Down in the box picks the first entry from the list.
    ShowWith([&] {
        form.PaletteComboBox->setFocus();
        // From the index of -1, one step down lands on entry 0.
        QTest::keyClick(form.PaletteComboBox, Qt::Key_Down);
        EXPECT_EQ(form.PaletteIndex(), 0);
        EXPECT_TRUE(form.ThinCheckBox->isVisible());
        QTest::mouseClick(form.ThinCheckBox, Qt::LeftButton);
    });
    // Two rounds, because the first showing after the click could keep a state that the next one
    // loses.
    for (int round = 0; round < 2; ++round) {
        ShowWith([&] {
            EXPECT_TRUE(form.ThinCheckBox->isVisible());
            EXPECT_TRUE(form.ThinCheckBox->isChecked());
        });
    }
    ShowWith([&] { QTest::mouseClick(form.ThinCheckBox, Qt::LeftButton); });
    // The unchecked state has to last as well, without the box being hidden again.
    ShowWith([&] {
        EXPECT_TRUE(form.ThinCheckBox->isVisible());
        EXPECT_FALSE(form.ThinCheckBox->isChecked());
    });
}

TEST_F(PaletteFormTest, TextNamingNoEntryLoadsNothing)
{
    params.DynamicScale = 2;
    TypeSelection("Colored Palette 9");
    EXPECT_EQ(form.PaletteIndex(), -1);
    // The typed name matches no entry, so the table stays at its default.
    EXPECT_EQ(form.ColorTable, ColorTable{});
    EXPECT_FALSE(form.ThinCheckBox->isHidden()) << "any edit of the text shows the check box";

    Choose(1);
    const ColorTable loaded = form.ColorTable;
    EXPECT_EQ(form.MaxTabEdit->text(), "255");
    // Names are matched with case, so this selects nothing. The palette loaded before stays in
    // place even though the index is now -1.
    TypeSelection("colored palette 2");
    EXPECT_EQ(form.PaletteIndex(), -1);
    EXPECT_EQ(form.ColorTable, loaded);
    EXPECT_EQ(form.MinTabEdit->text(), "0");
    // The field falls back to 100 although the scale in the parameters is still 2.
    EXPECT_EQ(form.MaxTabEdit->text(), "100");
    // With no index there is nothing to reload, so showing must leave the earlier table alone.
    EXPECT_EQ(ShowWith(), QDialog::Accepted);
    EXPECT_EQ(form.ColorTable, loaded);
    EXPECT_EQ(form.PaletteComboBox->count(), 5) << "typed text is never added to the list";
}

TEST_F(PaletteFormTest, TypingIntoMinOrMaxChangesNothing)
{
    Choose(2);
    const ColorTable loaded = form.ColorTable;
    const QImage before = Render();
    // The typed digits change the text of the fields but reach neither the table nor the bands.
    QTest::keyClicks(form.MinTabEdit, "42");
    QTest::keyClicks(form.MaxTabEdit, "7");
    EXPECT_EQ(form.ColorTable, loaded);
    EXPECT_EQ(Render(), before);
}

TEST_F(PaletteFormTest, EveryWayOfClosing)
{
    EXPECT_EQ(ShowWith({}, "OkBitBtn"), QDialog::Accepted);
    // This is the button captioned "Delete"; it closes the dialog as a cancel.
    EXPECT_EQ(ShowWith({}, "BitBtn1"), QDialog::Rejected);
    {
        // Closing the window itself needs its own script, since ShowWith ends with a click on a
        // button.
        ModalScript script({[](QWidget* modal) { modal->close(); }});
        EXPECT_EQ(form.exec(), QDialog::Rejected);
    }
    EXPECT_FALSE(form.isVisible());
}

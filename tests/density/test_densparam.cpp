/*
 * Drives the density parameter dialog with simulated keys and clicks, and checks that its widgets
 * and the DensityParameters values read from it stay in step. Tests of single widgets construct
 * the form and at most show it, reading its fields right after each event. Tests of closing and
 * reopening need a real modal run, so they pass a callback to ExecWith, which runs it inside
 * exec()'s event loop. Qt needs a QApplication before any of these forms is constructed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "density/DensParam.h"

namespace {

// Runs `drive` on the dialog once it is up and modal, then returns exec()'s result.
int ExecWith(TDensParamForm& form, std::function<void(TDensParamForm&)> drive)
{
    bool ran = false;
    // A zero timer fires only once an event loop runs, here the one inside exec(). The locals
    // captured by reference outlive it because exec() blocks. `drive` has to close the dialog, or
    // exec() does not return and the test hangs.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(QApplication::activeModalWidget(), &form);
        ran = true;
        drive(form);
    });
    const int result = form.exec();
    EXPECT_TRUE(ran);
    return result;
}

void Type(QLineEdit* edit, const QString& text)
{
    // Nothing is cleared first: the keys go in at the cursor, so callers start from an empty box.
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

}  // namespace

TEST(DensParamForm, StartsWithNothingChosen)
{
    TDensParamForm form;
    EXPECT_EQ(form.windowTitle(), " Parameters");
    for (QRadioButton* b : {form.RadioButton1, form.RadioButton2, form.RadioButton3, form.RadioButton4,
                            form.RadioButton5, form.RadioButton6})
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    // The form is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the group would appear along with the form.
    EXPECT_FALSE(form.GroupBox4->isVisibleTo(&form));
    EXPECT_FALSE(form.GroupBox4->isEnabled());
    EXPECT_FALSE(form.GroupBox5->isVisibleTo(&form));
    EXPECT_FALSE(form.GroupBox5->isEnabled());
    EXPECT_EQ(form.RadioButton1->text(), "Centered");
    EXPECT_EQ(form.RadioButton2->text(), "All configurations");
    EXPECT_EQ(form.RadioButton5->text(), "0 - 100");
    EXPECT_EQ(form.RadioButton6->text(), "0 - 255");
    EXPECT_EQ(form.GroupBox2->title(), " Thresholding ");
    EXPECT_EQ(form.GroupBox6->title(), " Resulting Dynamic Scale ");
    // 0 means no choice yet; clicking the first or second button of a pair stores 1 or 2.
    const DensityParameters& p = form;
    EXPECT_EQ(p.TreatmentType, 0);
    EXPECT_EQ(p.WindowShape, 0);
    EXPECT_EQ(p.DynamicScale, 0);
    EXPECT_EQ(p.MinThreshold, 0);
    EXPECT_FALSE(p.Cancelled);
}

TEST(DensParamForm, EditsFollowEveryKeystroke)
{
    TDensParamForm form;
    form.show();
    form.MinEdit->setFocus();
    int32_t seen[3];
    // The letter must leave the number alone: the values read are 1, 12 and 12 again.
    const char keys[] = {'1', '2', 'a'};
    for (int k = 0; k < 3; ++k) {
        QTest::keyClick(form.MinEdit, keys[k]);
        seen[k] = form.MinThreshold;
    }
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 12);
    EXPECT_EQ(seen[2], 12);
    // An emptied box counts as 0 and does not keep the last number, 12.
    form.MinEdit->clear();
    EXPECT_EQ(form.MinThreshold, 0);
    // Leading blanks are skipped, the sign counts and the trailing letter is ignored, giving -7.
    Type(form.MaxEdit, "  -7x");
    EXPECT_EQ(form.MaxThreshold, -7);
}

TEST(DensParamForm, ShapeSwapKeepsTheHiddenGroupsText)
{
    TDensParamForm form;
    form.show();
    QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
    EXPECT_EQ(form.WindowShape, 1);
    EXPECT_TRUE(form.GroupBox4->isVisible());
    Type(form.RangeEdit, "3");
    QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
    EXPECT_EQ(form.WindowShape, 2);
    EXPECT_FALSE(form.RadioButton3->isChecked());
    EXPECT_TRUE(form.RadioButton4->isChecked());
    EXPECT_FALSE(form.GroupBox4->isVisible());
    EXPECT_TRUE(form.GroupBox5->isVisible() && form.GroupBox5->isEnabled());
    // Switching shape hides the range's group but must not reset its value.
    EXPECT_EQ(form.WindowRange, 3);
    QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
    EXPECT_TRUE(form.GroupBox4->isVisible());
    EXPECT_EQ(form.RangeEdit->text(), "3");
    EXPECT_EQ(form.WindowRange, 3);
    // Clicking the chosen button again keeps it chosen.
    QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
    EXPECT_TRUE(form.RadioButton3->isChecked());
}

TEST(DensParamForm, PairsExcludeEachOther)
{
    TDensParamForm form;
    form.show();
    const struct {
        QRadioButton* click;
        QRadioButton* other;
        // Points into the form, so the table can be built before the clicks and still read the
        // value each one leaves.
        const int32_t* member;
        int32_t value;
    } cases[] = {
        {form.RadioButton1, form.RadioButton2, &form.TreatmentType, 1},
        {form.RadioButton2, form.RadioButton1, &form.TreatmentType, 2},
        {form.RadioButton5, form.RadioButton6, &form.DynamicScale, 1},
        {form.RadioButton6, form.RadioButton5, &form.DynamicScale, 2},
    };
    // Order matters: the second row of each pair starts with the other button checked, so its
    // click has to clear that one.
    for (const auto& c : cases) {
        QTest::mouseClick(c.click, Qt::LeftButton);
        EXPECT_TRUE(c.click->isChecked());
        EXPECT_FALSE(c.other->isChecked());
        EXPECT_EQ(*c.member, c.value);
    }
}

TEST(DensParamForm, HowItClosesDecidesCancelled)
{
    // Escape and the close box must differ: Escape cancels, closing does not, although a plain
    // QDialog rejects on both. The cancelling cases come first, so a flag left set would show at
    // the next opening.
    const struct {
        const char* how;
        std::function<void(TDensParamForm&)> close;
        bool cancelled;
    } cases[] = {
        {"Cancel button", [](TDensParamForm& f) { QTest::mouseClick(f.BitBtn2, Qt::LeftButton); }, true},
        {"Escape", [](TDensParamForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, true},
        {"OK button", [](TDensParamForm& f) { QTest::mouseClick(f.BitBtn1, Qt::LeftButton); }, false},
        {"Enter in an edit box",
         [](TDensParamForm& f) {
             // Return is sent to the edit box, not to the OK button, and must still accept the
             // dialog.
             f.MinEdit->setFocus();
             QTest::keyClick(f.MinEdit, Qt::Key_Return);
         },
         false},
        {"close box", [](TDensParamForm& f) { f.close(); }, false},
    };
    TDensParamForm form;
    for (const auto& c : cases) {
        // Every opening starts uncancelled, whatever the previous one did.
        ExecWith(form, [&](TDensParamForm& f) {
            EXPECT_FALSE(f.Cancelled) << c.how;
            c.close(f);
        });
        EXPECT_FALSE(form.isVisible()) << c.how;
        EXPECT_EQ(form.Cancelled, c.cancelled) << c.how;
    }
}

TEST(DensParamForm, ReopeningShowsThePreviousValues)
{
    TDensParamForm form;
    ExecWith(form, [](TDensParamForm& f) {
        Type(f.MinEdit, "100");
        Type(f.MaxEdit, "255");
        QTest::mouseClick(f.RadioButton2, Qt::LeftButton);
        // Comes before the radius is typed, since GroupBox5 stays hidden and disabled until this
        // shape is chosen.
        QTest::mouseClick(f.RadioButton4, Qt::LeftButton);
        Type(f.RadiusEdit, "5");
        QTest::mouseClick(f.RadioButton5, Qt::LeftButton);
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    });
    // These checks run while the dialog is open, because isVisible() is false for every child once
    // it closes.
    ExecWith(form, [](TDensParamForm& f) {
        EXPECT_EQ(f.MinEdit->text(), "100");
        EXPECT_EQ(f.MaxEdit->text(), "255");
        EXPECT_TRUE(f.RadioButton2->isChecked());
        EXPECT_TRUE(f.RadioButton4->isChecked());
        EXPECT_TRUE(f.GroupBox5->isVisible());
        EXPECT_FALSE(f.GroupBox4->isVisible());
        EXPECT_EQ(f.RadiusEdit->text(), "5");
        EXPECT_TRUE(f.RadioButton5->isChecked());
        QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
    });
    // Cancelling the second run only sets the flag; the values entered in the first run remain.
    const DensityParameters& p = form;
    EXPECT_EQ(p.MinThreshold, 100);
    EXPECT_EQ(p.MaxThreshold, 255);
    EXPECT_EQ(p.TreatmentType, 2);
    EXPECT_EQ(p.WindowShape, 2);
    EXPECT_EQ(p.WindowRadius, 5);
    EXPECT_EQ(p.DynamicScale, 1);
    EXPECT_TRUE(p.Cancelled);
}

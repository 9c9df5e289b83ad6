// Every text of every window the main window creates fits its control, with the
// fonts this machine has: labels, buttons, check boxes, radio buttons, group-box
// titles, text boxes, and the status panels with the longest texts the image
// windows write; and a label ends a few pixels before the control beside it.

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "views/ZoomMath.h"

namespace {

QString NameOf(const QWidget* widget)
{
    QString name = widget->objectName().isEmpty() ? QString(widget->metaObject()->className()) : widget->objectName();
    if (const QWidget* window = widget->window(); window != widget)
        name = NameOf(window) + "." + name;
    return name;
}

// A child shows only inside its parent: the control and every box around it
// must lie within the one around that.
void ExpectInsideParents(const QWidget* widget)
{
    for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget())
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << NameOf(widget).toStdString() << ": " << NameOf(w).toStdString() << " goes beyond "
            << NameOf(w->parentWidget()).toStdString();
}

// `room` must hold `text` as `flags` lay it out with the widget's font.
void ExpectFits(const QWidget* widget, const QString& text, const QRect& room, int flags = Qt::TextSingleLine)
{
    ExpectInsideParents(widget);
    const QRect need = widget->fontMetrics().boundingRect(room, flags, text);
    EXPECT_TRUE(need.width() <= room.width() && need.height() <= room.height())
        << NameOf(widget).toStdString() << ": \"" << text.toStdString() << "\" needs " << need.width() << " x "
        << need.height() << ", has " << room.width() << " x " << room.height();
}

// A label's text ends a few pixels before the control beside it on its right.
void ExpectGapAfter(const QLabel* label, const QRect& room)
{
    constexpr int kGap = 4;
    if (label->wordWrap() || !(label->alignment() & Qt::AlignLeft) || !label->parentWidget())
        return;
    const int textEnd = label->x() + room.left() + label->fontMetrics().horizontalAdvance(label->text());
    for (const QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect place = other->geometry();
        // Beside it: sharing more than half the height of the lower one.
        const int shared = std::min(place.bottom(), label->geometry().bottom()) - std::max(place.top(), label->y()) + 1;
        if (other == label || qobject_cast<const QLabel*>(other) || place.left() <= label->x() ||
            shared * 2 <= std::min(place.height(), label->height()))
            continue;
        EXPECT_GE(place.left() - textEnd, kGap)
            << NameOf(label).toStdString() << ": \"" << label->text().toStdString() << "\" ends "
            << place.left() - textEnd << " px before " << NameOf(other).toStdString();
    }
}

void ExpectLabelFits(const QLabel* label)
{
    if (label->text().isEmpty())
        return;
    // Where QLabel lays out its text: inside frame and margin, and half an 'x'
    // further in from a frame when no indent is set.
    const int margin = label->margin();
    QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = label->fontMetrics().horizontalAdvance(u'x') / 2 - margin;
    if (indent > 0)
        room.adjust(indent, 0, -indent, 0);
    ExpectFits(label, label->text(), room, label->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine);
    ExpectGapAfter(label, room);
}

void ExpectButtonFits(const QAbstractButton* button)
{
    if (button->text().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton*>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QCheckBox*>(button))
        contents = QStyle::SE_CheckBoxContents;
    QRect room = button->style()->subElementRect(contents, &option, button);
    if (!button->icon().isNull())
        room.setLeft(room.left() + button->iconSize().width() + 4);
    ExpectFits(button, button->text(), room);
}

void ExpectTitleFits(const QGroupBox* box)
{
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // The title is drawn from the left of its label rectangle on; only the box
    // itself clips it.
    ExpectFits(box, box->title(), QRect(label.left(), label.top(), box->width() - label.left(), label.height()));
}

// A text box shows each of its lines whole, on a line of its own, and all of them.
void ExpectLinesFit(const QPlainTextEdit* memo)
{
    ExpectInsideParents(memo);
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(block.layout()->lineCount(), 1)
            << NameOf(memo).toStdString() << ": \"" << block.text().toStdString() << "\" is wrapped";
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0) << NameOf(memo).toStdString() << ": not every line shows";
}

void ExpectWindowFits(QWidget* window)
{
    SCOPED_TRACE(NameOf(window).toStdString());
    const bool shown = window->isVisible();
    if (!shown)
        window->show();  // lays out what layouts place
    QApplication::processEvents();
    // Children in the object tree include the dialogs a window owns: each
    // control is checked with its own window.
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window)
            continue;
        if (auto* label = qobject_cast<const QLabel*>(widget))
            ExpectLabelFits(label);
        else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
            ExpectButtonFits(button);
        else if (auto* box = qobject_cast<const QGroupBox*>(widget))
            ExpectTitleFits(box);
        else if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget))
            ExpectLinesFit(memo);
    }
    if (!shown)
        window->hide();
}

}  // namespace

TEST(TextFits, EveryWindowTheMainWindowCreates)
{
    TMainForm form;
    form.show();
    // The longest texts of the read-outs, on an image of 30000 x 30000 on a
    // grid of centimetre cells at the far corner of the largest metric one.
    const GeoTransform grid = {-20037508.342789244, 0.01, 0, -20037208.342789244, 0, -0.01};
    form.SetStatusPanels(QString::fromStdString(PositionText(29999, 29999, grid)),
                         QString::fromStdString(ValueText(255, 254, 253)),
                         QString::fromStdString(SizeText(30000, 30000)));
    // The main window and the windows it owns; menus and pop-ups (a combo box's
    // list) are the toolkit's, laid out to fit by it.
    int windows = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QObject* owner = window;
        while (owner && owner != &form)
            owner = owner->parent();
        if (!owner || qobject_cast<QMenu*>(window) || window->windowType() == Qt::Popup)
            continue;
        ExpectWindowFits(window);
        ++windows;
    }
    EXPECT_GE(windows, 3);  // the main window and its dialogs at least
}

#include "platform/FormLayout.h"

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

QFont FormFont()
{
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

namespace {

// Between a label's text and the control on its right.
constexpr int kLabelGap = 4;
// The least room on the left of a label, inside its parent's edge.
constexpr int kLeftRoom = 2;

// Whether two controls stand on one row: they share more than half the
// smaller one's height.
bool Beside(const QRect& a, const QRect& b)
{
    const int shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    return shared * 2 > std::min(a.height(), b.height());
}

// Where the label's text ends, in its parent's coordinates.
int TextEnd(const QLabel& label)
{
    return label.x() + label.contentsRect().left() + label.margin() +
           label.fontMetrics().horizontalAdvance(label.text());
}

// A text widened for the fonts at hand may reach the control beside it: the
// label moves left, as far as what stands before it allows, then the control
// right, as far as its parent allows.
void KeepGap(QLabel& label, QWidget& control)
{
    QWidget* parent = control.parentWidget();
    if (!parent || label.wordWrap() || label.x() >= control.x() || !Beside(label.geometry(), control.geometry()))
        return;
    int excess = TextEnd(label) + kLabelGap - control.x();
    if (excess <= 0)
        return;
    int leftmost = kLeftRoom;
    for (const QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != &label && other != &control && other->geometry().right() < label.x() &&
            Beside(other->geometry(), label.geometry()))
            leftmost = std::max(leftmost, other->geometry().right() + 1 + kLabelGap);
    const int left = std::min(excess, std::max(0, label.x() - leftmost));
    label.move(label.x() - left, label.y());
    excess -= left;
    const int right = std::min(excess, std::max(0, parent->width() - kLeftRoom - control.geometry().right() - 1));
    control.move(control.x() + right, control.y());
}

}  // namespace

void PlaceControl(QWidget* control, int x, int y, int width, int height)
{
    auto* label = qobject_cast<QLabel*>(control);
    if (label || qobject_cast<QRadioButton*>(control) || qobject_cast<QCheckBox*>(control)) {
        const QSize need = control->sizeHint();
        width = std::max(width, need.width());
        height = std::max(height, need.height());
    }
    control->setGeometry(x, y, width, height);
    // With the controls already placed beside it, whichever came first.
    if (QWidget* parent = control->parentWidget()) {
        for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            auto* otherLabel = qobject_cast<QLabel*>(other);
            if (other == control || (label != nullptr) == (otherLabel != nullptr))
                continue;
            if (label)
                KeepGap(*label, *other);
            else
                KeepGap(*otherLabel, *control);
        }
    }
}

void PlaceLabel(QWidget* label, int x, int y)
{
    label->move(x, y);
    label->adjustSize();
}

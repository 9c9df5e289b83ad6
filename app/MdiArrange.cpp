/*
 * Both functions take the visible, unminimised subwindows in stacking order and lay them out in
 * the viewport's rectangle, restoring maximised ones first. Cascading keeps the list back to
 * front, because raising the windows in that order rebuilds the stack; tiling walks it in reverse,
 * so the frontmost gets the top row.
 */
#include "app/MdiArrange.h"

#include <algorithm>

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>

void CascadeSubWindows(QMdiArea& mdi)
{
    QList<QMdiSubWindow*> windows;  // back to front
    for (QMdiSubWindow* window : mdi.subWindowList(QMdiArea::StackingOrder))
        if (window->isVisible() && !window->isMinimized())
            windows << window;
    QMdiSubWindow* active = mdi.activeSubWindow();
    // A hidden or minimised active window is not in the list, so removeOne fails and it is not
    // added.
    if (active && windows.removeOne(active))
        windows << active;
    if (windows.isEmpty())
        return;
    int step = 0;
    for (QMdiSubWindow* window : windows) {
        if (window->isMaximized())
            window->showNormal();
        // The top margin is the title bar with the frame above it.
        step = std::max(step, window->contentsMargins().top());
    }
    const QRect area = mdi.viewport()->rect();
    const int shift = step * static_cast<int>(windows.size() - 1);
    // In an area of 1000 x 800 with a step of 30, four windows give a shift of 90 and a size of
    // 910 x 710, so the last one ends at the area's corner. With many windows the lower bounds win
    // and the last ones run past the edge.
    const QSize size(std::max(area.width() - shift, area.width() / 2), std::max(area.height() - shift, step * 2));
    for (int k = 0; k < windows.size(); ++k) {
        windows[k]->setGeometry(QRect(area.topLeft() + QPoint(step * k, step * k), size));
        windows[k]->raise();
    }
    if (active)
        mdi.setActiveSubWindow(active);
}

void TileSubWindows(QMdiArea& mdi)
{
    QList<QMdiSubWindow*> windows;
    const QList<QMdiSubWindow*> stacked = mdi.subWindowList(QMdiArea::StackingOrder);
    for (auto it = stacked.rbegin(); it != stacked.rend(); ++it)
        if ((*it)->isVisible() && !(*it)->isMinimized())
            windows << *it;
    const QRect area = mdi.viewport()->rect();
    const auto count = static_cast<int>(windows.size());
    for (int k = 0; k < count; ++k) {
        if (windows[k]->isMaximized())
            windows[k]->showNormal();
        // Each bottom is the next row's top, so rounding leaves no gap: a height of 100 in three
        // rows gives 33, 33 and 34.
        const int top = area.top() + area.height() * k / count;
        const int bottom = area.top() + area.height() * (k + 1) / count;
        windows[k]->setGeometry(area.left(), top, area.width(), bottom - top);
    }
}

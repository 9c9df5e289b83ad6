/*
 * Installed on the application, this filter sees the events of the main thread's objects before
 * they do, from construction to destruction. Returning true swallows the listed input; other
 * events, painting among them, pass.
 */
#include "platform/InputBlock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

InputBlock::InputBlock(QWidget* mainWindow, QWidget* allowed) : mainWindow_(mainWindow), allowed_(allowed)
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputBlock::~InputBlock() { QCoreApplication::instance()->removeEventFilter(this); }

bool InputBlock::eventFilter(QObject* receiver, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Close:
        return receiver == mainWindow_;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    return !Allowed(receiver);
}

bool InputBlock::Allowed(QObject* receiver) const
{
    // With no allowed widget, all the listed input is dropped.
    if (!allowed_)
        return false;
    // The native window gets input before its widgets, so swallowing it here would starve the
    // allowed widget as well.
    if (auto* window = qobject_cast<QWindow*>(receiver))
        return window == allowed_->windowHandle();
    auto* widget = qobject_cast<QWidget*>(receiver);
    // A QShortcut is not a widget; its parent widget decides.
    if (!widget && receiver->parent())
        widget = qobject_cast<QWidget*>(receiver->parent());
    return widget && (widget == allowed_ || allowed_->isAncestorOf(widget));
}

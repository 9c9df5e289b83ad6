#pragma once
// Keeps the user's input away from every window but one while work runs on
// another thread and the event loop keeps the windows painted.

#include <QObject>

class QEvent;
class QWidget;

// While it lives, presses, keys, wheel turns and file drops are dropped
// everywhere except in `allowed` (and its children), and `mainWindow` cannot
// be closed.
class InputBlock : public QObject {
public:
    InputBlock(QWidget* mainWindow, QWidget* allowed);
    ~InputBlock() override;
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    // Input reaches a window before its widgets, and a shortcut (a progress
    // box's Escape) belongs to a widget: both are judged by the widget.
    bool Allowed(QObject* receiver) const;

    QWidget* mainWindow_;
    QWidget* allowed_;
};

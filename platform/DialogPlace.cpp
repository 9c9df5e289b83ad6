/*
 * Moves a dialog over the middle of a window at each show event, through an event filter owned by
 * the dialog and so destroyed with it.
 */
#include "platform/DialogPlace.h"

#include <algorithm>

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

class Centring final : public QObject {
public:
    Centring(QWidget* dialog, const QWidget* window) : QObject(dialog), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->isWindow() && window_)
            Centre(*dialog);
        return false;
    }

private:
    void Centre(QWidget& dialog) const
    {
        QRect place(QPoint(), dialog.size());
        place.moveCenter(window_->geometry().center());
        // Whole on the screen where it fits there.
        if (const QScreen* screen = window_->screen()) {
            const QRect room = screen->availableGeometry();
            // The max keeps clamp's upper bound from falling below its lower one: in a room from 0
            // to 1919, a width of 2000 makes both 0.
            place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() - place.width())));
            place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() - place.height())));
        }
        // The client area's place, whatever the frame: the same at every showing.
        dialog.setGeometry(place);
    }

    // Turns null when the window is destroyed; the dialog is then left where it is.
    QPointer<const QWidget> window_;
};

}  // namespace

void CentreOnShow(QWidget* dialog, const QWidget* window) { dialog->installEventFilter(new Centring(dialog, window)); }

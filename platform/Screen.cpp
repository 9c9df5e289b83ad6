/*
 * Keeps a table of loaded cursors and shows one through Qt's application-wide override cursor.
 * Loading only fills a slot; the picture appears at the next SetCursor with that number.
 */
#include "platform/Screen.h"

#include <map>

#include <QApplication>
#include <QCursor>
#include <QPixmap>

namespace {

std::map<int, QCursor>& Table()
{
    static std::map<int, QCursor> table;
    return table;
}

int current = Screen::crArrow;

void Override(const QCursor& cursor)
{
    // A single override level: replace the one in place, or push the first.
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(cursor);
    else
        QApplication::setOverrideCursor(cursor);
}

}  // namespace

namespace Screen {

bool LoadCursor(int slot, const QString& resource, int hotX, int hotY)
{
    QPixmap picture(resource);
    if (picture.isNull()) {
        // A failed load also drops the cursor the slot held before.
        Table().erase(slot);
        return false;
    }
    Table()[slot] = QCursor(picture, hotX, hotY);
    return true;
}

void SetCursor(int id)
{
    current = id;
    if (id == crHourGlass) {
        Override(QCursor(Qt::WaitCursor));
        return;
    }
    const auto found = Table().find(id);
    if (found != Table().end()) {
        Override(found->second);
        return;
    }
    // An unfilled slot ends here too, so Cursor() then reports crArrow, not the number asked for.
    current = crArrow;
    // Empties the whole override stack, levels pushed elsewhere included.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

int Cursor() { return current; }

}  // namespace Screen

/*
 * Gives menu captions keyboard letters while their text stays unmarked. Give stores a letter's
 * position twice: as a property of the action, read when a key is matched, and in the style's
 * table under the caption, read when the item is painted. GiveMenu does this for a menu's title,
 * then attaches the style, the key filter and, for a menu of the bar, an Alt shortcut. Captions
 * must be set before either call, because the table and the shortcut are built from the text at
 * that moment.
 */
#include "platform/Mnemonics.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace {

const char* const kPosition = "mnemonicPosition";

// Draws a caption with its letter marked for the style, which underlines it.
class MnemonicStyle final : public QProxyStyle {
public:
    // Keyed by text, so items with the same caption share one place, that of the last Give.
    QHash<QString, int> Positions;  // caption -> place of its letter

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_UnderlineShortcut)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item || (element != CE_MenuItem && element != CE_MenuBarItem)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The option arrives const, so a copy takes the '&': "Open" with place 0 is painted from
        // "&Open", and the action keeps its text.
        QStyleOptionMenuItem marked = *item;
        // Qt puts an item's shortcut after a tab, which the table's keys lack: "Open\tCtrl+O" is
        // looked up as "Open".
        const qsizetype tab = marked.text.indexOf(u'\t');
        const QString caption = tab < 0 ? marked.text : marked.text.left(tab);
        const auto found = Positions.constFind(caption);
        if (found != Positions.constEnd())
            marked.text.insert(*found, u'&');
        QProxyStyle::drawControl(element, &marked, painter, widget);
    }
};

int PositionOf(const QAction* action)
{
    const QVariant position = action->property(kPosition);
    return position.isValid() ? position.toInt() : -1;
}

}  // namespace

Mnemonics::Mnemonics(QMainWindow* window) : QObject(window), window_(window)
{
    style_ = new MnemonicStyle;
    // QWidget::setStyle takes no ownership, so the window is made the owner.
    style_->setParent(window);
    window->menuBar()->setStyle(style_);
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
    connect(f10, &QShortcut::activated, this, [window] {
        const QList<QAction*> menus = window->menuBar()->actions();
        if (!menus.isEmpty())
            window->menuBar()->setActiveAction(menus.first());
    });
}

void Mnemonics::GiveMenu(QMenu* menu, int position)
{
    Give(menu->menuAction(), position);
    // A style set on a widget does not pass to its children, so each menu needs its own call.
    menu->setStyle(style_);
    menu->installEventFilter(this);
    const QChar letter = LetterOf(menu->menuAction());
    // A submenu stops here: its letter is matched by the filter on the menu that holds it.
    if (letter.isNull() || menu->parent() != window_->menuBar())
        return;
    auto* key = new QShortcut(QKeySequence(Qt::ALT | letter.unicode()), window_);
    connect(key, &QShortcut::activated, this,
            [this, menu] { window_->menuBar()->setActiveAction(menu->menuAction()); });
}

void Mnemonics::Give(QAction* action, int position)
{
    action->setProperty(kPosition, position);
    static_cast<MnemonicStyle*>(style_)->Positions.insert(action->text(), position);
}

QChar Mnemonics::LetterOf(const QAction* action)
{
    const int position = PositionOf(action);
    const QString text = action->text();
    return position >= 0 && position < text.size() ? text[position].toUpper() : QChar();
}

bool Mnemonics::eventFilter(QObject* watched, QEvent* event)
{
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier) || key->text().size() != 1)
        return false;
    const QChar letter = key->text()[0].toUpper();
    for (QAction* action : menu->actions()) {
        if (!action->isEnabled() || !action->isVisible() || LetterOf(action) != letter)
            continue;
        // As the menu's own keys would: Right opens a submenu, Return picks an item.
        menu->setActiveAction(action);
        // This press passes through the filter again, where its empty text sends it on to the menu
        // instead of matching a letter.
        QKeyEvent press(QEvent::KeyPress, action->menu() ? Qt::Key_Right : Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &press);
        return true;
    }
    return false;
}

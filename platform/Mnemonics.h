#pragma once
// Underlined letters for menus whose captions stay exactly as they are, without
// the '&' that would mark them: the letter's place is kept beside the caption,
// drawn underlined, and the keys do what Qt's own mnemonics do: Alt+letter
// opens a menu of the bar, F10 its first menu, and a letter in an open menu
// picks the item (or opens the submenu) it underlines.

#include <QObject>
#include <QString>

class QAction;
class QMainWindow;
class QMenu;
class QProxyStyle;

class Mnemonics : public QObject {
public:
    // For the menu bar of `window`; lives as long as the window.
    explicit Mnemonics(QMainWindow* window);

    // Underlines the character at `position` of the menu's title and makes
    // Alt with that letter open it; the menu's items get theirs with Give.
    void GiveMenu(QMenu* menu, int position);
    // Underlines the character at `position` of the caption of `action`, an
    // item of a menu given to GiveMenu.
    void Give(QAction* action, int position);

    // The letter that picks `action` (upper case), or a null character.
    static QChar LetterOf(const QAction* action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMainWindow* window_;
    QProxyStyle* style_;  // draws the letters underlined
};

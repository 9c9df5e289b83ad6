#pragma once
// What the five boxes of the About menu share: the forms' font, a fixed window
// of the outer size given, and the OK button that closes the box. The three
// information boxes add the picture and the description text.

#include <QDialog>
#include <QRect>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class AboutForm : public QDialog {
    Q_OBJECT
public:
    QPushButton* BitBtn1;  // OK

public slots:
    void BitBtn1Click();

protected:
    // `outer` is the size of the window with its frame and caption.
    AboutForm(QWidget* parent, const char* name, const QString& caption, QSize outer, QPoint okPlace);
};

struct InfoLayout {
    const char* name;  // object name of the form
    QSize outer;
    QRect memo;
    QPoint okPlace;
};

class InfoForm : public AboutForm {
    Q_OBJECT
public:
    QLabel* Image1;         // the picture, where the program has one
    QPlainTextEdit* Memo1;  // the description, one text line per line; editable, never read

protected:
    InfoForm(QWidget* parent, const InfoLayout& layout, const QStringList& lines);
};

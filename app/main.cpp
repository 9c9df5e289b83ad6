#include <exception>

#include <QApplication>
#include <QStringList>
#include <QMessageBox>

#include "app/MainWindow.h"

namespace {

void ShowException(const QString& message) { QMessageBox::critical(nullptr, QApplication::applicationName(), message); }

// An exception that escapes an event handler is shown and the program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            ShowException(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            ShowException(QString());
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    QApplication::setApplicationName("DENSIMAP");
    // Where the settings kept between runs live: ~/.config/densimap/DENSIMAP.conf.
    QApplication::setOrganizationName("densimap");
    try {
        // Before the windows exist, so that every window takes it.
        QApplication::setWindowIcon(ApplicationIcon());
        TMainForm mainForm;
        mainForm.ShowAtStart();
        // Files named on the command line (a file manager's "Open with") open
        // as a drop of them would, once the window shows.
        const QStringList files = QApplication::arguments().mid(1);
        if (!files.isEmpty())
            QMetaObject::invokeMethod(
                &mainForm, [&mainForm, files] { mainForm.OpenStartFiles(files); }, Qt::QueuedConnection);
        return QApplication::exec();
    } catch (const std::exception& error) {
        ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowException(QString());
    }
    return 0;
}

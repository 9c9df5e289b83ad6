#include "platform/Settings.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QVariant>

#include "platform/Paths.h"

namespace {

const QString kOpenFolder = QStringLiteral("OpenDialog/Folder");
const QString kGeometry = QStringLiteral("MainWindow/Geometry");
const QString kNormal = QStringLiteral("MainWindow/NormalGeometry");
// Each entry "FILTER:PATH".
const QString kRecent = QStringLiteral("Recent/Files");

// Whether something other than a regular file lies at `file`.
bool NotAFile(const QString& file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Whether the user's settings files, and for `writing` the lock file a save
// takes beside the application's, are regular files or absent. QSettings opens
// the files as soon as it is made: a named pipe there would hold the start for
// ever, and a save would put a file in the pipe's place (or wait on its lock
// file). Where the files lie is asked of a QSettings of a name no file has,
// which opens none, so that the folder QSettings::setPath chose is honoured.
bool Usable(bool writing)
{
    const QString probeName =
        QStringLiteral("densimap-probe-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QSettings probe(QSettings::defaultFormat(), QSettings::UserScope, probeName);
    const QFileInfo probeFile(probe.fileName());
    const QString folder = probeFile.path() + QLatin1Char('/');
    const QString extension = QLatin1Char('.') + probeFile.suffix();
    // QSettings' own choice of the organisation's name.
    QString organisation = QCoreApplication::organizationName();
    if (organisation.isEmpty())
        organisation = QCoreApplication::organizationDomain();
    if (organisation.isEmpty())
        organisation = QStringLiteral("Unknown Organization");
    const QString application = QCoreApplication::applicationName();
    const QString written = folder + organisation + QLatin1Char('/') + application + extension;
    if (!application.isEmpty() && (NotAFile(written) || (writing && NotAFile(written + QStringLiteral(".lock")))))
        return false;
    return !NotAFile(folder + organisation + extension);
}

// The value under `key` when it holds a `type`, else nothing.
QVariant Read(const QString& key, QMetaType::Type type)
{
    if (!Usable(false))
        return QVariant();
    const QSettings settings;
    const QVariant value = settings.value(key);
    return value.typeId() == type ? value : QVariant();
}

}  // namespace

namespace Settings {

std::string OpenFolder() { return FileSystemPath(Read(kOpenFolder, QMetaType::QString).toString()); }

void SetOpenFolder(const std::string& folder)
{
    if (Usable(true))
        QSettings().setValue(kOpenFolder, PathText(folder));
}

std::vector<RecentFile> RecentFiles()
{
    std::vector<RecentFile> files;
    for (const QString& entry : Read(kRecent, QMetaType::QStringList).toStringList()) {
        if (entry.size() < 3 || entry[1] != u':' || entry[0] < u'1' || entry[0] > u'3')
            continue;
        files.push_back({FileSystemPath(entry.mid(2)), entry[0].digitValue()});
        if (files.size() == static_cast<size_t>(kRecentFiles))
            break;
    }
    return files;
}

void SetRecentFiles(const std::vector<RecentFile>& files)
{
    if (!Usable(true))
        return;
    QStringList entries;
    for (const RecentFile& file : files)
        entries << QStringLiteral("%1:%2").arg(file.Filter).arg(PathText(file.Path));
    QSettings().setValue(kRecent, entries);
}

std::optional<WindowPlace> MainWindowPlace()
{
    const QVariant geometry = Read(kGeometry, QMetaType::QByteArray);
    const QVariant normal = Read(kNormal, QMetaType::QRect);
    if (!geometry.isValid() || !normal.isValid())
        return std::nullopt;
    return WindowPlace{geometry.toByteArray(), normal.toRect()};
}

void SetMainWindowPlace(const WindowPlace& place)
{
    if (!Usable(true))
        return;
    QSettings settings;
    settings.setValue(kGeometry, place.Geometry);
    settings.setValue(kNormal, place.Normal);
}

}  // namespace Settings

#include "platform/Settings.h"

#include <QSettings>
#include <QVariant>

#include "platform/Paths.h"

namespace {

const QString kOpenFolder = QStringLiteral("OpenDialog/Folder");
const QString kGeometry = QStringLiteral("MainWindow/Geometry");
const QString kNormal = QStringLiteral("MainWindow/NormalGeometry");

// The value under `key` when it holds a `type`, else nothing.
QVariant Read(const QString& key, QMetaType::Type type)
{
    const QSettings settings;
    const QVariant value = settings.value(key);
    return value.typeId() == type ? value : QVariant();
}

}  // namespace

namespace Settings {

std::string OpenFolder()
{
    return FileSystemPath(Read(kOpenFolder, QMetaType::QString).toString());
}

void SetOpenFolder(const std::string& folder)
{
    QSettings().setValue(kOpenFolder, PathText(folder));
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
    QSettings settings;
    settings.setValue(kGeometry, place.Geometry);
    settings.setValue(kNormal, place.Normal);
}

}  // namespace Settings

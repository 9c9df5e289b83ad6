#pragma once
// File-system paths between the core, which takes them as the system's bytes,
// and Qt, which shows and picks them as text.

#include <string>

#include <QFile>
#include <QString>

// A path of the core as text for the user or for Qt.
inline QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// A path picked or kept by Qt as the bytes the core takes.
inline std::string FileSystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

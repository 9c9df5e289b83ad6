/*
 * Extracts local file paths from drag data and accepts a drag event only when that list has an
 * entry.
 */
#include "platform/FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

QStringList DroppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url.toLocalFile();
    return files;
}

bool AcceptFileDrag(QDropEvent* event)
{
    // Null data gives an empty list too, so it is refused here.
    if (!(event->possibleActions() & Qt::CopyAction) || DroppedFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

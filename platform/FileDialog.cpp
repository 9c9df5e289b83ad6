#include "platform/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>

#include "platform/Paths.h"

namespace {

// Names and pictures file types from the name and the kind of entry alone.
// Qt's own provider reads a file's first bytes to guess its type, and a file
// like /proc/kmsg never answers: listing /proc would hang the dialog for good.
class NameOnlyIconProvider final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override { return QFileIconProvider::icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("Folder");
        const QMimeType mime = mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeDatabase mimes_;
};

}  // namespace

QStringList FileDialog::NameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split(u'|');
    QStringList filters;
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
        QString patterns = parts[k + 1];
        patterns.replace(u';', u' ');
        // QFileDialog takes the globs from the last parenthesis of the entry and,
        // with HideNameFilterDetails, shows what comes before it: the label.
        filters << parts[k] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

QStringList FileDialog::Labels(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split(u'|');
    QStringList labels;
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2)
        labels << parts[k];
    return labels;
}

int FileDialog::FilterIndexOf(const std::string& filter, const QString& fileName)
{
    const QStringList parts = QString::fromStdString(filter).split(u'|');
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2)
        if (QDir::match(parts[k + 1], fileName))
            return static_cast<int>(k / 2) + 1;
    return 0;
}

bool FileDialog::Execute(QWidget* parent)
{
    // Declared first, so that it outlives the dialog and its listing thread.
    NameOnlyIconProvider provider;
    QFileDialog dialog(parent, QString::fromStdString(Title));
    dialog.setIconProvider(&provider);
    // The non-native dialog looks the same everywhere and can be driven by tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (mode_ == OpenMode) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The command appends its own extension to the typed name, so the
        // typed name is not the file that would be replaced.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (!InitialDir.empty())
        dialog.setDirectory(PathText(InitialDir));

    const QStringList filters = NameFilters(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (FilterIndex < 1 || FilterIndex > filters.size())
            FilterIndex = 1;
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    }

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return false;
    FileName = FileSystemPath(files.first());
    // With the details hidden the dialog may name the entry as it shows it:
    // the label alone, blanks simplified.
    const QString chosen = dialog.selectedNameFilter();
    for (qsizetype k = 0; k < filters.size(); ++k) {
        const QString label = filters[k].left(filters[k].lastIndexOf(QStringLiteral(" (")));
        if (filters[k] == chosen || label.simplified() == chosen) {
            FilterIndex = static_cast<int>(k) + 1;
            break;
        }
    }
    return true;
}

#pragma once
// A modal file dialog described by plain members: set Title, Filter, InitialDir
// and FilterIndex, call Execute(), then read FileName and FilterIndex.

#include <string>

#include <QStringList>

class QWidget;

class FileDialog {
public:
    enum Mode { OpenMode, SaveMode };
    explicit FileDialog(Mode mode) : mode_(mode) {}

    // Shows the dialog; true when the user confirmed a file. FileName and
    // FilterIndex change only then.
    bool Execute(QWidget* parent);

    // Full path of the confirmed file, as the bytes the file system takes
    // (QFile::encodeName), so it can go straight to the core's readers.
    std::string FileName;
    // 1-based index into Filter's pairs; the filter selected when the user
    // confirmed, and the one selected at the next showing.
    int FilterIndex = 1;
    // Folder shown first, in file-system bytes; empty: the current folder.
    std::string InitialDir;
    std::string Title;
    // "Label|pattern|Label|pattern..."; a pattern may hold several globs joined by ';'.
    std::string Filter;

    // The filter list in the form QFileDialog takes, one entry per pair: the
    // label followed by its globs in parentheses. The dialog shows the labels alone.
    static QStringList NameFilters(const std::string& filter);
    // The labels of Filter's pairs, in order.
    static QStringList Labels(const std::string& filter);
    // The 1-based index of the first pair whose globs take `fileName` (a name
    // without its folder; letters of either case alike), 0 when none does.
    static int FilterIndexOf(const std::string& filter, const QString& fileName);

private:
    Mode mode_;
};

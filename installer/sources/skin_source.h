#pragma once

// A source of a skin's file: a file, or a file inside an archive. The
// pages and the command line only name sources and show them; opening one
// gives an InputFile that every step reads alike.

#include "file_system.h"
#include "skin_match.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace taltrove::installer {

// What a source text names.
struct SourceName {
    QString file;      // the file's text; for an entry, the archive's
    QStringList entry; // the names on the way to the entry inside it; empty for a file
};

// Reads a source text back: a text that leads through a file, as
// "C:\Downloads\Blue Sky.zip\Blue Sky\LVBack.GIF" does, names an entry of
// that file. Looks at the disk only to find where the file ends.
SourceName sourceName(const QString &text);

// The text that names an entry: the archive's text, then the entry's
// names, with the separator of the archive text's form.
QString entryText(const QString &archive, const QStringList &entry);

// A source as a step's line names it: the file's text, or the archive's
// and the entry's, "…/Blue Sky.zip: Blue Sky/LVBack.GIF".
QString sourceLineText(const QString &text);

// Opens a file's text for reading.
using FileOpener = std::function<InputFile(const QString &text, FsResult *result)>;

struct OpenedSource {
    InputFile input; // open when result is ok
    FsResult result;
};

// Opens each source text once (an empty text stays closed, with success).
// A file is opened through `openFile`. The entries of one archive are read
// in one pass, whole and checked (see readArchiveEntries), and are one
// unit: when one of them cannot be had, none of them is. An archive that
// changes while it is read fails them all too.
std::vector<OpenedSource> openSources(const QStringList &texts, const FileOpener &openFile);

// One source text, a file opened with InputFile::open.
InputFile openSource(const QString &text, FsResult *result);

// The skins in an archive: its files grouped by the folder they stand in,
// and the folders whose files give at least one item (matchSkin). What a
// system leaves behind (isSystemLeftover) is no one's file and is never
// listed. A folder whose only find is a lone picture (a preview, a
// screenshot) is a skin only while no other folder is a real one; else it
// is passed over, and `passedOver` says so.
struct ArchiveSkins {
    bool isArchive = false; // else the file is no archive, and nothing else is set
    FsResult result;        // the archive could not be opened or listed whole
    QStringList folders;    // "" for the archive's top, else "Blue Sky", "Skins/Red"
    QList<QList<SkinCandidate>> candidates; // each folder's files, paths as entryText()
    QStringList passedOver; // why each lone picture beside a skin was not taken
    // Every folder that holds a file, skin or not, with its files: sorted,
    // "" for the top.
    QMap<QString, QList<SkinCandidate>> everyFolder;
    int undecodable = 0; // files left out: their names cannot be read

    // Why files may be missing from the listing, for a message: empty
    // when none were left out.
    QString leftOutText() const;
    // The archives it holds, whose files are not read, for a message that
    // finds no skin: empty when it holds none.
    QString innerArchivesText() const;
};
ArchiveSkins archiveSkins(const QString &archiveText);

} // namespace taltrove::installer

#pragma once

// What a path given for a skin holds, asked the same way by the Setup
// page (the paths of a drop) and by --skin (one path): a folder's files,
// the skins of an archive, the files of a folder named inside an archive
// ("Skins.zip/Red", "Skins.zip/." for its top), or a file itself. The
// faces only show the answer: the page asks which skin when there is a
// choice, the command line refuses.

#include "file_system.h"
#include "skin_match.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace taltrove::installer {

struct FoundSkins {
    QString path; // as given
    QString name; // its own name, for messages
    // Why nothing may be taken from it at all: an archive damaged,
    // protected or too large to list, or a folder named inside one that it
    // lacks or holds more than once in other letter case. The reason names
    // it, without a closing full stop.
    FsResult refused = FsResult::success();
    // Why it could not be read as what holds a skin (it is not there, or it
    // cannot be opened): the path itself is then all there is, offered by
    // its name alone.
    FsResult unreadable = FsResult::success();
    // A file that holds no skin of its own: it is offered as a skin file.
    bool looseFile = false;
    // The skins it holds, to choose between when more than one: an
    // archive's folders, "" for its top.
    QStringList skins;
    // Each skin's files, in the order of `skins`; one list when there is
    // no choice (a folder's files, a loose file), none when nothing in it
    // looks like a skin.
    QList<QList<SkinCandidate>> candidates;
    // What was passed over beside the skin: each lone picture and why.
    QStringList passedOver;
    // Why files may be missing: names in it that cannot be read.
    QString leftOut;
    // The archives it holds, whose files are not read; said when it holds
    // no skin.
    QString innerArchives;

    bool mustChoose() const { return candidates.size() > 1; }
};

// Asks each path in turn; an archive is read once.
QList<FoundSkins> findSkins(const QStringList &paths);

// The text that names each of an archive's `folders` so that a path given
// for a skin reads it back: the archive's text, its separator and the
// folder's names, "." for the top, each in quotes; `last` joins the last two.
QString folderSpellings(const QString &archive, const QStringList &folders,
                        const QString &last = QStringLiteral(" or "));

} // namespace taltrove::installer

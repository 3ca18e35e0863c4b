#pragma once

#include "file_system.h"
#include "skin_item.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace taltrove::installer {

// A file that may belong to a skin: its path text, and its own name, which
// is all the matching looks at.
struct SkinCandidate {
    QString path;
    QString name;
};

// The file found for each item, in the items' order; an empty path where
// none was.
using SkinFiles = std::array<QString, SkinItemCount>;

// Which candidate each item gets, by name alone. An item takes the one
// candidate named as its messenger file (lvback.gif, ...) in any letter
// case; where several are, the one spelled exactly so wins, and with none
// or two of those the item gets nothing rather than a guess. With no
// lvback.gif at all, the only .gif among the candidates is the background;
// with two it is none of them. Used by the Setup page for what is dropped
// on it and by the command line for --skin.
SkinFiles matchSkinFiles(const QList<SkinCandidate> &candidates);

// The files directly in a folder, as candidates: no subfolder is entered.
// A link is taken only when it leads to a file in this same folder (an
// archive unpacked with lvback.gif linked to the picture it names); one
// that leads anywhere else, or to nothing, is left out. Names that are not
// valid in the system's encoding are left out too: decoded, they would
// name some other file. Only names are read, never a file's content. The
// folder text is read as every path text is (a drive letter through
// Wine); each path is the folder text joined with the name.
struct FolderListing {
    FsResult result;
    QList<SkinCandidate> files;
};
FolderListing skinFolderFiles(const QString &folder);

// What the matching looks for, in words, for messages.
QString skinFilesLookedFor();

} // namespace taltrove::installer

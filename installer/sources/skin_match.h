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
    // Why an entry listed beside the files cannot be taken ("leads outside
    // the skin folder"); empty for a file that can be.
    QString notTaken = {};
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

// The same matching, with the reason for each item where it chose among
// several files or took none of those it could have: "lvback.gif taken;
// LVBACK.GIF left", "two pictures (a.gif, b.gif) and no lvback.gif, so none
// was taken", "lvback.gif leads outside the skin folder, so it was not
// taken". Empty where there was no choice to make. Candidates with a
// `notTaken` reason are never taken; they are only named. Names in the
// reasons are as they are (no escaping); a path stands where two files
// share a name.
struct SkinMatch {
    SkinFiles files;
    std::array<QString, SkinItemCount> why;
    // The background is the only .gif, not a file named lvback.gif.
    bool pictureGuessed = false;

    // Whether the files found make a skin: a file named as a messenger
    // file, not only a picture taken for want of one. A lone preview or
    // screenshot beside a skin is no skin of its own.
    bool isSkin() const;
    bool isEmpty() const;
};
SkinMatch matchSkin(const QList<SkinCandidate> &candidates);

// Whether a name in a folder or an archive is no one's skin file but one
// a system leaves behind, which file managers hide: a Mac's __MACOSX
// folder and AppleDouble "._" files, .DS_Store, and Windows' Thumbs.db and
// desktop.ini. `path` holds the names on the way to it, its own last.
// Such files are never listed and never matched.
bool isSystemLeftover(const QStringList &path);

// The files directly in a folder, as candidates: no subfolder is entered.
// A link is taken only when it leads to a file in this same folder (an
// archive unpacked with lvback.gif linked to the picture it names); one
// that leads anywhere else, or to nothing, is left out. Names that are not
// valid in the system's encoding are left out too: decoded, they would
// name some other file. Only names are read, never a file's content. The
// folder text is read as every path text is (a drive letter through
// Wine); each path is the folder text joined with the name.
// `leftOut` holds the entries left out that could be mistaken for files
// (folders, links to anything else, other kinds of file), each with its
// `notTaken` reason, for the matching to name.
struct FolderListing {
    FsResult result;
    QList<SkinCandidate> files;
    QList<SkinCandidate> leftOut;
};
FolderListing skinFolderFiles(const QString &folder);

// What the matching looks for, in words, for messages.
QString skinFilesLookedFor();

} // namespace taltrove::installer

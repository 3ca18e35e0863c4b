#pragma once

// Private to the file-system layer: path-text helpers and the reason texts
// that the POSIX and the Windows code share, so that a failure reads the
// same on both.

#include "file_system.h"

#include <QString>

namespace taltrove::installer {

// A path in a message: in quotes, with one kind of separator.
inline QString quoted(const QString &text)
{
    return u'"' + displayPath(text) + u'"';
}

// The folder part of a path text: "C:\a\b.gif" -> "C:\a", "C:\b" -> "C:\",
// "\b" -> "\", "b" -> ".".
inline QString parentText(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && !isSeparator(text[end - 1]))
        --end; // the last name
    while (end > 0 && isSeparator(text[end - 1]))
        --end; // and the separators before it
    if (end == 0)
        return !text.isEmpty() && isSeparator(text.front()) ? QStringLiteral("\\") : QStringLiteral(".");
    QString parent = text.left(end);
    if (parent.endsWith(u':'))
        parent += u'\\'; // "C:\" reads better than "C:", and is the root
    return parent;
}

// Joins a folder text and a name the way the path rules do.
inline QString childOf(const QString &folder, const QString &name)
{
    return folder.isEmpty() || isSeparator(folder.back()) ? folder + name : folder + u'\\' + name;
}

// Which file a Windows handle reads: its volume's serial number and its
// index there. Some network and ReFS volumes give every file the index 0,
// which tells nothing: two files so known are never taken for one, since
// that would make an install think a file is already in place and write
// nothing.
struct FileId {
    quint32 volume = 0;
    quint32 high = 0;
    quint32 low = 0;
    bool valid = false;
    bool known() const { return valid && (high != 0 || low != 0); }
    bool operator==(const FileId &other) const
    {
        return known() && other.known() && volume == other.volume && high == other.high && low == other.low;
    }
};

namespace reasons {

// A reason is a sentence of its own; after a colon it goes on in lower
// case, unless it starts with a name ("C:", "Backup", "ZIP bad CRC").
inline QString continued(const QString &reason)
{
    if (reason.size() >= 2 && reason[0].isUpper() && reason[1].isLower())
        return reason[0].toLower() + reason.mid(1);
    return reason;
}

inline QString folderMissing(const QString &text)
{
    return QStringLiteral("The folder %1 does not exist").arg(quoted(text));
}

// Joins a reason that the messenger's folder is missing and the folder
// where a messenger may be instead; shortPaths() knows the joint, so that
// each of the two paths is shortened on its own.
inline QString messengerMayBeInJoint()
{
    return QStringLiteral("; a messenger may be in ");
}

inline QString messengerMayBeIn(const QString &reason, const QString &folder)
{
    return reason + messengerMayBeInJoint() + quoted(folder);
}

inline QString notAFolder(const QString &text)
{
    return QStringLiteral("%1 is not a folder").arg(quoted(text));
}

inline QString isAFolder(const QString &text)
{
    return QStringLiteral("%1 is a folder, not a file").arg(quoted(text));
}

inline QString isALinkNotFolder(const QString &text)
{
    return QStringLiteral("%1 is a link, not a folder; nothing is written through it").arg(quoted(text));
}

inline QString isALinkNotRead(const QString &text)
{
    return QStringLiteral("%1 is a link to another file; it is not read through").arg(quoted(text));
}

inline QString fileInTheWay(const QString &text)
{
    return QStringLiteral("%1 already exists and is not a folder").arg(quoted(text));
}

inline QString notRegular(const QString &text)
{
    return QStringLiteral("%1 is not a regular file (a pipe, device or socket) and cannot be copied")
        .arg(quoted(text));
}

inline QString notReplaced(const QString &text)
{
    return QStringLiteral("%1 is not a regular file and will not be replaced").arg(quoted(text));
}

inline QString readOnly(const QString &text)
{
    return QStringLiteral("%1 is read-only").arg(quoted(text));
}

inline QString alreadyExists(const QString &text)
{
    return QStringLiteral("The folder %1 already exists").arg(quoted(text));
}

inline QString noName(const QString &text)
{
    return QStringLiteral("%1 names a folder, not a file").arg(quoted(text));
}

inline QString cannotRead(const QString &text, const QString &why)
{
    return QStringLiteral("Cannot read %1: %2").arg(quoted(text), why);
}

inline QString cannotWrite(const QString &text, const QString &why)
{
    return QStringLiteral("Cannot write %1: %2").arg(quoted(text), why);
}

inline QString cannotOpenFolder(const QString &text, const QString &why)
{
    return QStringLiteral("Cannot open the folder %1: %2").arg(quoted(text), why);
}

inline QString cannotCreate(const QString &text, const QString &why)
{
    return QStringLiteral("Cannot create the folder %1: %2").arg(quoted(text), why);
}

inline QString changedWhileRead(const QString &text)
{
    return QStringLiteral("%1 changed while it was being read").arg(quoted(text));
}

inline QString appeared(const QString &text)
{
    return QStringLiteral("%1 appeared while it was being installed, so it was not replaced").arg(quoted(text));
}

inline QString changedSinceLooked(const QString &text)
{
    return QStringLiteral("%1 changed after the backup looked at it, so it was not replaced").arg(quoted(text));
}

inline QString busy(const QString &text)
{
    return QStringLiteral("Another Taltrove is installing into the folder %1; try again when it has finished")
        .arg(quoted(text));
}

inline QString cannotLock(const QString &text, const QString &why)
{
    return QStringLiteral("Cannot lock the folder %1: %2").arg(quoted(text), why);
}

inline QString alreadyKept(const QString &text)
{
    return QStringLiteral("%1 is already there and is kept as it is").arg(quoted(text));
}

inline QString cannotKeep(const QString &text, const QString &why)
{
    return QStringLiteral("Cannot keep a copy as %1: %2").arg(quoted(text), why);
}

// Another program holds the file open; `holders` names it when the system
// can tell ("Messenger (process 1234)").
inline QString inUse(const QString &text, const QString &holders)
{
    return QStringLiteral("%1 is in use by %2: close it and try again")
        .arg(quoted(text), holders.isEmpty() ? QStringLiteral("another program") : holders);
}

inline QString tooLong(const QString &text)
{
    return QStringLiteral("The path %1 is too long for the system").arg(quoted(text));
}

} // namespace reasons

// Each system's unit defines these two.

// The name a message gives for what stands at `asked`: on POSIX the entry
// the look-up matched regardless of letter case; on Windows, where the file
// system does that matching, the name as asked.
QString shownName(const Entry &entry, const QString &asked);

// The system's words for a name that is not there.
QString notFoundText();

// What an entry found at a name allows; success when the step may go on.
// Shared, so that both systems refuse the same things in the same words.

// A refusal of what stands at the name: where the look-up itself failed
// (the kind is then Other), that failure says more than `reason` could.
inline FsResult refused(const Entry &entry, const QString &reason)
{
    return entry.problem.ok ? FsResult::failure(FsError::Other, reason) : entry.problem;
}

// Making a folder: only where nothing is.
inline FsResult mayMakeFolder(const Entry &entry, const QString &child)
{
    switch (entry.kind) {
    case EntryKind::Missing:
        return FsResult::success();
    case EntryKind::Folder:
        return FsResult::failure(FsError::AlreadyExists, reasons::alreadyExists(child));
    case EntryKind::Link:
        return FsResult::failure(FsError::Other, reasons::isALinkNotFolder(child));
    case EntryKind::File:
    case EntryKind::Other:
        break;
    }
    return refused(entry, reasons::fileInTheWay(child));
}

// Opening a folder: never through a link.
inline FsResult mayOpenFolder(const Entry &entry, const QString &child)
{
    switch (entry.kind) {
    case EntryKind::Folder:
        return FsResult::success();
    case EntryKind::Missing:
        return FsResult::failure(FsError::FolderMissing, reasons::folderMissing(child));
    case EntryKind::Link:
        return FsResult::failure(FsError::Other, reasons::isALinkNotFolder(child));
    case EntryKind::File:
    case EntryKind::Other:
        break;
    }
    return refused(entry, reasons::notAFolder(child));
}

// Reading a file: a regular one, never through a link.
inline FsResult mayOpenFile(const Entry &entry, const QString &child)
{
    switch (entry.kind) {
    case EntryKind::File:
        return FsResult::success();
    case EntryKind::Missing:
        return FsResult::failure(FsError::SourceMissing, reasons::cannotRead(child, notFoundText()));
    case EntryKind::Link:
        return FsResult::failure(FsError::Other, reasons::isALinkNotRead(child));
    case EntryKind::Folder:
        return FsResult::failure(FsError::Other, reasons::isAFolder(child));
    case EntryKind::Other:
        break;
    }
    return refused(entry, reasons::notRegular(child));
}

// Replacing what is at a name: nothing, a link (itself replaced, never what
// it points to) or a file that is not read-only.
inline FsResult mayReplace(const Entry &entry, const QString &child)
{
    switch (entry.kind) {
    case EntryKind::Missing:
    case EntryKind::Link:
        return FsResult::success();
    case EntryKind::File:
        return entry.readOnly ? FsResult::failure(FsError::Other, reasons::readOnly(child)) : FsResult::success();
    case EntryKind::Folder:
        return FsResult::failure(FsError::Other, reasons::isAFolder(child));
    case EntryKind::Other:
        break;
    }
    return refused(entry, reasons::notReplaced(child));
}

// Keeping a copy under a name: only where nothing is. A file there is a
// copy kept earlier, which stays; anything else is in the way, and is
// neither followed nor replaced.
inline FsResult mayKeep(const Entry &entry, const QString &child)
{
    switch (entry.kind) {
    case EntryKind::Missing:
        return FsResult::success();
    case EntryKind::File:
        return FsResult::failure(FsError::AlreadyExists, reasons::alreadyKept(child));
    case EntryKind::Link:
        return FsResult::failure(FsError::Other,
                                 reasons::cannotKeep(child, QStringLiteral("a link is in its place")));
    case EntryKind::Folder:
        return FsResult::failure(FsError::Other, reasons::cannotKeep(child, QStringLiteral("a folder is in its place")));
    case EntryKind::Other:
        break;
    }
    return refused(entry, reasons::notReplaced(child));
}

} // namespace taltrove::installer

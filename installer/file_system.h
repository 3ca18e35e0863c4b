#pragma once

#include <QString>

namespace taltrove::installer {

// Why a file-system call failed, as far as the callers need to tell cases
// apart; everything else is in the reason text.
enum class FsError {
    None,
    SourceMissing, // copyFile: there is no file to copy
    ParentMissing, // makeDirectory: the folder to create it in is missing
    AlreadyExists, // makeDirectory: a folder of that name is already there
    Other,
};

struct FsResult {
    bool ok = true;
    FsError error = FsError::None;
    QString reason; // plain words, empty on success

    static FsResult success() { return {}; }
    static FsResult failure(FsError error, const QString &reason) { return {false, error, reason}; }
};

// A path text turned into a path the host can open.
struct ResolvedPath {
    bool ok = false;
    QString path;   // host path when ok
    QString reason; // why the text could not be mapped otherwise
};

// The Wine prefix whose dosdevices map drive letters: $WINEPREFIX when set
// and non-empty, otherwise ~/.wine.
QString winePrefix();

// Maps a Windows path text to a host path the way Wine presents a Unix file
// system (see file_system.cpp). Takes the prefix explicitly so it can be
// exercised against a fake one; it reads the disk only to follow the drive
// link and to match names case-insensitively. On Windows the text is used
// as it stands.
ResolvedPath resolvePathIn(const QString &text, const QString &prefix);
ResolvedPath resolvePath(const QString &text); // resolvePathIn(text, winePrefix())

// Creates one folder (not its parents). Fails with AlreadyExists when a
// folder of that name is there, ParentMissing when its parent is missing.
FsResult makeDirectory(const QString &text);

// Replaces `destination` with a copy of `source`, atomically and durably:
// the content goes to a temporary file beside the destination, is flushed
// to disk and then renamed over it. On failure the destination is left as
// it was. Fails with SourceMissing when the source does not exist; sources that
// are not regular files (folders, FIFOs, devices) are refused before any
// byte is read.
FsResult copyFile(const QString &source, const QString &destination);

} // namespace taltrove::installer

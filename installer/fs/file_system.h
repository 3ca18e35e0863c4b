#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace taltrove::installer {

// Why a file-system call failed, as far as the callers need to tell cases
// apart; everything else is in the reason text.
enum class FsError {
    None,
    SourceMissing, // there is no file to copy
    ParentMissing, // makeDirectory: the folder to create it in is missing
    AlreadyExists, // a folder of that name is already there
    FolderMissing, // Folder::open: the folder is not there (nor can it be: an unmapped drive)
    // A source that is there but whose content is refused (damaged, protected
    // by a password, too large): nothing at all may be installed from it.
    SourceRefused,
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
    // When not ok: the text names a place that cannot exist here (a drive
    // letter with no drive), as opposed to one that cannot be used at all.
    bool nowhere = false;
};

// The Wine prefix whose dosdevices map drive letters: $WINEPREFIX when set
// and non-empty, otherwise ~/.wine.
QString winePrefix();

// Maps a Windows path text to a host path the way Wine presents a Unix file
// system (see path_mapping.cpp). Takes the prefix explicitly so it can be
// exercised against a fake one; it reads the disk only to follow the drive
// link and to match names case-insensitively. On Windows the text is only
// trimmed as Windows trims it (trimmedAsWindows).
ResolvedPath resolvePathIn(const QString &text, const QString &prefix);
ResolvedPath resolvePath(const QString &text); // resolvePathIn(text, winePrefix())

inline bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

inline bool hasDriveLetter(const QString &text)
{
    return text.size() >= 2 && text[1] == u':' && text[0].isLetter() && text[0].unicode() < 0x80;
}

// Whether a text is read the Windows way (drive letter, network path).
bool isWindowsForm(const QString &text);

// Windows' own trimming of a path text's names, as it reads a path without
// "\\?\" (Explorer, cmd, any program): a name followed by a separator loses
// one dot at its end, the last name every blank and dot at its end; "." and
// ".." stay, and so do a drive, a server and its share. Nothing when a name
// becomes ".." by it ("C:\...\x"), which would read as a step up. A text
// already in "\\?\" form, or of blanks and dots only, is left as it stands.
std::optional<QString> trimmedAsWindows(const QString &text);
// One name's trimming, `last` when no separator follows it.
QString trimmedName(const QString &name, bool last);

// A path text as it is shown to the user: with one kind of separator, the
// kind of the form it was written in (a drive letter or network path keeps
// backslashes; a host path uses slashes).
QString displayPath(const QString &text);

// A name or path as a step's line shows it: control characters as \n, \t,
// \xNN, the line and paragraph separators as \u2028 and \u2029.
QString escapedForLine(const QString &text);

// Splits a path text into the folder that holds its last name and that name:
// "C:\a\b.gif" -> "C:\a", "b.gif"; "\b.gif" -> "\", "b.gif"; "C:\\b.gif" ->
// "C:\", "b.gif"; a bare name is in ".". The name is empty when the text ends
// with a separator.
struct SplitPath {
    QString folder;
    QString name;
};
SplitPath splitPath(const QString &text);

// A source opened for reading, with the text that named it for messages:
// a file, or content already read whole and checked (an entry of an
// archive, see skin_source.h), which every step writes the same way.
class InputFile
{
public:
    InputFile();
    ~InputFile();
    InputFile(InputFile &&) noexcept;
    InputFile &operator=(InputFile &&) noexcept;

    // A file the user chose: links along the path are followed. Folders,
    // pipes and devices are refused before they are opened (a FIFO would
    // block, /dev/zero would never end). SourceMissing when nothing is there.
    static InputFile open(const QString &text, FsResult *result);

    // Content held in memory, named by `text` in messages.
    static InputFile fromContent(const QByteArray &content, const QString &text);

    bool isOpen() const;
    const QString &text() const;

    // The file's content from its start, at most `limit` bytes; the file
    // stays open only as long as this object does.
    QByteArray read(qint64 limit, FsResult *result) const;

    // Random access to a file (not to content in memory): its size when
    // opened, up to `size` bytes at `offset` (-1 on failure), and whether
    // it is still as it was when opened (same size, same last change).
    qint64 size() const;
    qint64 readAt(qint64 offset, char *data, qint64 size, FsResult *result) const;
    bool unchanged() const;
    // Which file, in which state, as it was when opened: its device and
    // number, size and last change. Equal for two opens of a file that did
    // not change in between; empty for content in memory.
    QByteArray identity() const;

    struct Handle;

private:
    friend class Folder;
    // Only the system's unit knows what a handle holds, and so how to let
    // it go.
    struct DropHandle {
        void operator()(Handle *handle) const;
    };
    using HandlePtr = std::unique_ptr<Handle, DropHandle>;

    InputFile(HandlePtr handle, const QString &text);

    // The system's side (fs_posix.cpp, fs_windows.cpp): open() once the
    // text is mapped to the host's `path`; and hasSameContent() once both
    // files are open.
    static HandlePtr openPath(const QString &path, const QString &text, FsResult *result);
    bool sameContent(const InputFile &input) const;

    HandlePtr d;    // set while a file is open
    std::shared_ptr<const QByteArray> m_content; // or this, for content in memory
    QString m_text; // as given, for messages
};

enum class EntryKind { Missing, File, Folder, Link, Other };

// Enough of a file's identity to tell whether a name still holds what an
// earlier look-up found there: which file, its size and last change.
struct FileStamp {
    quint64 volume = 0;
    quint64 index = 0;
    qint64 size = -1;
    qint64 modified = 0; // in the system's own units
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// What stands at a name inside a folder. Missing only when the system said
// for certain that nothing is there; a look-up that could not tell is Other
// with a problem.
struct Entry {
    EntryKind kind = EntryKind::Missing;
    QString name;        // as it is on disk, or the name asked for when missing
    bool readOnly = false; // a file whose owner may not write it
    FsResult problem;    // the look-up itself failed (kind is then Other)
    FileStamp stamp;     // of what stands there (a link itself, not its target)
};

// Whether `now` is what `then` found at the same name.
inline bool sameEntry(const Entry &then, const Entry &now)
{
    return then.problem.ok && now.problem.ok && then.kind == now.kind
        && (then.kind == EntryKind::Missing || then.stamp == now.stamp);
}

// A folder opened once: every step inside it names the same folder, however
// its path text is changed meanwhile. Links along the path text are followed,
// since the user chose that folder; names inside it are looked up regardless
// of letter case (an exact match wins) and, when they are links, never
// followed.
class Folder
{
public:
    Folder();
    ~Folder();
    Folder(Folder &&) noexcept;
    Folder &operator=(Folder &&) noexcept;

    // FolderMissing when the folder is not there or cannot be (a file
    // stands in the path, an unmapped drive letter).
    static Folder open(const QString &text, FsResult *result);

    bool isOpen() const;
    const QString &text() const; // as given, for messages

    // The path text of `name` inside this folder, for messages.
    QString childText(const QString &name) const;

    Entry entry(const QString &name) const;

    // Makes a subfolder. AlreadyExists when a folder is there; a link or a
    // file in its place is refused.
    FsResult makeFolder(const QString &name) const;

    // Opens a subfolder; never through a link.
    Folder openFolder(const QString &name, FsResult *result) const;

    // Opens a file in this folder for reading; never through a link.
    InputFile openFile(const QString &name, FsResult *result) const;

    // Whose permissions (and, where the system lets the program set it,
    // owner) the new file takes: those of the file it replaces, so that an
    // install leaves the messenger's file as protected as it was; or those
    // of the file it copies, so that a saved copy is never readable by
    // anyone its original was hidden from. On Windows a copy takes the
    // access rules its folder passes on instead (the Backup folder's).
    enum class Permissions { OfReplaced, OfInput };

    // Replaces `name` with a copy of `input`, atomically and durably: the
    // content goes to a temporary file here that only its owner can read,
    // is flushed to disk and renamed over the name. A link at the name is
    // itself replaced, never what it points to. A folder, a device or a
    // read-only file at the name is refused, and so is a name whose look-up
    // failed. Where nothing was at the name, the new file only takes the
    // name if it is still free. The input is copied as it was when opened,
    // and refused if it changes meanwhile. When `expected` is given (what an
    // earlier look-up, such as the backup's, found), a name that no longer
    // holds that is refused too. On failure the old file is left as it was
    // and no temporary file is left behind.
    FsResult replace(const QString &name, const InputFile &input,
                     Permissions permissions = Permissions::OfReplaced, const Entry *expected = nullptr) const;

    // Takes this program's lock on the folder, held as long as this Folder
    // is open and gone with the process: one backup, install or restore at
    // a time in a folder. Waits up to `wait` for another copy to finish.
    FsResult lock(std::chrono::milliseconds wait) const;

    // Removes the temporary files that a copy of this program ended
    // mid-replace left here (regular files with its exact temporary name
    // pattern, nothing else); on Windows, also puts an old file that such a
    // copy had renamed aside back under its name when the name is free.
    // Only while holding lock(), so that no running copy still owns them.
    void removeLeftovers() const;

    // Gives the folder `into` the file `name` of this folder, under its
    // name here, unless `into` already has an entry of that name (matched
    // regardless of letter case): then nothing is done and the result is
    // AlreadyExists. A hard link where the system makes one, otherwise a
    // flushed copy with the same permissions; either way the name appears
    // whole or not at all, and is never put over anything. A link at
    // `name` is not followed; a link, folder or device at the name in
    // `into` is refused.
    FsResult keep(const QString &name, const Folder &into) const;

    // Whether this process is refused, for want of permission, the making
    // of new files here, found without leaving a trace: on POSIX with an
    // unnamed file let go at once; on Windows by asking the folder's access
    // rules with this process's token (a file there, even one deleted as it
    // closes, would change the folder's last-write time). False when it may,
    // and when the question failed for any other reason (the steps then say
    // what fails).
    bool refusesNewFiles() const;

    // Whether `other` is this very folder.
    bool isSameFolder(const Folder &other) const;

    // Whether `name` is the very file `input` was opened from (by either
    // following or not following a link at the name).
    bool isSameFile(const QString &name, const InputFile &input) const;

    // Whether `name` is a file that holds exactly what `input` holds.
    bool hasSameContent(const QString &name, const InputFile &input) const;

    struct Handle;

private:
    struct DropHandle { // as InputFile's
        void operator()(Handle *handle) const;
    };
    using HandlePtr = std::unique_ptr<Handle, DropHandle>;

    // A name looked up in this folder for a step.
    struct Child {
        QString name; // as asked
        Entry entry;  // what stands there
        QString text; // for messages
    };

    Folder(HandlePtr handle, const QString &text);
    Child lookUp(const QString &name) const;

    // The system's side of each step, once what stands at the name has
    // passed the checks every system shares: fs_posix.cpp, fs_windows.cpp.
    static HandlePtr openPath(const QString &path, const QString &text, FsResult *result);
    FsResult makeChecked(const Child &child) const;
    HandlePtr openFolderChecked(const Child &child, FsResult *result) const;
    InputFile::HandlePtr openFileChecked(const Child &child, FsResult *result) const;
    FsResult replaceChecked(const Child &child, const InputFile &input, Permissions permissions) const;
    FsResult lockChecked(std::chrono::milliseconds wait) const;
    FsResult keepChecked(const Child &child, const Folder &into, const QString &text) const;

    HandlePtr d;    // set only while open
    QString m_text; // as given, for messages
};

// Creates one folder (not its parents). Fails with AlreadyExists when a
// folder of that name is there, ParentMissing when its parent is missing.
FsResult makeDirectory(const QString &text);

// Replaces `destination` with a copy of `source` (Folder::replace in the
// destination's folder). Fails with SourceMissing when the source does not
// exist.
FsResult copyFile(const QString &source, const QString &destination);

// Whether this process may change files in the messenger's folder, asked
// before a backup, an install or a restore writes anything there.
enum class WriteAccess {
    // It may; or the folder could not be tried (it is missing, say), and
    // the steps themselves will tell what fails.
    Allowed,
    // Windows refuses it to this process, which runs without an
    // administrator's full rights: an elevated one may.
    NeedsAdministrator,
    // Refused to this user, and no elevation here would change that: the
    // folder's permissions on Linux, or an elevated process refused.
    Denied,
};

// What the decision rests on.
struct AccessFacts {
    bool denied = false;   // a new file in the folder was refused for want of permission
    bool elevated = false; // the process runs with an administrator's full rights
};

// The decision itself: NeedsAdministrator only where Windows elevates.
WriteAccess decideWriteAccess(const AccessFacts &facts);

// Tries the folder `directory` names (Folder::refusesNewFiles) and asks
// whether this process is elevated.
WriteAccess writeAccess(const QString &directory);

// Whether the process runs with an administrator's full rights: on Windows
// its token is elevated (always so under Wine), elsewhere it is root.
bool processElevated();

// Test seam: a non-empty probe answers in place of the folder and the
// token; an empty one restores them. A program run as a test's child
// takes them from TALTROVE_TEST_ACCESS instead: "denied" or "allowed",
// then optionally ",elevated" or ",not-elevated" (the system's answer
// where left out). Neither lets the program write where the system would
// not: they only decide whether it says so before it starts.
using AccessProbe = std::function<AccessFacts(const QString &directory)>;
void setAccessProbe(AccessProbe probe);

} // namespace taltrove::installer

// QSaveFile must come before any system header that may define open().
#include "file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

namespace taltrove::installer {

namespace {

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

// The folder part of a path text, for messages: "C:\a\b.gif" -> "C:\a".
QString parentText(const QString &text)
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
        parent += u'\\'; // "C:\" reads better than "C:"
    return parent;
}

ResolvedPath resolved(const QString &path)
{
    return {true, path, {}};
}

ResolvedPath unresolved(const QString &reason)
{
    return {false, {}, reason};
}

#ifndef Q_OS_WIN
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link is still a name taken
}

// Windows names are case-insensitive: pick the existing entry that differs
// from `name` only in letter case, or keep `name` as written.
QString matchName(const QString &folder, const QString &name)
{
    if (entryExists(joined(folder, name)))
        return name;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return name;
}
#endif

} // namespace

QString winePrefix()
{
    const QString fromEnvironment = qEnvironmentVariable("WINEPREFIX");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.wine");
}

ResolvedPath resolvePathIn(const QString &text, const QString &prefix)
{
    if (text.isEmpty())
        return unresolved(QStringLiteral("No path was given"));
#ifdef Q_OS_WIN
    Q_UNUSED(prefix);
    return resolved(text);
#else
    if (text.startsWith(QStringLiteral("\\\\"))) {
        return unresolved(QStringLiteral("%1 is a network path (\\\\server\\share); "
                                         "only drive letters and local folders can be used")
                              .arg(quoted(text)));
    }

    const bool hasDrive = text.size() >= 2 && text[1] == u':' && text[0].isLetter()
        && text[0].unicode() < 0x80;
    if (!hasDrive) {
        // A host path, absolute or relative to the working folder.
        QString path;
        path.reserve(text.size());
        for (QChar c : text) {
            if (!isSeparator(c))
                path += c;
            else if (!path.endsWith(u'/'))
                path += u'/';
        }
        if (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        return resolved(path);
    }

    const QString drive = text.left(2).toUpper();
    if (prefix.isEmpty() || !QFileInfo(prefix).isDir()) {
        return unresolved(QStringLiteral("Drive %1 cannot be found: there is no Wine prefix at %2")
                              .arg(drive, quoted(prefix)));
    }
    const QString link =
        prefix + QStringLiteral("/dosdevices/") + text[0].toLower() + QStringLiteral(":");
    const QFileInfo linkInfo(link);
    if (!linkInfo.exists()) {
        if (linkInfo.isSymLink()) {
            return unresolved(QStringLiteral("Drive %1 points at %2, which does not exist")
                                  .arg(drive, quoted(linkInfo.symLinkTarget())));
        }
        return unresolved(QStringLiteral("Drive %1 is not mapped in the Wine prefix %2")
                              .arg(drive, quoted(prefix)));
    }
    if (!linkInfo.isDir()) {
        return unresolved(QStringLiteral("Drive %1 in the Wine prefix %2 is not a folder")
                              .arg(drive, quoted(prefix)));
    }

    QString path = linkInfo.isSymLink() ? QDir::cleanPath(linkInfo.symLinkTarget()) : link;
    QString rest = text.mid(2);
    rest.replace(u'/', u'\\');
    // "." and ".." go by the text, as Windows takes them, and never above the
    // drive's root: the kernel would climb out of the drive, or out through a
    // folder that is a link elsewhere.
    QStringList names;
    for (const QString &name : rest.split(u'\\', Qt::SkipEmptyParts)) {
        if (name == u"..") {
            if (!names.isEmpty())
                names.removeLast();
        } else if (name != u".") {
            names << name;
        }
    }
    for (const QString &name : std::as_const(names))
        path = joined(path, matchName(path, name));
    return resolved(path);
#endif
}

ResolvedPath resolvePath(const QString &text)
{
    return resolvePathIn(text, winePrefix());
}

#ifdef Q_OS_UNIX

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString systemError(int error)
{
    return qt_error_string(error);
}

// Explains why `mode` is not something we copy from.
QString notRegularReason(const QString &text, mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("%1 is a folder, not a file").arg(quoted(text));
    return QStringLiteral("%1 is not a regular file (a pipe, device or socket) and cannot be copied")
        .arg(quoted(text));
}

enum class CopySide { None, Read, Write };

struct CopyError {
    CopySide side = CopySide::None;
    int error = 0;
};

CopyError writeAll(int out, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(out, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return {CopySide::Write, errno};
        }
        data += written;
        size -= size_t(written);
    }
    return {};
}

// Writes the copy back to disk while it is being made: each chunk is sent
// to the disk as soon as it is copied, and the one before it is waited for
// and dropped from the page cache. The disk then works during the copy
// instead of after it, little is left for the fsync before the rename, and
// the copy holds two chunks of memory, reused chunk after chunk, instead of
// the whole file: fresh pages cost far more than reused ones, most of all
// in a virtual machine.
class Writeback
{
public:
    static constexpr off_t Chunk = off_t(32) << 20;

    explicit Writeback(int fd) : m_fd(fd) {}

    // Returns 0 or the errno of a failed write-back. The error must be
    // reported from here: once the kernel has told sync_file_range about
    // it, a later fsync on the same file no longer will.
    int copied(off_t bytes)
    {
        m_copied += bytes;
#ifdef Q_OS_LINUX
        if (m_copied - m_started < Chunk)
            return 0;
        if (m_waited < m_started
            && ::sync_file_range(m_fd, m_waited, m_started - m_waited,
                                 SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE
                                     | SYNC_FILE_RANGE_WAIT_AFTER)
                != 0
            && errno != ENOSYS && errno != EINVAL && errno != ESPIPE)
            return errno;
        ::posix_fadvise(m_fd, m_waited, m_started - m_waited, POSIX_FADV_DONTNEED);
        m_waited = m_started;
        ::sync_file_range(m_fd, m_started, m_copied - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = m_copied;
#endif
        return 0;
    }

private:
    int m_fd;
    off_t m_copied = 0;  // bytes in the file so far
    off_t m_started = 0; // write-back started up to here
    off_t m_waited = 0;  // and finished up to here
};

// Copies from the current offset of `in` to the end into `out`, which is
// a new, empty file.
CopyError copyContent(int in, int out)
{
    Writeback writeback(out);
#ifdef Q_OS_LINUX
    // Keeps the bytes inside the kernel (and may share extents on file
    // systems that can); falls back to read/write where it is not offered.
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(Writeback::Chunk), 0);
        if (copied > 0) {
            if (const int error = writeback.copied(copied))
                return {CopySide::Write, error};
            continue;
        }
        if (copied == 0)
            break;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP
            || error == EBADF || error == EPERM)
            break;
        // One call for both sides; its errors (no room, file too large,
        // I/O) are nearly always the destination's.
        return {CopySide::Write, error};
    }
#endif
    // Also catches files that copy_file_range reports as empty although
    // reading them yields data (procfs and the like).
    std::vector<char> buffer(size_t(4) << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {CopySide::Read, errno};
        }
        if (got == 0)
            return {};
        if (const CopyError error = writeAll(out, buffer.data(), size_t(got));
            error.side != CopySide::None)
            return error;
        if (const int error = writeback.copied(got))
            return {CopySide::Write, error};
    }
}

// Makes a rename inside `folder` survive a power loss. Failure is not
// reported: the new file is in place either way, and some file systems do
// not sync folders at all.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

FsResult makeDirectory(const QString &text)
{
    const ResolvedPath target = resolvePath(text);
    if (!target.ok)
        return FsResult::failure(FsError::Other, target.reason);

    if (::mkdir(QFile::encodeName(target.path).constData(), 0777) == 0)
        return FsResult::success();
    const int error = errno;

    switch (error) {
    case EEXIST:
        if (QFileInfo(target.path).isDir()) {
            return FsResult::failure(FsError::AlreadyExists,
                                     QStringLiteral("The folder %1 already exists").arg(quoted(text)));
        }
        return FsResult::failure(FsError::Other,
                                 QStringLiteral("%1 already exists and is not a folder").arg(quoted(text)));
    case ENOTDIR:
        return FsResult::failure(FsError::ParentMissing,
                                 QStringLiteral("%1 is not a folder").arg(quoted(parentText(text))));
    case ENOENT:
        // Folders that take no new entries (procfs and the like) say ENOENT
        // too: only a parent that is really missing is reported as such.
        if (!QFileInfo(QFileInfo(target.path).absolutePath()).isDir()) {
            return FsResult::failure(FsError::ParentMissing, QStringLiteral("The folder %1 does not exist")
                                                                 .arg(quoted(parentText(text))));
        }
        [[fallthrough]];
    default:
        return FsResult::failure(FsError::Other, QStringLiteral("Cannot create the folder %1: %2")
                                                     .arg(quoted(text), systemError(error)));
    }
}

FsResult copyFile(const QString &sourceText, const QString &destinationText)
{
    const ResolvedPath source = resolvePath(sourceText);
    if (!source.ok)
        return FsResult::failure(FsError::Other, source.reason);
    const ResolvedPath destination = resolvePath(destinationText);
    if (!destination.ok)
        return FsResult::failure(FsError::Other, destination.reason);

    const QByteArray sourceName = QFile::encodeName(source.path);
    auto cannotRead = [&](int error) {
        const bool missing = error == ENOENT || error == ENOTDIR;
        return FsResult::failure(missing ? FsError::SourceMissing : FsError::Other,
                                 QStringLiteral("Cannot read %1: %2")
                                     .arg(quoted(sourceText), systemError(error)));
    };

    // Look at the type before opening: opening a FIFO blocks until a writer
    // comes, and a device such as /dev/zero never ends.
    struct stat sourceStat {};
    if (::stat(sourceName.constData(), &sourceStat) != 0)
        return cannotRead(errno);
    if (!S_ISREG(sourceStat.st_mode))
        return FsResult::failure(FsError::Other, notRegularReason(sourceText, sourceStat.st_mode));

    // Non-blocking and checked again on the descriptor, in case the name was
    // swapped for something else in between.
    const FileDescriptor in(
        ::open(sourceName.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0)
        return cannotRead(errno);
    if (::fstat(in.get(), &sourceStat) != 0)
        return cannotRead(errno);
    if (!S_ISREG(sourceStat.st_mode))
        return FsResult::failure(FsError::Other, notRegularReason(sourceText, sourceStat.st_mode));

    const QFileInfo target(destination.path);
    if (target.isDir()) {
        return FsResult::failure(FsError::Other,
                                 QStringLiteral("%1 is a folder, not a file").arg(quoted(destinationText)));
    }
    if (target.exists() && !target.isFile()) {
        return FsResult::failure(FsError::Other,
                                 QStringLiteral("%1 is not a regular file and will not be replaced")
                                     .arg(quoted(destinationText)));
    }
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir()) {
        const QString reason = folder.exists() ? QStringLiteral("%1 is not a folder")
                                               : QStringLiteral("The folder %1 does not exist");
        return FsResult::failure(FsError::Other, reason.arg(quoted(parentText(destinationText))));
    }

    QSaveFile out(destination.path);
    auto cannotWrite = [&](const QString &why) {
        return FsResult::failure(FsError::Other,
                                 QStringLiteral("Cannot write %1: %2").arg(quoted(destinationText), why));
    };
    if (!out.open(QIODevice::WriteOnly))
        return cannotWrite(out.errorString());

    // The bytes bypass QSaveFile's own buffer, so errors are ours to report
    // and cancelWriting() makes sure the temporary file is dropped.
    const CopyError error = copyContent(in.get(), int(out.handle()));
    if (error.side == CopySide::Read) {
        out.cancelWriting();
        return cannotRead(error.error);
    }
    if (error.side == CopySide::Write) {
        out.cancelWriting();
        return cannotWrite(systemError(error.error));
    }
    // commit() syncs too but ignores a failing sync; a disk that runs full
    // only at write-back must not leave a short file behind the rename.
    if (::fsync(int(out.handle())) != 0) {
        const int syncError = errno;
        out.cancelWriting();
        return cannotWrite(systemError(syncError));
    }
#ifdef Q_OS_LINUX
    // All of it is on disk now: its pages are not needed, and the next
    // install that replaces this file then has none to evict.
    ::posix_fadvise(int(out.handle()), 0, 0, POSIX_FADV_DONTNEED);
#endif
    if (!out.commit())
        return cannotWrite(out.errorString());
    syncFolder(folder.absoluteFilePath());
    return FsResult::success();
}

#else // Windows: Qt only

FsResult makeDirectory(const QString &text)
{
    const ResolvedPath target = resolvePath(text);
    if (!target.ok)
        return FsResult::failure(FsError::Other, target.reason);
    const QFileInfo info(target.path);
    if (info.isDir()) {
        return FsResult::failure(FsError::AlreadyExists,
                                 QStringLiteral("The folder %1 already exists").arg(quoted(text)));
    }
    if (info.exists()) {
        return FsResult::failure(FsError::Other,
                                 QStringLiteral("%1 already exists and is not a folder").arg(quoted(text)));
    }
    if (!QFileInfo(info.absolutePath()).isDir()) {
        return FsResult::failure(FsError::ParentMissing, QStringLiteral("The folder %1 does not exist")
                                                             .arg(quoted(parentText(text))));
    }
    if (!QDir().mkdir(target.path)) {
        return FsResult::failure(FsError::Other,
                                 QStringLiteral("Cannot create the folder %1").arg(quoted(text)));
    }
    return FsResult::success();
}

FsResult copyFile(const QString &sourceText, const QString &destinationText)
{
    const ResolvedPath source = resolvePath(sourceText);
    if (!source.ok)
        return FsResult::failure(FsError::Other, source.reason);
    const ResolvedPath destination = resolvePath(destinationText);
    if (!destination.ok)
        return FsResult::failure(FsError::Other, destination.reason);

    const QFileInfo sourceInfo(source.path);
    if (!sourceInfo.exists()) {
        return FsResult::failure(FsError::SourceMissing, QStringLiteral("Cannot read %1: No such file or directory")
                                                             .arg(quoted(sourceText)));
    }
    if (sourceInfo.isDir()) {
        return FsResult::failure(FsError::Other,
                                 QStringLiteral("%1 is a folder, not a file").arg(quoted(sourceText)));
    }
    if (!sourceInfo.isFile()) {
        return FsResult::failure(FsError::Other,
                                 QStringLiteral("%1 is not a regular file").arg(quoted(sourceText)));
    }
    const QFileInfo target(destination.path);
    if (target.isDir()) {
        return FsResult::failure(FsError::Other,
                                 QStringLiteral("%1 is a folder, not a file").arg(quoted(destinationText)));
    }
    if (!QFileInfo(target.absolutePath()).isDir()) {
        return FsResult::failure(FsError::Other, QStringLiteral("The folder %1 does not exist")
                                                     .arg(quoted(parentText(destinationText))));
    }

    QFile in(source.path);
    if (!in.open(QIODevice::ReadOnly)) {
        return FsResult::failure(FsError::Other, QStringLiteral("Cannot read %1: %2")
                                                     .arg(quoted(sourceText), in.errorString()));
    }
    QSaveFile out(destination.path);
    if (!out.open(QIODevice::WriteOnly)) {
        return FsResult::failure(FsError::Other, QStringLiteral("Cannot write %1: %2")
                                                     .arg(quoted(destinationText), out.errorString()));
    }
    QByteArray buffer(4 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            out.cancelWriting();
            return FsResult::failure(FsError::Other, QStringLiteral("Cannot read %1: %2")
                                                         .arg(quoted(sourceText), in.errorString()));
        }
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got)
            break; // commit() reports the write error
    }
    if (!out.commit()) {
        return FsResult::failure(FsError::Other, QStringLiteral("Cannot write %1: %2")
                                                     .arg(quoted(destinationText), out.errorString()));
    }
    return FsResult::success();
}

#endif

} // namespace taltrove::installer

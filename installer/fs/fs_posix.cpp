// The file-system layer on POSIX systems: every step inside the messenger's
// folder goes through one descriptor of that folder and the *at() calls, so
// no name in it is ever followed when it is a link, and nothing can swap the
// folder between a check and a write.
#include "file_system.h"
#include "fs_posix_calls.h"
#include "fs_reasons.h"
#include "native_names.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace taltrove::installer {

namespace posix {

SystemCalls realSystemCalls()
{
    SystemCalls calls;
    calls.openat = [](int folder, const char *name, int flags, mode_t mode) {
        return ::openat(folder, name, flags, mode);
    };
    calls.fstatat = ::fstatat;
    calls.fsync = ::fsync;
    calls.read = ::read;
    calls.copyFileRange = [](int in, int out, size_t size) -> ssize_t {
#ifdef Q_OS_LINUX
        return ::copy_file_range(in, nullptr, out, nullptr, size, 0);
#else
        (void)in, (void)out, (void)size;
        errno = ENOSYS;
        return -1;
#endif
    };
    calls.linkat = ::linkat;
    return calls;
}

SystemCalls &systemCalls()
{
    static SystemCalls calls = realSystemCalls();
    return calls;
}

} // namespace posix

namespace {

using posix::systemCalls;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

QString systemError(int error)
{
    return qt_error_string(error);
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

// Copies `size` bytes from the current offset of `in` into `out`, which
// is a new, empty file: never more, so that a source that grows while it
// is copied is not chased to its end. A source that ends early shows as a
// changed one afterwards.
CopyError copyContent(int in, int out, off_t size)
{
    Writeback writeback(out);
    off_t left = size;
    // Keeps the bytes inside the kernel (and may share extents on file
    // systems that can); falls back to read/write where it is not offered.
    while (left > 0) {
        const ssize_t copied = systemCalls().copyFileRange(in, out, size_t(std::min(left, Writeback::Chunk)));
        if (copied > 0) {
            left -= copied;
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
    std::vector<char> buffer(size_t(std::min(left, off_t(4) << 20)));
    while (left > 0) {
        const ssize_t got = systemCalls().read(in, buffer.data(), size_t(std::min(left, off_t(buffer.size()))));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {CopySide::Read, errno};
        }
        if (got == 0)
            break;
        left -= got;
        if (const CopyError error = writeAll(out, buffer.data(), size_t(got));
            error.side != CopySide::None)
            return error;
        if (const int error = writeback.copied(got))
            return {CopySide::Write, error};
    }
    return {};
}

// Whether the file read through `fd` is still as it was when `before` was
// taken: same size, same modification time.
bool unchanged(int fd, const struct stat &before)
{
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_size == before.st_size
        && now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}


QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

bool sameId(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Letter case folded for ASCII letters only: the names this program looks
// up are ASCII, and a wider fold would match look-alikes such as the Kelvin
// sign for "k".
bool sameNameIgnoringCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (fold(x) != fold(y))
            return false;
    }
    return true;
}

// What stands at a name in a folder, as far as one look-up could tell.
struct Match {
    QString name;      // as it is on disk, or as asked when it is not there
    struct stat st {}; // valid when found
    bool found = false;
    int error = 0;     // the look-up failed: nothing certain is known
};

// The name in the folder that `name` stands for: itself when it is there,
// otherwise the one entry that differs only in letter case. Windows names
// are case-insensitive, and the messenger is a Windows program whatever
// folder it sits in. Only a listing read to its end without a match makes
// the name certainly missing: a failed listing may hide the file in
// another letter case.
Match matchName(int folder, const QString &name)
{
    Match match;
    match.name = name;
    if (systemCalls().fstatat(folder, encoded(name).constData(), &match.st, AT_SYMLINK_NOFOLLOW) == 0) {
        match.found = true;
        return match;
    }
    if (errno != ENOENT) {
        match.error = errno;
        return match;
    }
    const int listing = systemCalls().openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (listing < 0) {
        match.error = errno;
        return match;
    }
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        match.error = errno;
        ::close(listing);
        return match;
    }
    // Where several names differ only in case, the first in sorted order
    // wins, whatever order the folder lists them in.
    QString found;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        // A name that is not UTF-8 reads as another one: it matches nothing.
        if (!decodesExactly(entry->d_name))
            continue;
        const QString candidate = QFile::decodeName(entry->d_name);
        if (sameNameIgnoringCase(candidate, name) && (found.isEmpty() || candidate < found))
            found = candidate;
    }
    const int listError = errno;
    ::closedir(dir);
    if (listError != 0) {
        match.error = listError;
        return match;
    }
    if (found.isEmpty())
        return match;
    match.name = found;
    // The listing named it: a look-up that now says it is not there is no
    // certain answer either.
    if (systemCalls().fstatat(folder, encoded(found).constData(), &match.st, AT_SYMLINK_NOFOLLOW) != 0)
        match.error = errno;
    else
        match.found = true;
    return match;
}

// A failed open() of a path text, in words: a name too long is too long,
// not missing.
QString openError(const QString &text, int error, QString (*reason)(const QString &, const QString &))
{
    if (error == ENAMETOOLONG)
        return reasons::tooLong(text);
    return reason(text, systemError(error));
}

// Makes a new name in the folder (a rename, a new file or folder) survive
// a power loss; 0 or the errno of a failed sync. A file system that cannot
// sync a folder at all says so with EINVAL or ENOTSUP: that is no failure,
// as it has nothing more to write. Any other answer (EIO and the like)
// means the new name may not be on disk.
int syncFolder(int folder)
{
    if (systemCalls().fsync(folder) == 0)
        return 0;
    const int error = errno;
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP ? 0 : error;
}

QString temporaryName(const QString &name)
{
    return QStringLiteral(".%1.taltrove-%2")
        .arg(name)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
}

// Whether a name is one temporaryName() makes: ".NAME.taltrove-" and 16
// lower-case hex digits, NAME not empty.
bool isTemporaryName(const QByteArray &name)
{
    static constexpr char marker[] = ".taltrove-";
    constexpr qsizetype markerSize = sizeof marker - 1;
    constexpr qsizetype digits = 16;
    if (name.size() < 1 + 1 + markerSize + digits || name.front() != '.')
        return false;
    const qsizetype at = name.size() - digits - markerSize;
    if (name.mid(at, markerSize) != marker)
        return false;
    return std::all_of(name.end() - digits, name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An unnamed file in the folder, so that a crash leaves nothing behind; a
// named one where the file system cannot make unnamed files. Only its owner
// may read it until it has its final permissions.
struct NewFile {
    FileDescriptor fd;
    QString name; // set when the file already has a (temporary) name
};

NewFile createTemporary(int folder, const QString &forName, int *error)
{
    NewFile file;
#ifdef O_TMPFILE
    file.fd = FileDescriptor(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.fd.get() >= 0)
        return file;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        *error = errno;
        return file;
    }
#endif
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = temporaryName(forName);
        file.fd = FileDescriptor(::openat(folder, encoded(name).constData(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.fd.get() >= 0) {
            file.name = name;
            return file;
        }
        if (errno != EEXIST)
            break;
    }
    *error = errno;
    return file;
}

// Gives an unnamed file a temporary name in the folder.
int nameTemporary(int folder, NewFile &file, const QString &forName)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = temporaryName(forName);
        const QByteArray encodedName = encoded(name);
        if (::linkat(file.fd.get(), "", folder, encodedName.constData(), AT_EMPTY_PATH) == 0) {
            file.name = name;
            return 0;
        }
        if (errno == ENOENT || errno == EPERM || errno == EINVAL) {
            // AT_EMPTY_PATH needs a capability that ordinary users lack.
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.fd.get());
            if (::linkat(AT_FDCWD, self.constData(), folder, encodedName.constData(), AT_SYMLINK_FOLLOW)
                == 0) {
                file.name = name;
                return 0;
            }
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Renames the temporary `from` to `to` only while no entry has that name:
// 0, or the errno (EEXIST when one has). The temporary name is gone
// either way.
int renameNoReplace(int folder, const QByteArray &from, const QByteArray &to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) {
        const int error = errno;
        ::unlinkat(folder, from.constData(), 0);
        return error;
    }
#endif
    // A file system without that rename: a second name for the file, which
    // a link only makes where none is, then the temporary one dropped.
    const int error = ::linkat(folder, from.constData(), folder, to.constData(), 0) == 0 ? 0 : errno;
    ::unlinkat(folder, from.constData(), 0);
    return error;
}

} // namespace

struct InputFile::Handle {
    FileDescriptor fd;
    struct stat file {};  // what the descriptor reads
    struct stat entry {}; // the name itself, when it is a link
    bool haveEntry = false;
};

struct Folder::Handle {
    FileDescriptor fd;
};

void InputFile::DropHandle::operator()(Handle *handle) const
{
    delete handle;
}

void Folder::DropHandle::operator()(Handle *handle) const
{
    delete handle;
}

QString shownName(const Entry &entry, const QString &)
{
    return entry.name;
}

QString notFoundText()
{
    return systemError(ENOENT);
}

InputFile::HandlePtr InputFile::openPath(const QString &path, const QString &text, FsResult *result)
{
    const QByteArray name = encoded(path);
    auto cannotRead = [&](int error) {
        const bool missing = error == ENOENT || error == ENOTDIR;
        return FsResult::failure(missing ? FsError::SourceMissing : FsError::Other,
                                 openError(text, error, reasons::cannotRead));
    };

    HandlePtr handle(new Handle);
    // Look at the type before opening: opening a FIFO blocks until a writer
    // comes, and a device such as /dev/zero never ends.
    if (::stat(name.constData(), &handle->file) != 0) {
        *result = cannotRead(errno);
        return nullptr;
    }
    if (S_ISDIR(handle->file.st_mode)) {
        *result = FsResult::failure(FsError::Other, reasons::isAFolder(text));
        return nullptr;
    }
    if (!S_ISREG(handle->file.st_mode)) {
        *result = FsResult::failure(FsError::Other, reasons::notRegular(text));
        return nullptr;
    }
    handle->haveEntry = ::lstat(name.constData(), &handle->entry) == 0;

    // Non-blocking and checked again on the descriptor, in case the name was
    // swapped for something else in between.
    handle->fd = FileDescriptor(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (handle->fd.get() < 0 || ::fstat(handle->fd.get(), &handle->file) != 0) {
        *result = cannotRead(errno);
        return nullptr;
    }
    if (!S_ISREG(handle->file.st_mode)) {
        *result = FsResult::failure(FsError::Other, reasons::notRegular(text));
        return nullptr;
    }
    *result = FsResult::success();
    return handle;
}

QByteArray InputFile::read(qint64 limit, FsResult *result) const
{
    *result = FsResult::success();
    if (m_content)
        return m_content->left(limit);
    QByteArray content;
    std::vector<char> buffer(size_t(1) << 16);
    while (content.size() < limit) {
        const size_t want = size_t(std::min<qint64>(qint64(buffer.size()), limit - content.size()));
        const ssize_t got = ::pread(d->fd.get(), buffer.data(), want, off_t(content.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *result = FsResult::failure(FsError::Other, reasons::cannotRead(m_text, systemError(errno)));
            return {};
        }
        if (got == 0)
            break;
        content.append(buffer.data(), qsizetype(got));
    }
    *result = FsResult::success();
    return content;
}

qint64 InputFile::size() const
{
    return d ? qint64(d->file.st_size) : -1;
}

qint64 InputFile::readAt(qint64 offset, char *data, qint64 size, FsResult *result) const
{
    for (;;) {
        const ssize_t got = d ? ::pread(d->fd.get(), data, size_t(size), off_t(offset)) : -1;
        if (got < 0 && d && errno == EINTR)
            continue;
        if (got < 0) {
            *result = FsResult::failure(FsError::Other,
                                        reasons::cannotRead(m_text, systemError(d ? errno : EBADF)));
            return -1;
        }
        *result = FsResult::success();
        return got;
    }
}

bool InputFile::unchanged() const
{
    return d && installer::unchanged(d->fd.get(), d->file);
}

QByteArray InputFile::identity() const
{
    if (!d)
        return {};
    const struct stat &st = d->file;
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':'
        + QByteArray::number(qlonglong(st.st_size)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':' + QByteArray::number(qlonglong(st.st_ctim.tv_sec))
        + '.' + QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
}

bool InputFile::sameContent(const InputFile &input) const
{
    if (d->file.st_size != input.d->file.st_size)
        return false;
    std::vector<char> a(size_t(1) << 20);
    std::vector<char> b(a.size());
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(d->fd.get(), a.data(), a.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        ssize_t other = 0;
        while (other < got) {
            const ssize_t n = ::pread(input.d->fd.get(), b.data() + other, size_t(got - other), offset + other);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            other += n;
        }
        if (got == 0) {
            // Both at their end only if the other has nothing more either.
            char extra;
            return ::pread(input.d->fd.get(), &extra, 1, offset) == 0;
        }
        if (std::memcmp(a.data(), b.data(), size_t(got)) != 0)
            return false;
        offset += got;
    }
}

Folder::HandlePtr Folder::openPath(const QString &path, const QString &text, FsResult *result)
{
    const QByteArray name = encoded(path);
    FileDescriptor fd(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        struct stat st {};
        if (error == ENOENT || error == ENOTDIR) {
            // Nothing can be inside a folder that is not there, or a file.
            const bool isFile = ::stat(name.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
            *result = FsResult::failure(FsError::FolderMissing,
                                        isFile ? reasons::notAFolder(text) : reasons::folderMissing(text));
        } else {
            *result = FsResult::failure(FsError::Other, openError(text, error, reasons::cannotOpenFolder));
        }
        return nullptr;
    }
    *result = FsResult::success();
    return HandlePtr(new Handle{std::move(fd)});
}

Entry Folder::entry(const QString &name) const
{
    Entry entry;
    const Match match = matchName(d->fd.get(), name);
    entry.name = match.name;
    if (!match.found) {
        if (match.error == 0)
            return entry;
        entry.kind = EntryKind::Other;
        entry.problem = FsResult::failure(FsError::Other,
                                          openError(childText(entry.name), match.error, reasons::cannotRead));
        return entry;
    }
    const struct stat &st = match.st;
    if (S_ISLNK(st.st_mode))
        entry.kind = EntryKind::Link;
    else if (S_ISDIR(st.st_mode))
        entry.kind = EntryKind::Folder;
    else if (S_ISREG(st.st_mode))
        entry.kind = EntryKind::File;
    else
        entry.kind = EntryKind::Other;
    // As the read-only attribute does on Windows, a missing write bit
    // protects the file from everyone, root included.
    entry.readOnly = entry.kind == EntryKind::File && (st.st_mode & S_IWUSR) == 0;
    entry.stamp = {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                   qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return entry;
}

FsResult Folder::makeChecked(const Child &child) const
{
    if (::mkdirat(d->fd.get(), encoded(child.name).constData(), 0777) != 0)
        return FsResult::failure(FsError::Other, openError(child.text, errno, reasons::cannotCreate));
    if (const int error = syncFolder(d->fd.get()))
        return FsResult::failure(FsError::Other, reasons::cannotCreate(child.text, systemError(error)));
    return FsResult::success();
}

Folder::HandlePtr Folder::openFolderChecked(const Child &child, FsResult *result) const
{
    FileDescriptor fd(systemCalls().openat(d->fd.get(), encoded(child.entry.name).constData(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (fd.get() < 0) {
        const int error = errno;
        *result = FsResult::failure(FsError::Other,
                                    error == ELOOP ? reasons::isALinkNotFolder(child.text)
                                    : error == ENOTDIR
                                        ? reasons::notAFolder(child.text)
                                        : openError(child.text, error, reasons::cannotOpenFolder));
        return nullptr;
    }
    *result = FsResult::success();
    return HandlePtr(new Handle{std::move(fd)});
}

InputFile::HandlePtr Folder::openFileChecked(const Child &child, FsResult *result) const
{
    InputFile::HandlePtr handle(new InputFile::Handle);
    handle->fd = FileDescriptor(::openat(d->fd.get(), encoded(child.entry.name).constData(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (handle->fd.get() < 0 || ::fstat(handle->fd.get(), &handle->file) != 0) {
        const int error = errno;
        *result = FsResult::failure(FsError::Other, error == ELOOP
                                                        ? reasons::isALinkNotRead(child.text)
                                                        : openError(child.text, error, reasons::cannotRead));
        return nullptr;
    }
    if (!S_ISREG(handle->file.st_mode)) {
        *result = FsResult::failure(FsError::Other, reasons::notRegular(child.text));
        return nullptr;
    }
    handle->entry = handle->file;
    handle->haveEntry = true;
    *result = FsResult::success();
    return handle;
}

FsResult Folder::replaceChecked(const Child &child, const InputFile &input, Permissions permissions) const
{
    const int folder = d->fd.get();
    const Entry &existing = child.entry;
    struct stat old {};
    if (existing.kind == EntryKind::File) {
        if (::fstatat(folder, encoded(existing.name).constData(), &old, AT_SYMLINK_NOFOLLOW) != 0)
            return FsResult::failure(FsError::Other, openError(child.text, errno, reasons::cannotWrite));
        // Whoever may not write the file may not replace it either, as on
        // Windows, even where the folder would let the rename through.
        if (::faccessat(folder, encoded(existing.name).constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW)
                != 0
            && errno == EACCES)
            return FsResult::failure(FsError::Other, reasons::cannotWrite(child.text, systemError(EACCES)));
    }
    const QString target = existing.kind == EntryKind::Missing ? child.name : existing.name;

    int error = 0;
    NewFile file = createTemporary(folder, target, &error);
    if (file.fd.get() < 0)
        return FsResult::failure(FsError::Other, openError(child.text, error, reasons::cannotWrite));
    const auto dropNamed = [&] {
        if (!file.name.isEmpty())
            ::unlinkat(folder, encoded(file.name).constData(), 0);
    };
    auto cannotWrite = [&](int why) {
        dropNamed();
        return FsResult::failure(FsError::Other, reasons::cannotWrite(child.text, systemError(why)));
    };

    if (input.m_content) {
        // Content read and checked before: written as a file's would be.
        const QByteArray &content = *input.m_content;
        const CopyError written = writeAll(file.fd.get(), content.constData(), size_t(content.size()));
        if (written.side != CopySide::None)
            return cannotWrite(written.error);
    } else {
        const int in = input.d->fd.get();
        if (::lseek(in, 0, SEEK_SET) != 0) {
            dropNamed();
            return FsResult::failure(FsError::Other, reasons::cannotRead(input.text(), systemError(errno)));
        }
        const CopyError copied = copyContent(in, file.fd.get(), input.d->file.st_size);
        if (copied.side == CopySide::Read) {
            dropNamed();
            return FsResult::failure(FsError::Other, reasons::cannotRead(input.text(), systemError(copied.error)));
        }
        if (copied.side == CopySide::Write)
            return cannotWrite(copied.error);
        // A source written to meanwhile would be installed half old, half new.
        if (!unchanged(in, input.d->file)) {
            dropNamed();
            return FsResult::failure(FsError::Other, reasons::changedWhileRead(input.text()));
        }
    }
    // The owner carries over only where the system lets us (as root), so
    // a failure there is no error; the permissions always do.
    mode_t mode = 0;
    if (permissions == Permissions::OfInput && input.d) {
        const struct stat &from = input.d->file;
        if (::fchown(file.fd.get(), from.st_uid, from.st_gid) != 0)
            (void)::fchown(file.fd.get(), uid_t(-1), from.st_gid);
        // Writable by its owner all the same: a read-only original must
        // not make its saved copy one that the next backup cannot replace.
        mode = (from.st_mode & 07777) | S_IWUSR;
    } else if (existing.kind == EntryKind::File) {
        if (::fchown(file.fd.get(), old.st_uid, old.st_gid) != 0)
            (void)::fchown(file.fd.get(), uid_t(-1), old.st_gid);
        mode = old.st_mode & 07777;
    } else {
        // A new file, as any program makes one.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(file.fd.get(), mode) != 0)
        return cannotWrite(errno);
    // A disk that runs full only at write-back must not leave a short file
    // behind the rename.
    if (systemCalls().fsync(file.fd.get()) != 0)
        return cannotWrite(errno);
#ifdef Q_OS_LINUX
    // All of it is on disk now: its pages are not needed, and the next
    // install that replaces this file then has none to evict.
    ::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_DONTNEED);
#endif
    if (file.name.isEmpty()) {
        if (const int why = nameTemporary(folder, file, target))
            return cannotWrite(why);
    }
    const QByteArray from = encoded(file.name);
    const QByteArray to = encoded(target);
    if (existing.kind == EntryKind::Missing) {
        // Nothing was there: the new file takes the name only while it is
        // still free, so that a file that appeared meanwhile, unseen by the
        // backup, is never replaced.
        if (const int error = renameNoReplace(folder, from, to))
            return error == EEXIST ? FsResult::failure(FsError::Other, reasons::appeared(child.text))
                                   : FsResult::failure(FsError::Other,
                                                       reasons::cannotWrite(child.text, systemError(error)));
    } else if (::renameat(folder, from.constData(), folder, to.constData()) != 0) {
        // A rename replaces whatever has the name, a link included, in one
        // step.
        return cannotWrite(errno);
    }
    // The new file is in place, but may not stay there after a power cut.
    if (const int error = syncFolder(folder))
        return FsResult::failure(FsError::Other, reasons::cannotWrite(child.text, systemError(error)));
    return FsResult::success();
}

FsResult Folder::lockChecked(std::chrono::milliseconds wait) const
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // On the folder's own descriptor: no file of its own, and gone when
        // the process is.
        if (::flock(d->fd.get(), LOCK_EX | LOCK_NB) == 0)
            return FsResult::success();
        const int error = errno;
        if (error == EINTR)
            continue;
        // A file system that cannot lock at all leaves nothing to wait for:
        // NFS without its lock service answers ENOLCK, and EBADF where it
        // turns flock into a write lock, which a folder cannot take.
        if (error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == ENOLCK
            || error == EBADF)
            return FsResult::success();
        if (error != EWOULDBLOCK)
            return FsResult::failure(FsError::Other, reasons::cannotLock(text(), systemError(error)));
        if (std::chrono::steady_clock::now() >= deadline)
            return FsResult::failure(FsError::Other, reasons::busy(text()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Folder::removeLeftovers() const
{
    if (!isOpen())
        return;
    const int listing = ::openat(d->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<QByteArray> stale;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat st {};
        if (isTemporaryName(name) && ::fstatat(d->fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode))
            stale.push_back(name);
    }
    ::closedir(dir);
    // unlinkat removes a name, never what a link there points to; a name
    // that became a folder meanwhile is not removed without AT_REMOVEDIR.
    for (const QByteArray &name : stale)
        ::unlinkat(d->fd.get(), name.constData(), 0);
}

namespace {

// Gives a new, complete file its final name, only if nothing has that name
// yet: EEXIST when something has. Never puts it over anything.
int placeNew(int folder, NewFile &file, const QString &name)
{
    if (file.name.isEmpty()) {
        if (const int error = nameTemporary(folder, file, name))
            return error;
    }
    return renameNoReplace(folder, encoded(file.name), encoded(name));
}

// A hard link cannot be made here, but a copy can: another file system,
// one without hard links, or a file whose owner is someone else.
bool linkUnsupported(int error)
{
    return error == EXDEV || error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK
        || error == ENOSYS;
}

} // namespace

FsResult Folder::keepChecked(const Child &child, const Folder &into, const QString &text) const
{
    const int folder = d->fd.get();
    const int target = into.d->fd.get();
    const QByteArray name = encoded(child.entry.name);
    auto cannotKeep = [&](int why) {
        return FsResult::failure(FsError::Other, reasons::cannotKeep(text, systemError(why)));
    };
    auto keptAlready = [&] { return FsResult::failure(FsError::AlreadyExists, reasons::alreadyKept(text)); };

    // A second name for the same file: nothing is copied, and the name
    // here can then be replaced without the file going anywhere. The old
    // name is not followed when it is a link.
    if (systemCalls().linkat(folder, name.constData(), target, name.constData(), 0) == 0) {
        // Kept, but only a power cut away from lost: the copy in Backup
        // must not be replaced on that promise.
        if (const int why = syncFolder(target))
            return cannotKeep(why);
        return FsResult::success();
    }
    if (errno == EEXIST)
        return keptAlready();
    if (!linkUnsupported(errno))
        return cannotKeep(errno);

    FsResult opened;
    const InputFile input(openFileChecked(child, &opened), child.text);
    if (!opened.ok)
        return opened;
    const struct stat &from = input.d->file;
    int error = 0;
    NewFile file = createTemporary(target, child.entry.name, &error);
    if (file.fd.get() < 0)
        return FsResult::failure(FsError::Other, openError(text, error, reasons::cannotKeep));
    const auto dropNamed = [&] {
        if (!file.name.isEmpty())
            ::unlinkat(target, encoded(file.name).constData(), 0);
    };
    const CopyError copied = copyContent(input.d->fd.get(), file.fd.get(), from.st_size);
    if (copied.side != CopySide::None) {
        dropNamed();
        return copied.side == CopySide::Read
            ? FsResult::failure(FsError::Other, reasons::cannotRead(child.text, systemError(copied.error)))
            : cannotKeep(copied.error);
    }
    if (!unchanged(input.d->fd.get(), from)) {
        dropNamed();
        return FsResult::failure(FsError::Other, reasons::changedWhileRead(child.text));
    }
    // What the link would have given it: the same owner where the system
    // lets us, the same permissions always.
    if (::fchown(file.fd.get(), from.st_uid, from.st_gid) != 0)
        (void)::fchown(file.fd.get(), uid_t(-1), from.st_gid);
    if (::fchmod(file.fd.get(), from.st_mode & 07777) != 0 || systemCalls().fsync(file.fd.get()) != 0) {
        error = errno;
        dropNamed();
        return cannotKeep(error);
    }
    error = placeNew(target, file, child.entry.name);
    if (error == EEXIST)
        return keptAlready();
    if (error != 0)
        return cannotKeep(error);
    if (const int why = syncFolder(target))
        return cannotKeep(why);
    return FsResult::success();
}

bool Folder::refusesNewFiles() const
{
    if (!isOpen())
        return false;
    // Only what permissions refuse: a read-only file system (EROFS) or a
    // full disk is no matter of this user's rights.
    const auto refused = [](int error) { return error == EACCES || error == EPERM; };
#ifdef O_TMPFILE
    // An unnamed file needs the same right to write in the folder as a
    // named one, and vanishes with its descriptor.
    {
        const FileDescriptor file(::openat(d->fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (file.get() >= 0)
            return false;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return refused(errno);
    }
#endif
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".taltrove-probe-%1")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
        const QByteArray encodedName = encoded(name);
        const int fd = ::openat(d->fd.get(), encodedName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::unlinkat(d->fd.get(), encodedName.constData(), 0);
            ::close(fd);
            return false;
        }
        if (errno != EEXIST)
            return refused(errno);
    }
    return false;
}

bool processElevated()
{
    return ::geteuid() == 0;
}

bool Folder::isSameFolder(const Folder &other) const
{
    struct stat mine {};
    struct stat theirs {};
    return isOpen() && other.isOpen() && ::fstat(d->fd.get(), &mine) == 0
        && ::fstat(other.d->fd.get(), &theirs) == 0 && sameId(mine, theirs);
}

bool Folder::isSameFile(const QString &name, const InputFile &input) const
{
    // Content in memory is no file at all.
    if (!isOpen() || !input.d)
        return false;
    const QByteArray entryName = encoded(entry(name).name);
    struct stat st {};
    if (::fstatat(d->fd.get(), entryName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && (sameId(st, input.d->file) || (input.d->haveEntry && sameId(st, input.d->entry))))
        return true;
    return ::fstatat(d->fd.get(), entryName.constData(), &st, 0) == 0 && sameId(st, input.d->file);
}

} // namespace taltrove::installer

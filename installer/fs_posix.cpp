// The file-system layer on POSIX systems: every step inside the messenger's
// folder goes through one descriptor of that folder and the *at() calls, so
// no name in it is ever followed when it is a link, and nothing can swap the
// folder between a check and a write.
#include "file_system.h"
#include "fs_reasons.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace taltrove::installer {

namespace {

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

// The name in the folder that `name` stands for: itself when it is there,
// otherwise the one entry that differs only in letter case, otherwise
// `name` as written. Windows names are case-insensitive, and the messenger
// is a Windows program whatever folder it sits in.
QString matchName(int folder, const QString &name)
{
    struct stat st {};
    if (::fstatat(folder, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return name;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return name;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return name;
    }
    // Where several names differ only in case, the first in sorted order
    // wins, whatever order the folder lists them in.
    QString found;
    while (const dirent *entry = ::readdir(dir)) {
        const QString candidate = QFile::decodeName(entry->d_name);
        if (sameNameIgnoringCase(candidate, name) && (found.isEmpty() || candidate < found))
            found = candidate;
    }
    ::closedir(dir);
    return found.isEmpty() ? name : found;
}

// A failed open() of a path text, in words: a name too long is too long,
// not missing.
QString openError(const QString &text, int error, QString (*reason)(const QString &, const QString &))
{
    if (error == ENAMETOOLONG)
        return reasons::tooLong(text);
    return reason(text, systemError(error));
}

// Makes a rename inside the folder survive a power loss. Failure is not
// reported: the new file is in place either way, and some file systems do
// not sync folders at all.
void syncFolder(int folder)
{
    ::fsync(folder);
}

QString temporaryName(const QString &name)
{
    return QStringLiteral(".%1.taltrove-%2")
        .arg(name)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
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
    entry.name = matchName(d->fd.get(), name);
    struct stat st {};
    if (::fstatat(d->fd.get(), encoded(entry.name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return entry;
        entry.kind = EntryKind::Other;
        entry.problem =
            FsResult::failure(FsError::Other, openError(childText(entry.name), error, reasons::cannotRead));
        return entry;
    }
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
    return entry;
}

FsResult Folder::makeChecked(const Child &child) const
{
    if (::mkdirat(d->fd.get(), encoded(child.name).constData(), 0777) != 0)
        return FsResult::failure(FsError::Other, openError(child.text, errno, reasons::cannotCreate));
    syncFolder(d->fd.get());
    return FsResult::success();
}

Folder::HandlePtr Folder::openFolderChecked(const Child &child, FsResult *result) const
{
    FileDescriptor fd(::openat(d->fd.get(), encoded(child.entry.name).constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

    const int in = input.d->fd.get();
    if (::lseek(in, 0, SEEK_SET) != 0) {
        dropNamed();
        return FsResult::failure(FsError::Other, reasons::cannotRead(input.text(), systemError(errno)));
    }
    const CopyError copied = copyContent(in, file.fd.get());
    if (copied.side == CopySide::Read) {
        dropNamed();
        return FsResult::failure(FsError::Other, reasons::cannotRead(input.text(), systemError(copied.error)));
    }
    if (copied.side == CopySide::Write)
        return cannotWrite(copied.error);
    // The owner carries over only where the system lets us (as root), so
    // a failure there is no error; the permissions always do.
    mode_t mode = 0;
    if (permissions == Permissions::OfInput) {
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
    if (::fsync(file.fd.get()) != 0)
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
    // A rename replaces whatever has the name, a link included, in one step.
    if (::renameat(folder, encoded(file.name).constData(), folder, encoded(target).constData()) != 0)
        return cannotWrite(errno);
    syncFolder(folder);
    return FsResult::success();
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
    if (!isOpen() || !input.isOpen())
        return false;
    const QByteArray entryName = encoded(entry(name).name);
    struct stat st {};
    if (::fstatat(d->fd.get(), entryName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && (sameId(st, input.d->file) || (input.d->haveEntry && sameId(st, input.d->entry))))
        return true;
    return ::fstatat(d->fd.get(), entryName.constData(), &st, 0) == 0 && sameId(st, input.d->file);
}

} // namespace taltrove::installer

// The file-system layer on Windows, with the Win32 file API. Windows has no
// folder descriptors to work relative to, so a folder is held by its path;
// the rules are the same as on POSIX: a link or junction at a name is never
// written through, a read-only file is never replaced, and a replace is a
// rename of a complete, flushed temporary file.
#include "file_system.h"
#include "fs_reasons.h"
#include "fs_windows_calls.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <windows.h>
#include <aclapi.h>
#include <restartmanager.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace taltrove::installer {

namespace win32 {

QString holdersByRestartManager(const QString &path)
{
    // Restart Manager names the programs that hold a file open, without
    // elevation; it is asked only once a step has failed.
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return {};
    QStringList holders;
    const std::wstring file = path.toStdWString();
    LPCWSTR files[] = {file.c_str()};
    if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> found(4);
        for (int attempt = 0; attempt < 3; ++attempt) {
            UINT needed = 0;
            UINT count = UINT(found.size());
            DWORD reasons = RmRebootReasonNone;
            const DWORD status = ::RmGetList(session, &needed, &count, found.data(), &reasons);
            if (status == ERROR_MORE_DATA) {
                found.resize(needed);
                continue;
            }
            if (status == ERROR_SUCCESS) {
                for (UINT i = 0; i < count && i < found.size(); ++i) {
                    const QString name = QString::fromWCharArray(found[i].strAppName).trimmed();
                    holders << QStringLiteral("%1 (process %2)")
                                   .arg(name.isEmpty() ? QStringLiteral("a program") : name)
                                   .arg(found[i].Process.dwProcessId);
                }
            }
            break;
        }
    }
    ::RmEndSession(session);
    return holders.join(QStringLiteral(", "));
}

SystemCalls realSystemCalls()
{
    SystemCalls calls;
    calls.getFileAttributes = ::GetFileAttributesW;
    calls.setFileAttributes = ::SetFileAttributesW;
    calls.findFirstFile = ::FindFirstFileW;
    calls.findNextFile = ::FindNextFileW;
    calls.createFile = ::CreateFileW;
    calls.getFileInformationByHandle = ::GetFileInformationByHandle;
    calls.getFileInformationByHandleEx = ::GetFileInformationByHandleEx;
    calls.setFilePointerEx = ::SetFilePointerEx;
    calls.readFile = ::ReadFile;
    calls.writeFile = ::WriteFile;
    calls.flushFileBuffers = ::FlushFileBuffers;
    calls.moveFileEx = ::MoveFileExW;
    calls.deleteFile = ::DeleteFileW;
    calls.createDirectory = ::CreateDirectoryW;
    calls.createHardLink = ::CreateHardLinkW;
    calls.sleep = [](DWORD milliseconds) { ::Sleep(milliseconds); };
    calls.holdersOf = holdersByRestartManager;
    return calls;
}

SystemCalls &systemCalls()
{
    static SystemCalls calls = realSystemCalls();
    return calls;
}

} // namespace win32

namespace {

win32::SystemCalls &calls()
{
    return win32::systemCalls();
}

// A path text made absolute, with backslashes, "." and ".." gone by the
// text and no doubled separators, and nothing else changed: the blanks and
// dots at a name's end stay, which Windows itself would drop.
QString fullPath(const QString &path)
{
    QString absolute = QDir::toNativeSeparators(path);
    if (absolute.startsWith(QStringLiteral("\\\\?\\")) || absolute.startsWith(QStringLiteral("\\\\.\\")))
        return absolute; // already for the system as it stands
    const bool network = absolute.startsWith(QStringLiteral("\\\\"));
    if (absolute.size() >= 2 && absolute[1] == u':' && (absolute.size() == 2 || !isSeparator(absolute[2]))) {
        // "C:name": the working folder of that drive, which only the system knows.
        absolute = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    } else if (absolute.startsWith(u'\\') && !network) {
        absolute = QDir::currentPath().left(2) + absolute; // on the working folder's drive
    } else if (!network && !hasDriveLetter(absolute)) {
        absolute = QDir::toNativeSeparators(QDir::currentPath()) + u'\\' + absolute;
    }
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(absolute)));
}

// A path as the system is given it: full, with the "\\?\" prefix. With it
// no limit of 260 characters applies, and every name is taken as written:
// without it Windows drops a name's trailing blanks and dots, so that "   "
// or "Messenger." would open one folder while the files in it were looked
// for in another.
std::wstring native(const QString &path)
{
    const QString full = fullPath(path);
    if (full.startsWith(QStringLiteral("\\\\?\\")) || full.startsWith(QStringLiteral("\\\\.\\")))
        return full.toStdWString();
    if (full.startsWith(QStringLiteral("\\\\")))
        return (QStringLiteral("\\\\?\\UNC\\") + full.mid(2)).toStdWString();
    return (QStringLiteral("\\\\?\\") + full).toStdWString();
}

// Longer than any Windows file system takes, in a name or in the whole path.
bool isTooLong(const QString &path)
{
    if (path.size() > 32767)
        return true;
    for (const QStringView name : QStringView(path).split(u'\\')) {
        for (const QStringView part : name.split(u'/')) {
            if (part.size() > 255)
                return true;
        }
    }
    return false;
}

// The attributes of what is at a path, or INVALID_FILE_ATTRIBUTES with the
// reason in *error.
DWORD attributesOf(const QString &path, DWORD *error)
{
    const DWORD attributes = calls().getFileAttributes(native(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        *error = isTooLong(path) ? DWORD(ERROR_FILENAME_EXCED_RANGE) : ::GetLastError();
    return attributes;
}

// Windows gives these names to devices in every folder: "C:\skins\con" is
// the console to every program given that text, and merely opening COM1
// may reset what is plugged in there. With an extension ("con.wav") the
// name is an ordinary file's, as Windows 11 reads it; the "\\?\" paths
// given to the system take it so on every version.
bool isDeviceName(const QString &path)
{
    qsizetype start = path.size();
    while (start > 0 && !isSeparator(path[start - 1]) && path[start - 1] != u':')
        --start;
    QString name = path.mid(start).toUpper();
    while (name.endsWith(u' '))
        name.chop(1);
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(name))
        return true;
    return name.size() == 4 && (name.startsWith(u"COM") || name.startsWith(u"LPT"))
        && QStringView(u"123456789\u00b9\u00b2\u00b3").contains(name[3]);
}

QString systemError(DWORD error)
{
    return qt_error_string(int(error)).trimmed();
}

class FileHandle
{
public:
    explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~FileHandle() { reset(); }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    FileHandle(FileHandle &&other) noexcept : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
    FileHandle &operator=(FileHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    HANDLE get() const { return m_handle; }
    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    void reset()
    {
        if (isValid())
            ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

FileId idOf(HANDLE handle, LONGLONG *size = nullptr, ULONGLONG *written = nullptr)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!calls().getFileInformationByHandle(handle, &info))
        return {};
    if (size)
        *size = (LONGLONG(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (written)
        *written = (ULONGLONG(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
}

// Shared for reading, writing and deleting, so that a file open here never
// stands in the way of its own replacement.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openForReading(const QString &path, bool followLink)
{
    return calls().createFile(native(path).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

FileId idOfPath(const QString &path, bool followLink)
{
    // Folders open only with backup semantics; the id is all that is wanted.
    const FileHandle handle(calls().createFile(native(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS
                                              | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                                          nullptr));
    return handle.isValid() ? idOf(handle.get()) : FileId{};
}

bool isMissingError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

// Only symbolic links and junctions lead elsewhere; other reparse points
// (cloud placeholders, deduplicated files) are ordinary files and folders.
bool isLinkTag(const QString &path)
{
    WIN32_FIND_DATAW data{};
    const HANDLE find = calls().findFirstFile(native(path).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return true; // when in doubt, do not write through it
    ::FindClose(find);
    return data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

HANDLE holdFolder(const QString &path, bool followLink)
{
    return calls().createFile(native(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool isTooLongError(DWORD error)
{
    return error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_BUFFER_OVERFLOW;
}

QString failureText(const QString &text, DWORD error, QString (*reason)(const QString &, const QString &))
{
    if (isTooLongError(error))
        return reasons::tooLong(text);
    return reason(text, systemError(error));
}

QString joinedPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'\\') || folder.endsWith(u'/') ? folder + name : folder + u'\\' + name;
}

// Gives the new file `to` what the file at `path` keeps when it is
// replaced: its access rules, copied now, and its attributes, returned for
// after `to` is closed (INVALID_FILE_ATTRIBUTES when there are none to
// keep). Best effort: a file system without access rules simply has none.
DWORD takeAccessRules(const QString &path, HANDLE to)
{
    const FileHandle from(calls().createFile(native(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!from.isValid())
        return INVALID_FILE_ATTRIBUTES;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(from.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                          &descriptor)
        == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        const bool isProtected = ::GetSecurityDescriptorControl(descriptor, &control, &revision)
            && (control & SE_DACL_PROTECTED);
        ::SetSecurityInfo(to, SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION
                              | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                             : UNPROTECTED_DACL_SECURITY_INFORMATION),
                          nullptr, nullptr, dacl, nullptr);
        ::LocalFree(descriptor);
    }
    FILE_BASIC_INFO basic{};
    if (!calls().getFileInformationByHandleEx(from.get(), FileBasicInfo, &basic, sizeof basic))
        return INVALID_FILE_ATTRIBUTES;
    const DWORD kept = basic.FileAttributes
        & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return kept ? kept : FILE_ATTRIBUTE_NORMAL;
}

// A file that another handle holds open, which Windows will not rename over.
bool isInUseError(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

QString randomDigits()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
}

// The new content, written beside the file it is to replace.
QString temporaryName(const QString &name)
{
    return QStringLiteral("%1.taltrove-%2.tmp").arg(name, randomDigits());
}

// The old file, for the moment between its rename aside and the new one's
// rename into its place: a name of its own, so that a run ended in between
// leaves a file the next run knows to put back.
QString asideName(const QString &name)
{
    return QStringLiteral("%1.taltrove-aside-%2.tmp").arg(name, randomDigits());
}

const QRegularExpression &temporaryPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.taltrove-[0-9a-f]{16}\\.tmp$"));
    return pattern;
}

const QRegularExpression &asidePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.taltrove-aside-[0-9a-f]{16}\\.tmp$"));
    return pattern;
}

// Tries `attempt` (0 or an error) again while another program holds the
// file: a virus scanner or a sync agent looks at a new file for a few
// milliseconds, and a messenger may close its file in a moment. The pause
// doubles from 10 ms, about three seconds in all; `stop`, once set, ends
// the tries at once.
template <typename Attempt>
DWORD whileHeld(Attempt attempt, const bool *stop = nullptr)
{
    DWORD waited = 0;
    DWORD pause = 10;
    for (;;) {
        const DWORD error = attempt();
        if (error == ERROR_SUCCESS || !isInUseError(error) || (stop && *stop)
            || waited >= win32::HeldWaitMilliseconds)
            return error;
        pause = std::min(pause, win32::HeldWaitMilliseconds - waited);
        calls().sleep(pause);
        waited += pause;
        pause *= 2;
    }
}

DWORD moved(const std::wstring &from, const std::wstring &to, DWORD flags)
{
    return calls().moveFileEx(from.c_str(), to.c_str(), flags) ? DWORD(ERROR_SUCCESS) : ::GetLastError();
}

// Removes a file this program made; 0 once it is gone.
DWORD removeFile(const QString &path)
{
    const std::wstring name = native(path);
    const DWORD error = whileHeld([&] {
        return calls().deleteFile(name.c_str()) ? DWORD(ERROR_SUCCESS) : ::GetLastError();
    });
    return error == ERROR_FILE_NOT_FOUND ? DWORD(ERROR_SUCCESS) : error;
}

// A failure's reason, with the temporary file at `path` removed, or named
// when it could not be.
QString withoutTemporary(const QString &reason, const QString &path)
{
    const DWORD error = removeFile(path);
    if (error == ERROR_SUCCESS)
        return reason;
    return QStringLiteral("%1; the temporary file %2 could not be removed: %3")
        .arg(reason, QDir::toNativeSeparators(path), systemError(error));
}

// Why a file could not be replaced or named. Another program holding it
// is named when Restart Manager knows which; a sharing or lock violation
// is that, whoever holds it. A bare "Access is denied." may be missing
// rights, and is left as the system says it.
QString writeFailure(const QString &text, const QString &path, DWORD error)
{
    if (isInUseError(error)) {
        const QString holders = calls().holdersOf(fullPath(path));
        if (!holders.isEmpty() || error != ERROR_ACCESS_DENIED)
            return reasons::inUse(text, holders);
    }
    return failureText(text, error, reasons::cannotWrite);
}

} // namespace

struct InputFile::Handle {
    FileHandle file;
    FileId id;      // the file it reads
    FileId entryId; // the name itself, when it is a link
    LONGLONG size = 0;
    ULONGLONG written = 0; // last written, when opened
};

struct Folder::Handle {
    // Held open without delete sharing, so that the folder cannot be renamed
    // or swapped for a junction while the program works in it.
    FileHandle folder;
    QString path; // as the system takes it
    // This program's lock on the folder, once taken (see lockChecked).
    HANDLE lock = nullptr;
    ~Handle()
    {
        if (lock) {
            ::ReleaseMutex(lock);
            ::CloseHandle(lock);
        }
    }
};

void InputFile::DropHandle::operator()(Handle *handle) const
{
    delete handle;
}

void Folder::DropHandle::operator()(Handle *handle) const
{
    delete handle;
}

QString shownName(const Entry &, const QString &asked)
{
    return asked;
}

QString notFoundText()
{
    return systemError(ERROR_FILE_NOT_FOUND);
}

InputFile::HandlePtr InputFile::openPath(const QString &path, const QString &text, FsResult *result)
{
    if (isDeviceName(path)) {
        *result = FsResult::failure(FsError::Other, reasons::notRegular(text));
        return nullptr;
    }
    DWORD error = 0;
    const DWORD attributes = attributesOf(path, &error);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *result = FsResult::failure(isMissingError(error) ? FsError::SourceMissing : FsError::Other,
                                    failureText(text, error, reasons::cannotRead));
        return nullptr;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *result = FsResult::failure(FsError::Other, reasons::isAFolder(text));
        return nullptr;
    }
    HandlePtr handle(new Handle);
    handle->file = FileHandle(openForReading(path, true));
    if (!handle->file.isValid()) {
        *result = FsResult::failure(FsError::Other, failureText(text, ::GetLastError(), reasons::cannotRead));
        return nullptr;
    }
    // A device name (CON, NUL, COM1) opens as a character device or a pipe,
    // which would block or never end.
    if (::GetFileType(handle->file.get()) != FILE_TYPE_DISK) {
        *result = FsResult::failure(FsError::Other, reasons::notRegular(text));
        return nullptr;
    }
    handle->id = idOf(handle->file.get(), &handle->size, &handle->written);
    handle->entryId = idOfPath(path, false);
    *result = FsResult::success();
    return handle;
}

QByteArray InputFile::read(qint64 limit, FsResult *result) const
{
    *result = FsResult::success();
    if (m_content)
        return m_content->left(limit);
    QByteArray content;
    HANDLE file = d->file.get();
    LARGE_INTEGER start{};
    if (!calls().setFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        *result = FsResult::failure(FsError::Other, reasons::cannotRead(m_text, systemError(::GetLastError())));
        return {};
    }
    std::vector<char> buffer(size_t(1) << 16);
    while (content.size() < limit) {
        const DWORD want = DWORD(std::min<qint64>(qint64(buffer.size()), limit - content.size()));
        DWORD got = 0;
        if (!calls().readFile(file, buffer.data(), want, &got, nullptr)) {
            *result = FsResult::failure(FsError::Other, reasons::cannotRead(m_text, systemError(::GetLastError())));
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
    return d ? qint64(d->size) : -1;
}

qint64 InputFile::readAt(qint64 offset, char *data, qint64 size, FsResult *result) const
{
    if (!d) {
        *result = FsResult::failure(FsError::Other, reasons::cannotRead(m_text, systemError(ERROR_INVALID_HANDLE)));
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    const DWORD want = DWORD(std::min<qint64>(size, qint64(1) << 30));
    if (!calls().readFile(d->file.get(), data, want, &got, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
        *result = FsResult::failure(FsError::Other, reasons::cannotRead(m_text, systemError(::GetLastError())));
        return -1;
    }
    *result = FsResult::success();
    return qint64(got);
}

bool InputFile::unchanged() const
{
    if (!d)
        return false;
    LONGLONG sizeNow = -1;
    ULONGLONG writtenNow = 0;
    idOf(d->file.get(), &sizeNow, &writtenNow);
    return sizeNow == d->size && writtenNow == d->written;
}

QByteArray InputFile::identity() const
{
    if (!d || !d->id.known())
        return {};
    return QByteArray::number(qulonglong(d->id.volume)) + ':' + QByteArray::number(qulonglong(d->id.high)) + ':'
        + QByteArray::number(qulonglong(d->id.low)) + ':' + QByteArray::number(qlonglong(d->size)) + ':'
        + QByteArray::number(qulonglong(d->written));
}

bool InputFile::sameContent(const InputFile &input) const
{
    if (d->size != input.d->size)
        return false;
    HANDLE a = d->file.get();
    HANDLE b = input.d->file.get();
    LARGE_INTEGER start{};
    if (!calls().setFilePointerEx(a, start, nullptr, FILE_BEGIN)
        || !calls().setFilePointerEx(b, start, nullptr, FILE_BEGIN))
        return false;
    std::vector<char> bufferA(size_t(1) << 20);
    std::vector<char> bufferB(bufferA.size());
    for (;;) {
        DWORD gotA = 0;
        if (!calls().readFile(a, bufferA.data(), DWORD(bufferA.size()), &gotA, nullptr))
            return false;
        DWORD gotB = 0;
        while (gotB < gotA) {
            DWORD n = 0;
            if (!calls().readFile(b, bufferB.data() + gotB, gotA - gotB, &n, nullptr) || n == 0)
                return false;
            gotB += n;
        }
        if (gotA == 0)
            return true; // the sizes are equal
        if (std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0)
            return false;
    }
}

bool Folder::refusesNewFiles() const
{
    if (!isOpen())
        return false;
    // Asked of the folder's own access rules with this process's token,
    // rather than tried with a file: even a file deleted as it closes
    // changes the folder's last-write time. Only a firm no counts; a
    // question the system cannot answer leaves it to the steps.
    const FileHandle folder(calls().createFile(native(d->path).c_str(), READ_CONTROL,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.isValid())
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, nullptr, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    bool refused = false;
    HANDLE token = nullptr;
    HANDLE impersonation = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)
        && ::DuplicateToken(token, SecurityImpersonation, &impersonation)) {
        GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        // Making a file and a folder there: a replace makes its new file
        // beside the old one, the backup its folder.
        DWORD desired = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
        ::MapGenericMask(&desired, &mapping);
        PRIVILEGE_SET privileges{};
        DWORD privilegesSize = sizeof privileges;
        DWORD granted = 0;
        BOOL allowed = FALSE;
        if (::AccessCheck(descriptor, impersonation, desired, &mapping, &privileges, &privilegesSize, &granted,
                          &allowed))
            refused = !allowed;
    }
    if (impersonation)
        ::CloseHandle(impersonation);
    if (token)
        ::CloseHandle(token);
    ::LocalFree(descriptor);
    return refused;
}

bool processElevated()
{
    // TokenElevation: whether the token has an administrator's full
    // rights, rather than the filtered token UAC gives an administrator's
    // ordinary programs.
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)
        && elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
}

bool Folder::isSameFolder(const Folder &other) const
{
    return isOpen() && other.isOpen() && idOf(d->folder.get()) == idOf(other.d->folder.get());
}

Folder::HandlePtr Folder::openPath(const QString &resolved, const QString &text, FsResult *result)
{
    const QString path = fullPath(resolved);
    DWORD error = 0;
    const DWORD attributes = attributesOf(path, &error);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (isMissingError(error))
            *result = FsResult::failure(FsError::FolderMissing, reasons::folderMissing(text));
        else
            *result = FsResult::failure(FsError::Other, failureText(text, error, reasons::cannotOpenFolder));
        return nullptr;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *result = FsResult::failure(FsError::FolderMissing, reasons::notAFolder(text));
        return nullptr;
    }
    FileHandle held(holdFolder(path, true));
    if (!held.isValid()) {
        *result = FsResult::failure(FsError::Other, failureText(text, ::GetLastError(), reasons::cannotOpenFolder));
        return nullptr;
    }
    *result = FsResult::success();
    return HandlePtr(new Handle{std::move(held), path, nullptr});
}

Entry Folder::entry(const QString &name) const
{
    // The file system itself ignores letter case here.
    Entry entry;
    entry.name = name;
    const QString path = joinedPath(d->path, name);
    DWORD error = 0;
    const DWORD attributes = attributesOf(path, &error);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return entry;
        entry.kind = EntryKind::Other;
        entry.problem =
            FsResult::failure(FsError::Other, failureText(childText(name), error, reasons::cannotRead));
        return entry;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(path))
        entry.kind = EntryKind::Link; // a symbolic link or a junction
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        entry.kind = EntryKind::Folder;
    else if (attributes & FILE_ATTRIBUTE_DEVICE)
        entry.kind = EntryKind::Other;
    else
        entry.kind = EntryKind::File;
    entry.readOnly = entry.kind == EntryKind::File && (attributes & FILE_ATTRIBUTE_READONLY);
    // The name in its own letter case, which a replace keeps.
    WIN32_FIND_DATAW data{};
    const HANDLE find = calls().findFirstFile(native(path).c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        ::FindClose(find);
        const QString onDisk = QString::fromWCharArray(data.cFileName);
        if (onDisk.compare(name, Qt::CaseInsensitive) == 0)
            entry.name = onDisk;
        // No file index without opening it: its size and last write tell
        // a later look-up whether it changed.
        entry.stamp.size = (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry.stamp.modified =
            qint64((quint64(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
    }
    return entry;
}

FsResult Folder::makeChecked(const Child &child) const
{
    if (!calls().createDirectory(native(joinedPath(d->path, child.name)).c_str(), nullptr))
        return FsResult::failure(FsError::Other, failureText(child.text, ::GetLastError(), reasons::cannotCreate));
    return FsResult::success();
}

Folder::HandlePtr Folder::openFolderChecked(const Child &child, FsResult *result) const
{
    const QString path = joinedPath(d->path, child.name);
    FileHandle held(holdFolder(path, false));
    if (!held.isValid()) {
        *result = FsResult::failure(FsError::Other,
                                    failureText(child.text, ::GetLastError(), reasons::cannotOpenFolder));
        return nullptr;
    }
    *result = FsResult::success();
    return HandlePtr(new Handle{std::move(held), path, nullptr});
}

InputFile::HandlePtr Folder::openFileChecked(const Child &child, FsResult *result) const
{
    InputFile::HandlePtr handle(new InputFile::Handle);
    handle->file = FileHandle(openForReading(joinedPath(d->path, child.name), false));
    if (!handle->file.isValid()) {
        *result = FsResult::failure(FsError::Other, failureText(child.text, ::GetLastError(), reasons::cannotRead));
        return nullptr;
    }
    handle->id = idOf(handle->file.get(), &handle->size, &handle->written);
    handle->entryId = handle->id;
    *result = FsResult::success();
    return handle;
}

FsResult Folder::replaceChecked(const Child &child, const InputFile &input, Permissions permissions) const
{
    const QString target = joinedPath(d->path, child.entry.name);
    QString temporary;
    FileHandle out;
    for (int attempt = 0; attempt < 16 && !out.isValid(); ++attempt) {
        temporary = joinedPath(d->path, temporaryName(child.name));
        out = FileHandle(calls().createFile(native(temporary).c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.isValid() && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!out.isValid())
        return FsResult::failure(FsError::Other, failureText(child.text, ::GetLastError(), reasons::cannotWrite));
    auto fail = [&](const QString &reason) {
        out.reset();
        return FsResult::failure(FsError::Other, withoutTemporary(reason, temporary));
    };

    if (input.m_content) {
        // Content read and checked before: written as a file's would be.
        const QByteArray &content = *input.m_content;
        DWORD written = 0;
        for (qsizetype done = 0; done < content.size(); done += written) {
            const DWORD want = DWORD(std::min<qsizetype>(content.size() - done, qsizetype(1) << 30));
            if (!calls().writeFile(out.get(), content.constData() + done, want, &written, nullptr))
                return fail(reasons::cannotWrite(child.text, systemError(::GetLastError())));
        }
    } else {
        HANDLE in = input.d->file.get();
        LARGE_INTEGER start{};
        if (!calls().setFilePointerEx(in, start, nullptr, FILE_BEGIN))
            return fail(reasons::cannotRead(input.text(), systemError(::GetLastError())));
        // As much as the source held when it was opened, never more: a source
        // that grows meanwhile is not chased to its end.
        LONGLONG left = input.d->size;
        std::vector<char> buffer(size_t(4) << 20);
        while (left > 0) {
            DWORD got = 0;
            const DWORD want = DWORD(std::min<LONGLONG>(left, LONGLONG(buffer.size())));
            if (!calls().readFile(in, buffer.data(), want, &got, nullptr))
                return fail(reasons::cannotRead(input.text(), systemError(::GetLastError())));
            if (got == 0)
                break;
            left -= got;
            DWORD written = 0;
            for (DWORD done = 0; done < got; done += written) {
                if (!calls().writeFile(out.get(), buffer.data() + done, got - done, &written, nullptr))
                    return fail(reasons::cannotWrite(child.text, systemError(::GetLastError())));
            }
        }
        // A source written to meanwhile would be installed half old, half new.
        LONGLONG sizeNow = -1;
        ULONGLONG writtenNow = 0;
        idOf(in, &sizeNow, &writtenNow);
        if (sizeNow != input.d->size || writtenNow != input.d->written)
            return fail(reasons::changedWhileRead(input.text()));
    }
    // A disk that runs full only at write-back must not leave a short file
    // behind the rename.
    if (!calls().flushFileBuffers(out.get()))
        return fail(reasons::cannotWrite(child.text, systemError(::GetLastError())));

    // An installed file keeps the replaced file's attributes and access
    // rules. A missing name or a link has none to keep (the link itself is
    // replaced); a saved copy takes the folder's rules rather than an
    // earlier copy's.
    const DWORD keptAttributes = child.entry.kind == EntryKind::File && permissions == Permissions::OfReplaced
        ? takeAccessRules(target, out.get())
        : INVALID_FILE_ATTRIBUTES;
    out.reset();
    const std::wstring from = native(temporary), to = native(target);
    if (keptAttributes != INVALID_FILE_ATTRIBUTES)
        whileHeld([&] {
            return calls().setFileAttributes(from.c_str(), keptAttributes) ? DWORD(ERROR_SUCCESS) : ::GetLastError();
        });

    // One rename, so that the name always holds a whole file, the old or
    // the new. ReplaceFile is not used: Wine's moves the old file away and
    // deletes it before it moves the new one in, and a program ended in
    // between would leave neither.
    if (child.entry.kind == EntryKind::Missing) {
        // Nothing was there: the new file takes the name only while it is
        // still free, so that a file that appeared meanwhile is never
        // replaced.
        const DWORD error = whileHeld([&] { return moved(from, to, MOVEFILE_WRITE_THROUGH); });
        if (error == ERROR_SUCCESS)
            return FsResult::success();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return fail(reasons::appeared(child.text));
        return fail(writeFailure(child.text, target, error));
    }
    QString leftAside; // the old file, when it could not be given its name back
    bool stranded = false; // then no further try: the old file gets its name back first
    const DWORD error = whileHeld(
        [&]() -> DWORD {
            const DWORD replaceError = moved(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            if (replaceError == ERROR_SUCCESS || child.entry.kind != EntryKind::File || !isInUseError(replaceError))
                return replaceError;
            // An open file, such as a source still to be read, cannot be
            // renamed over, but where it is shared for deleting it can be
            // renamed aside. It keeps that name until the new file is in
            // place, and is never deleted before.
            const QString asidePath = joinedPath(d->path, asideName(child.entry.name));
            const std::wstring aside = native(asidePath);
            const DWORD asideError = moved(to, aside, MOVEFILE_WRITE_THROUGH);
            if (asideError != ERROR_SUCCESS) {
                // Held without delete sharing: the rename aside says so
                // (a sharing violation) where the replace said only
                // "Access is denied."
                return isInUseError(asideError) ? asideError : replaceError;
            }
            const DWORD moveError = moved(from, to, MOVEFILE_WRITE_THROUGH);
            if (moveError == ERROR_SUCCESS) {
                // An old file that cannot go now is removed by the next
                // run in this folder, which finds the new one in its place.
                removeFile(asidePath);
                return ERROR_SUCCESS;
            }
            if (whileHeld([&] { return moved(aside, to, MOVEFILE_WRITE_THROUGH); }) != ERROR_SUCCESS) {
                leftAside = asidePath;
                stranded = true;
            }
            return moveError;
        },
        &stranded);
    if (error == ERROR_SUCCESS)
        return FsResult::success();
    if (!leftAside.isEmpty())
        return fail(reasons::cannotWrite(
            child.text, QStringLiteral("the old file was left as %1, which the next run puts back")
                            .arg(QDir::toNativeSeparators(leftAside))));
    return fail(writeFailure(child.text, target, error));
}

FsResult Folder::lockChecked(std::chrono::milliseconds wait) const
{
    if (d->lock)
        return FsResult::success();
    // A named mutex for this very folder (its volume and index, whatever
    // path reached it): no file of its own, and let go by the system when
    // the process ends.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!calls().getFileInformationByHandle(d->folder.get(), &info))
        return FsResult::failure(FsError::Other, reasons::cannotLock(text(), systemError(::GetLastError())));
    const QString name = QStringLiteral("Global\\Taltrove-%1-%2%3")
                             .arg(info.dwVolumeSerialNumber, 8, 16, QChar(u'0'))
                             .arg(info.nFileIndexHigh, 8, 16, QChar(u'0'))
                             .arg(info.nFileIndexLow, 8, 16, QChar(u'0'));
    // Whichever copy makes it, elevated or not, every copy must be able to
    // wait on it: by default an elevated copy's object would be open only
    // to administrators, and a copy without their rights would hear
    // "Access is denied" rather than that another one is at work. Signed-in
    // users may wait on it and let it go, and only ask for that.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;AU)(A;;GA;;;BA)(A;;GA;;;SY)",
                                                                SDDL_REVISION_1, &descriptor, nullptr))
        return FsResult::failure(FsError::Other, reasons::cannotLock(text(), systemError(::GetLastError())));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE mutex = ::CreateMutexExW(&attributes, name.toStdWString().c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    const DWORD created = ::GetLastError();
    ::LocalFree(descriptor);
    if (!mutex)
        return FsResult::failure(FsError::Other, reasons::cannotLock(text(), systemError(created)));
    // An abandoned mutex is one whose owner ended: it is free to take.
    const DWORD waited = ::WaitForSingleObject(mutex, DWORD(wait.count()));
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        d->lock = mutex;
        return FsResult::success();
    }
    ::CloseHandle(mutex);
    return FsResult::failure(FsError::Other, reasons::busy(text()));
}

void Folder::removeLeftovers() const
{
    if (!isOpen())
        return;
    // Only plain files with the program's exact names: never a folder, a
    // link or anything else that merely looks like one.
    QStringList temporaries, asides;
    WIN32_FIND_DATAW data{};
    const HANDLE find = calls().findFirstFile(native(joinedPath(d->path, QStringLiteral("*"))).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
            continue;
        const QString name = QString::fromWCharArray(data.cFileName);
        if (temporaryPattern().match(name).hasMatch())
            temporaries << name;
        else if (asidePattern().match(name).hasMatch())
            asides << name;
    } while (calls().findNextFile(find, &data));
    ::FindClose(find);

    // An old file renamed aside by a copy that ended before the new one
    // took its place: the only copy of it, put back under its own name when
    // that is free (never over anything). Where the new one is there, the
    // copy had done its work, and the old file goes as it would have.
    for (const QString &aside : asides) {
        const QString name = asidePattern().match(aside).captured(1);
        const QString path = joinedPath(d->path, aside);
        const std::wstring from = native(path), to = native(joinedPath(d->path, name));
        const DWORD error = whileHeld([&] { return moved(from, to, MOVEFILE_WRITE_THROUGH); });
        DWORD lookUp = 0;
        const DWORD there = attributesOf(joinedPath(d->path, name), &lookUp);
        if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) && there != INVALID_FILE_ATTRIBUTES
            && !(there & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            removeFile(path);
    }
    // Half-made new files: the file they were for is whole, old or new.
    for (const QString &name : temporaries)
        removeFile(joinedPath(d->path, name));
}

FsResult Folder::keepChecked(const Child &child, const Folder &into, const QString &text) const
{
    const QString source = joinedPath(d->path, child.entry.name);
    const QString target = joinedPath(into.d->path, child.entry.name);
    auto cannotKeep = [&](DWORD why) {
        return FsResult::failure(FsError::Other, failureText(text, why, reasons::cannotKeep));
    };
    auto keptAlready = [&] { return FsResult::failure(FsError::AlreadyExists, reasons::alreadyKept(text)); };

    // A second name for the same file, on NTFS; it never takes a name that
    // is there.
    if (calls().createHardLink(native(target).c_str(), native(source).c_str(), nullptr))
        return FsResult::success();
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return keptAlready();
    // Elsewhere (FAT, another volume, a file system without links) a copy.
    if (error != ERROR_NOT_SAME_DEVICE && error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED
        && error != ERROR_ACCESS_DENIED && error != ERROR_TOO_MANY_LINKS && error != ERROR_CALL_NOT_IMPLEMENTED)
        return cannotKeep(error);

    FsResult opened;
    const InputFile input(openFileChecked(child, &opened), child.text);
    if (!opened.ok)
        return opened;
    QString temporary;
    FileHandle out;
    for (int attempt = 0; attempt < 16 && !out.isValid(); ++attempt) {
        temporary = joinedPath(into.d->path, temporaryName(child.entry.name));
        out = FileHandle(calls().createFile(native(temporary).c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.isValid() && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!out.isValid())
        return cannotKeep(::GetLastError());
    auto fail = [&](const FsResult &result) {
        out.reset();
        return FsResult::failure(result.error, withoutTemporary(result.reason, temporary));
    };
    HANDLE in = input.d->file.get();
    std::vector<char> buffer(size_t(4) << 20);
    for (;;) {
        DWORD got = 0;
        if (!calls().readFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr))
            return fail(FsResult::failure(FsError::Other,
                                          reasons::cannotRead(child.text, systemError(::GetLastError()))));
        if (got == 0)
            break;
        DWORD written = 0;
        for (DWORD done = 0; done < got; done += written) {
            if (!calls().writeFile(out.get(), buffer.data() + done, got - done, &written, nullptr))
                return fail(cannotKeep(::GetLastError()));
        }
    }
    if (!calls().flushFileBuffers(out.get()))
        return fail(cannotKeep(::GetLastError()));
    // The access rules and attributes a link would have shared.
    const DWORD keptAttributes = takeAccessRules(source, out.get());
    out.reset();
    const std::wstring from = native(temporary);
    if (keptAttributes != INVALID_FILE_ATTRIBUTES)
        whileHeld([&] {
            return calls().setFileAttributes(from.c_str(), keptAttributes) ? DWORD(ERROR_SUCCESS) : ::GetLastError();
        });
    // Without MOVEFILE_REPLACE_EXISTING the rename never takes a name that
    // is there.
    error = whileHeld([&] { return moved(from, native(target), MOVEFILE_WRITE_THROUGH); });
    if (error == ERROR_SUCCESS)
        return FsResult::success();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return fail(keptAlready());
    return fail(cannotKeep(error));
}

bool Folder::isSameFile(const QString &name, const InputFile &input) const
{
    // Content in memory is no file at all.
    if (!isOpen() || !input.d)
        return false;
    const QString path = joinedPath(d->path, name);
    const FileId entryId = idOfPath(path, false);
    return entryId == input.d->id || entryId == input.d->entryId || idOfPath(path, true) == input.d->id;
}

} // namespace taltrove::installer

#include "environment.h"
#include "files.h"
#include "file_system.h"
#include "fs_reasons.h"
#include "outcomes.h"
#include "skin_installer.h"
#include "unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#include <aclapi.h>
#endif

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace taltrove::installer;
using taltrove::testing::contentOf;
using taltrove::testing::EnvironmentGuard;
using taltrove::testing::writeFile;

namespace {

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) % 251);
    return bytes;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}


} // namespace

class TestFileSystem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

#ifdef Q_OS_UNIX
    // Drive letters are Wine's dosdevices links here; Windows reads its
    // paths itself (windowsPaths below).
    void resolve_data();
    void resolve();
    void prefixFromEnvironment();
#else
    void windowsPaths_data();
    void windowsPaths();
    void readOnlyAttribute();
    void attributesStay();
    void lockOpenToEveryCopy();
    void deviceNamesWithExtension_data();
    void deviceNamesWithExtension();
#endif

    void trimmedAsWindows_data();
    void trimmedAsWindows();
    void fileIdentity_data();
    void fileIdentity();

    void copyReplaces_data();
    void copyReplaces();
    void copyOntoItself();
    void unsafeSource_data();
    void unsafeSource();
    void badDestination_data();
    void badDestination();
    void makeDirectory_data();
    void makeDirectory();

    void killedWhileReplacing();
    void nameNeverMissingWhileReplaced();

    void writeAccessDecision_data();
    void writeAccessDecision();
    void writeAccessProbe_data();
    void writeAccessProbe();
#ifdef Q_OS_UNIX
    // A file-size limit and SIGXFSZ stand in for a full disk: POSIX only.
    void outOfRoom_data();
    void outOfRoom();
#endif

private:
    QTemporaryDir m_root; // holds a fake Wine prefix and host folders
    QString m_prefix;
    QString m_driveC;
};

void TestFileSystem::initTestCase()
{
    QVERIFY(m_root.isValid());
#ifdef Q_OS_UNIX
    // prefix/dosdevices/c: -> ../drive_c (relative, as wineboot makes it),
    // d: -> an absolute folder elsewhere, e: -> a folder that is gone.
    m_prefix = m_root.filePath("prefix");
    m_driveC = m_prefix + "/drive_c";
    QVERIFY(QDir().mkpath(m_driveC + "/Program Files/Messenger"));
    QVERIFY(QDir().mkpath(m_prefix + "/dosdevices"));
    QVERIFY(QDir().mkpath(m_root.filePath("data")));
    QVERIFY(QFile::link("../drive_c", m_prefix + "/dosdevices/c:"));
    QVERIFY(QFile::link(m_root.filePath("data"), m_prefix + "/dosdevices/d:"));
    QVERIFY(QFile::link(m_root.filePath("gone"), m_prefix + "/dosdevices/e:"));
    QVERIFY(writeFile(m_driveC + "/Program Files/Messenger/lvback.gif", "gif"));
    QVERIFY(QDir().mkpath(m_root.filePath("host/Messenger")));
    // A folder on C: that is a link elsewhere, as Wine makes "Desktop".
    QVERIFY(QFile::link(m_root.filePath("data"), m_driveC + "/Outside"));
#endif
}

#ifdef Q_OS_UNIX
// "@" in `expected` stands for the temporary root; an `expected` starting
// with "!" is a part of the reason the text cannot be mapped.
void TestFileSystem::resolve_data()
{
    QTest::addColumn<QString>("prefix"); // "fake", "missing" or "empty"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString messenger = "@/prefix/drive_c/Program Files/Messenger";
    QTest::newRow("drive letter") << "fake" << "C:\\Program Files\\Messenger\\lvback.gif"
                                  << messenger + "/lvback.gif";
    QTest::newRow("lower-case drive letter") << "fake" << "c:\\Program Files\\Messenger"
                                             << messenger;
    QTest::newRow("drive alone is its root") << "fake" << "C:" << "@/prefix/drive_c";
    QTest::newRow("drive root") << "fake" << "C:\\" << "@/prefix/drive_c";
    QTest::newRow("names in other case") << "fake" << "C:\\PROGRAM FILES\\messenger\\LvBack.GIF"
                                         << messenger + "/lvback.gif";
    QTest::newRow("new name keeps its case") << "fake" << "C:\\program files\\MESSENGER\\New.Gif"
                                             << messenger + "/New.Gif";
    QTest::newRow("below a missing folder") << "fake" << "C:\\Nowhere\\Sub\\x.gif"
                                            << "@/prefix/drive_c/Nowhere/Sub/x.gif";
    QTest::newRow("doubled separators") << "fake" << "C:\\\\Program Files\\\\Messenger\\\\lvback.gif"
                                        << messenger + "/lvback.gif";
    QTest::newRow("trailing separator") << "fake" << "C:\\Program Files\\Messenger\\" << messenger;
    QTest::newRow("forward slashes") << "fake" << "C:/Program Files/Messenger" << messenger;
    QTest::newRow("dot and dot-dot") << "fake" << "C:\\Program Files\\.\\Other\\..\\Messenger\\lvback.gif"
                                     << messenger + "/lvback.gif";
    QTest::newRow("dot-dot stops at the drive's root") << "fake" << "C:\\..\\..\\x.gif"
                                                       << "@/prefix/drive_c/x.gif";
    QTest::newRow("dot-dot after a linked folder") << "fake" << "C:\\Outside\\..\\x.gif"
                                                   << "@/prefix/drive_c/x.gif";
    // Windows trims the last name of every blank and dot at its end, and a
    // folder name before a separator of one dot; host paths stay exact.
    QTest::newRow("blank after the last name") << "fake" << "C:\\Program Files\\Messenger " << messenger;
    QTest::newRow("blanks and dots after a file name") << "fake" << "C:\\Program Files\\Messenger\\lvback.gif. . "
                                                       << messenger + "/lvback.gif";
    QTest::newRow("a last name of blanks and dots only") << "fake" << "C:\\Program Files\\Messenger\\ . "
                                                         << messenger;
    QTest::newRow("one dot after a folder name") << "fake" << "C:\\Program Files.\\Messenger..\\lvback.gif"
                                                 << "@/prefix/drive_c/Program Files/Messenger./lvback.gif";
    QTest::newRow("blank before a separator stays") << "fake" << "C:\\Program Files\\Messenger \\lvback.gif"
                                                    << "@/prefix/drive_c/Program Files/Messenger /lvback.gif";
    QTest::newRow("three dots before a separator") << "fake" << "C:\\Program Files\\...\\lvback.gif"
                                                   << "!not a valid path";
    QTest::newRow("host path keeps blanks and dots") << "fake" << "@/host/Messenger. " << "@/host/Messenger. ";
    QTest::newRow("absolute drive link") << "fake" << "D:\\Skins\\a.gif" << "@/data/Skins/a.gif";
    QTest::newRow("unmapped drive") << "fake" << "Q:\\Messenger" << "!Drive Q: is not mapped";
    QTest::newRow("drive pointing nowhere") << "fake" << "E:\\Messenger" << "!which does not exist";
    QTest::newRow("no prefix") << "missing" << "C:\\Program Files" << "!no Wine prefix";
    QTest::newRow("empty prefix") << "empty" << "C:\\Program Files" << "!no Wine prefix";
    QTest::newRow("network path") << "fake" << "\\\\server\\share\\lvback.gif" << "!network path";
    QTest::newRow("host path") << "missing" << "@/host/Messenger\\lvback.gif"
                               << "@/host/Messenger/lvback.gif";
    QTest::newRow("host path keeps case") << "fake" << "@/HOST/messenger" << "@/HOST/messenger";
    QTest::newRow("host path, doubled separators") << "fake" << "@/host\\\\Messenger\\" << "@/host/Messenger";
    QTest::newRow("relative host path") << "fake" << "skins\\a.gif" << "skins/a.gif";
    QTest::newRow("blanks are a relative name") << "fake" << "  " << "  ";
    QTest::newRow("empty text") << "fake" << "" << "!No path";
}

void TestFileSystem::resolve()
{
    QFETCH(QString, prefix);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const QString root = m_root.path();
    const QString prefixPath = prefix == "fake" ? m_prefix
        : prefix == "missing"                   ? m_root.filePath("no-such-prefix")
                                                : QString();
    text.replace("@", root);
    const ResolvedPath result = resolvePathIn(text, prefixPath);
    if (expected.startsWith('!')) {
        QVERIFY2(!result.ok, qPrintable(result.path));
        QVERIFY2(result.reason.contains(expected.mid(1)), qPrintable(result.reason));
    } else {
        QVERIFY2(result.ok, qPrintable(result.reason));
        QCOMPARE(result.path, expected.replace("@", root));
    }
}

void TestFileSystem::prefixFromEnvironment()
{
    EnvironmentGuard guard("WINEPREFIX");
    qputenv("WINEPREFIX", m_prefix.toLocal8Bit());
    QCOMPARE(winePrefix(), m_prefix);
    QCOMPARE(resolvePath("C:\\program files").path, m_driveC + "/Program Files");

    // Set but empty counts as unset, as it does for Wine. Only the name is
    // compared: the home folder is never looked into.
    qputenv("WINEPREFIX", "");
    QCOMPARE(winePrefix(), QDir::homePath() + "/.wine");
}
#else
// Texts as a user types them on Windows reach the file they name: the system
// reads them, so separators, dots and letter case are its business, and a
// path may be longer than the old limit of 260 characters. "@" is the
// temporary folder in Windows form, with backslashes; the messenger's folder
// holds "lvback.gif".
void TestFileSystem::windowsPaths_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("backslashes") << "@\\Messenger\\lvback.gif";
    QTest::newRow("forward slashes") << "@/Messenger/lvback.gif";
    QTest::newRow("doubled separators") << "@\\\\Messenger\\\\lvback.gif";
    QTest::newRow("dots") << "@\\Messenger\\.\\..\\Messenger\\lvback.gif";
    QTest::newRow("other letter case") << "@\\MESSENGER\\LvBack.GIF";
    QTest::newRow("lower-case drive letter") << "<drive>\\Messenger\\lvback.gif";
    QString deep = "@\\Messenger";
    while (deep.size() < 300)
        deep += "\\A folder with a long name";
    QTest::newRow("longer than 260 characters") << deep + "\\lvback.gif";
}

void TestFileSystem::windowsPaths()
{
    QFETCH(QString, text);

    QTemporaryDir dir;
    const QString root = QDir::toNativeSeparators(dir.path());
    text.replace("@", root).replace("<drive>", root.left(2).toLower() + root.mid(2));
    // The text's folder, and that folder with the system's own spelling.
    const QString folderText = text.left(text.lastIndexOf(QRegularExpression("[\\\\/]")));
    const QString folder = QFileInfo(QDir::fromNativeSeparators(folderText)).absoluteFilePath();
    QVERIFY(QDir().mkpath(QDir::fromNativeSeparators(dir.filePath("Messenger"))));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + "/lvback.gif", "old"));
    QVERIFY(writeFile(dir.filePath("source.gif"), "new"));

    QCOMPARE(resolvePath(text).path, text); // taken as it stands
    const FsResult result = copyFile(QDir::toNativeSeparators(dir.filePath("source.gif")), text);
    QVERIFY2(result.ok, qPrintable(result.reason));
    // The file of that name, whatever its letter case, is replaced: no second one.
    const QStringList names = entries(folder);
    QCOMPARE(names.size(), 1);
    QCOMPARE(names.first().compare("lvback.gif", Qt::CaseInsensitive), 0);
    QCOMPARE(contentOf(folder + "/" + names.first()), QByteArray("new"));

    // A folder is found in any letter case too.
    const FsResult made = taltrove::installer::makeDirectory(folderText + "\\BACKUP");
    QVERIFY2(made.ok, qPrintable(made.reason));
    const FsResult again = taltrove::installer::makeDirectory(folderText + "\\backup");
    QCOMPARE(again.error, FsError::AlreadyExists);
    QCOMPARE(entries(folder).size(), 2);
}

// A file with the read-only attribute is never replaced, by any user; a
// read-only source is only read.
void TestFileSystem::readOnlyAttribute()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.gif");
    const QString target = dir.filePath("lvback.gif");
    QVERIFY(writeFile(source, "new"));
    QVERIFY(writeFile(target, "old"));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadUser));
    QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::ReadUser));
    const QString targetText = QDir::toNativeSeparators(target);

    const FsResult refused = copyFile(QDir::toNativeSeparators(source), targetText);
    QVERIFY(!refused.ok);
    QVERIFY2(refused.reason.contains('"' + targetText + "\" is read-only"), qPrintable(refused.reason));
    QCOMPARE(contentOf(target), QByteArray("old"));
    QVERIFY(!QFileInfo(target).isWritable());
    QCOMPARE(entries(dir.path()), QStringList({"lvback.gif", "source.gif"}));

    const QString copy = QDir::toNativeSeparators(dir.filePath("copy.gif"));
    const FsResult copied = copyFile(QDir::toNativeSeparators(source), copy);
    QVERIFY2(copied.ok, qPrintable(copied.reason));
    QCOMPARE(contentOf(copy), QByteArray("new"));

    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner));
}

// A replaced file keeps its attributes, as a hidden skin file stays hidden;
// a new one takes none from its source.
void TestFileSystem::attributesStay()
{
    QTemporaryDir dir;
    const std::wstring source = QDir::toNativeSeparators(dir.filePath("source.gif")).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(dir.filePath("lvback.gif")).toStdWString();
    const std::wstring copy = QDir::toNativeSeparators(dir.filePath("copy.gif")).toStdWString();
    QVERIFY(writeFile(dir.filePath("source.gif"), "new"));
    QVERIFY(writeFile(dir.filePath("lvback.gif"), "old"));
    QVERIFY(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
    QVERIFY(::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_SYSTEM));

    const FsResult replaced = copyFile(dir.filePath("source.gif"), dir.filePath("lvback.gif"));
    QVERIFY2(replaced.ok, qPrintable(replaced.reason));
    QCOMPARE(contentOf(dir.filePath("lvback.gif")), QByteArray("new"));
    QCOMPARE(::GetFileAttributesW(target.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
             DWORD(FILE_ATTRIBUTE_HIDDEN));

    const FsResult made = copyFile(dir.filePath("source.gif"), dir.filePath("copy.gif"));
    QVERIFY2(made.ok, qPrintable(made.reason));
    QCOMPARE(::GetFileAttributesW(copy.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), DWORD(0));
}

// The lock that keeps two copies apart is a named mutex for the folder,
// which a copy with an administrator's rights may be the one to make. Made
// with the default rules it would then be open to administrators alone, and
// a copy without their rights would be told "Access is denied" instead of
// waiting. Here every signed-in user may wait on it and let it go, and no
// more; and a copy that asks only for that opens it.
void TestFileSystem::lockOpenToEveryCopy()
{
    QTemporaryDir dir;
    FsResult opened;
    const Folder folder = Folder::open(dir.path(), &opened);
    QVERIFY2(opened.ok, qPrintable(opened.reason));
    const FsResult locked = folder.lock(std::chrono::milliseconds(0));
    QVERIFY2(locked.ok, qPrintable(locked.reason));

    // The mutex's name: the folder's volume and index.
    const HANDLE handle = ::CreateFileW(QDir::toNativeSeparators(dir.path()).toStdWString().c_str(),
                                       FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    QVERIFY(known);
    const std::wstring name = QStringLiteral("Global\\Taltrove-%1-%2%3")
                                  .arg(info.dwVolumeSerialNumber, 8, 16, QChar(u'0'))
                                  .arg(info.nFileIndexHigh, 8, 16, QChar(u'0'))
                                  .arg(info.nFileIndexLow, 8, 16, QChar(u'0'))
                                  .toStdWString();

    const HANDLE mutex = ::OpenMutexW(READ_CONTROL | SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    QVERIFY2(mutex, qPrintable(QStringLiteral("OpenMutexW failed: %1").arg(::GetLastError())));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = ::GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                        nullptr, &descriptor);
    ::CloseHandle(mutex);
    QCOMPARE(got, DWORD(ERROR_SUCCESS));
    QVERIFY(dacl);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    QVERIFY(::AllocateAndInitializeSid(&nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0, &users));
    ACCESS_MASK granted = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (::GetAce(dacl, i, &ace) && static_cast<ACE_HEADER *>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
            if (::EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), users))
                granted |= allowed->Mask;
        }
    }
    ::FreeSid(users);
    ::LocalFree(descriptor);
    QCOMPARE(granted, ACCESS_MASK(SYNCHRONIZE | MUTEX_MODIFY_STATE));

    // Another copy is told that one is at work, not that access is denied.
    const Folder again = Folder::open(dir.path(), &opened);
    QVERIFY2(opened.ok, qPrintable(opened.reason));
    FsResult second;
    // The lock is held per thread: another thread is as good as another copy.
    std::thread other([&] { second = again.lock(std::chrono::milliseconds(0)); });
    other.join();
    QVERIFY(!second.ok);
    QVERIFY2(!second.reason.contains("denied", Qt::CaseInsensitive), qPrintable(second.reason));
}
#endif

// Names trimmed as Windows trims a path it is given without "\\?\": the
// system is always given "\\?\" paths, which it takes as written, so
// without this a folder typed with a blank at its end would not be found.
// An empty `expected` means the text is refused.
void TestFileSystem::trimmedAsWindows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blank after the last name") << "C:\\Apps\\Messenger " << "C:\\Apps\\Messenger";
    QTest::newRow("dot after the last name") << "C:\\Apps\\Messenger." << "C:\\Apps\\Messenger";
    QTest::newRow("blanks and dots after the last name") << "C:\\Apps\\Messenger. . " << "C:\\Apps\\Messenger";
    // Before a separator Windows drops one dot only: the blank stays.
    QTest::newRow("dot and blank before a separator") << "C:\\Apps\\Messenger. .\\Sub"
                                                      << "C:\\Apps\\Messenger. \\Sub";
    QTest::newRow("blank before a separator stays") << "C:\\Apps\\Messenger \\Sub" << "C:\\Apps\\Messenger \\Sub";
    QTest::newRow("trailing separator keeps the name") << "C:\\Apps\\Messenger \\" << "C:\\Apps\\Messenger \\";
    QTest::newRow("inner blanks and dots stay") << "C:\\My Apps\\Mess. enger\\a b.c.wav"
                                                << "C:\\My Apps\\Mess. enger\\a b.c.wav";
    QTest::newRow("leading blank stays") << "C:\\Apps\\ Messenger" << "C:\\Apps\\ Messenger";
    QTest::newRow("dot and dot-dot are the system's") << "C:\\Apps\\.\\Other\\..\\Messenger ."
                                                      << "C:\\Apps\\.\\Other\\..\\Messenger";
    QTest::newRow("forward slashes") << "C:/Apps./Messenger " << "C:/Apps/Messenger";
    QTest::newRow("relative") << "skins.\\red " << "skins\\red";
    QTest::newRow("network share keeps its name") << "\\\\server\\share.\\Apps. " << "\\\\server\\share.\\Apps";
    QTest::newRow("taken as written with \\\\?\\") << "\\\\?\\C:\\Apps\\Messenger " << "\\\\?\\C:\\Apps\\Messenger ";
    QTest::newRow("the last name trimmed away") << "C:\\Apps\\ . " << "C:\\Apps\\";
    QTest::newRow("blanks only") << "   " << "   ";
    QTest::newRow("three dots would climb") << "C:\\Apps\\...\\x" << "";
}

void TestFileSystem::trimmedAsWindows()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const std::optional<QString> trimmed = taltrove::installer::trimmedAsWindows(text);
    if (expected.isEmpty()) {
        QVERIFY2(!trimmed, qPrintable(trimmed.value_or(QString())));
        return;
    }
    QVERIFY(trimmed);
    QCOMPARE(*trimmed, expected);
#ifdef Q_OS_WIN
    // Windows itself reads the text so too.
    QCOMPARE(resolvePath(text).path, expected);
#endif
}

// Whether two Windows handles read one file. An index of 0, which some
// network and ReFS volumes give every file, must never make two files one:
// the install would take the chosen file for the messenger's own, already
// in place, and write nothing.
void TestFileSystem::fileIdentity_data()
{
    QTest::addColumn<FileId>("a");
    QTest::addColumn<FileId>("b");
    QTest::addColumn<bool>("same");

    const FileId file{0x1234, 0, 42, true};
    QTest::newRow("one file") << file << file << true;
    QTest::newRow("index in its high half only") << FileId{7, 3, 0, true} << FileId{7, 3, 0, true} << true;
    QTest::newRow("another index") << file << FileId{0x1234, 0, 43, true} << false;
    QTest::newRow("another volume") << file << FileId{0x1235, 0, 42, true} << false;
    QTest::newRow("index 0 on both") << FileId{0x1234, 0, 0, true} << FileId{0x1234, 0, 0, true} << false;
    QTest::newRow("index 0, volume 0") << FileId{0, 0, 0, true} << FileId{0, 0, 0, true} << false;
    QTest::newRow("not read") << FileId{} << FileId{} << false;
}

void TestFileSystem::fileIdentity()
{
    QFETCH(FileId, a);
    QFETCH(FileId, b);
    QFETCH(bool, same);

    QCOMPARE(a == b, same);
    QCOMPARE(b == a, same);
}

void TestFileSystem::copyReplaces_data()
{
    QTest::addColumn<qsizetype>("oldSize");
    QTest::addColumn<qsizetype>("newSize");

    QTest::newRow("new file") << qsizetype(-1) << qsizetype(1000);
    QTest::newRow("larger over smaller") << qsizetype(10) << qsizetype(3 << 20);
    QTest::newRow("smaller over larger") << qsizetype(3 << 20) << qsizetype(10);
    QTest::newRow("empty file") << qsizetype(100) << qsizetype(0);
}

void TestFileSystem::copyReplaces()
{
    QFETCH(qsizetype, oldSize);
    QFETCH(qsizetype, newSize);

    QTemporaryDir dir;
    const QString source = dir.filePath("source.gif");
    const QString target = dir.filePath("target.gif");
    const QByteArray content = pattern(newSize, 1);
    QVERIFY(writeFile(source, content));
    if (oldSize >= 0) {
        QVERIFY(writeFile(target, pattern(oldSize, 2)));
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }

    // Written as the pages write it: backslashes in a host folder.
    const FsResult result = copyFile(source, dir.path() + "\\target.gif");
    QVERIFY2(result.ok, qPrintable(result.reason));
    QVERIFY(result.reason.isEmpty());
    QCOMPARE(contentOf(target), content);
    QCOMPARE(entries(dir.path()), QStringList({"source.gif", "target.gif"}));
#ifdef Q_OS_UNIX
    if (oldSize >= 0) {
        // The messenger's file keeps its permissions, not the temporary file's.
        QCOMPARE(QFileInfo(target).permissions() & 0x7077, // owner, group, other
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
#endif
}

// A file copied onto itself, by any of its names, keeps its content.
void TestFileSystem::copyOntoItself()
{
#ifdef Q_OS_UNIX
    EnvironmentGuard guard("WINEPREFIX");
    qputenv("WINEPREFIX", m_prefix.toLocal8Bit());
    const QString file = m_driveC + "/Program Files/Messenger/self.wav";
    const QStringList aliases{file, "C:\\Program Files\\Messenger\\self.wav",
                              "c:\\PROGRAM FILES\\messenger\\SELF.WAV"};
#else
    const QString file = m_root.filePath("Messenger/self.wav");
    QVERIFY(QDir().mkpath(m_root.filePath("Messenger")));
    const QString native = QDir::toNativeSeparators(file);
    const QStringList aliases{file, native, native.toUpper(), native.toLower()};
#endif
    const QByteArray content = pattern(2 << 20, 3);
    QVERIFY(writeFile(file, content));
    const QStringList names = entries(QFileInfo(file).path());

    for (const QString &alias : aliases) {
        const FsResult result = copyFile(file, alias);
        QVERIFY2(result.ok, qPrintable(alias + ": " + result.reason));
        QCOMPARE(contentOf(file), content);
        QCOMPARE(entries(QFileInfo(file).path()), names);
    }
    QVERIFY(QFile::remove(file));
}

void TestFileSystem::unsafeSource_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder") << "folder" << false << "is a folder, not a file";
#ifdef Q_OS_UNIX
    QTest::newRow("missing") << "missing" << true << "No such file or directory";
    QTest::newRow("FIFO") << "fifo" << false << "is not a regular file";
    QTest::newRow("/dev/zero") << "device" << false << "is not a regular file";
    QTest::newRow("link to /dev/zero") << "device link" << false << "is not a regular file";
    QTest::newRow("dangling link") << "dangling" << true << "No such file or directory";
    QTest::newRow("below a file") << "below file" << true << "Not a directory";
#else
    // The system's own words for a file that is not there.
    QTest::newRow("missing") << "missing" << true << qt_error_string(ERROR_FILE_NOT_FOUND).trimmed();
    QTest::newRow("below a file") << "below file" << true << "Cannot read";
    // Devices have these names in every folder, whatever follows a dot.
    const QString device = "is not a regular file (a pipe, device or socket)";
    QTest::newRow("NUL") << "=NUL" << false << device;
    QTest::newRow("CON in a folder") << "@\\CON" << false << device;
    QTest::newRow("com1 and a blank") << "@\\com1 " << false << device;
    QTest::newRow("aux and a dot") << "@\\aux." << false << device;
    QTest::newRow("the device namespace") << "=\\\\.\\NUL" << false << device;
#endif
}

// Each of these must fail at once: reading a FIFO or the console would
// hang, /dev/zero would fill the disk, NUL would read as an empty file.
// The messenger's file stays as it was.
void TestFileSystem::unsafeSource()
{
    QFETCH(QString, kind);
    QFETCH(bool, missing);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QString source = dir.filePath("source");
    if (kind == "folder") {
        QVERIFY(QDir().mkdir(source));
    } else if (kind.startsWith('=')) { // as it stands
        source = kind.mid(1);
    } else if (kind.startsWith('@')) { // in the temporary folder
        source = QDir::toNativeSeparators(dir.path()) + kind.mid(1);
    } else if (kind == "below file") {
        QVERIFY(writeFile(source, "x"));
        source += "\\lvback.gif";
#ifdef Q_OS_UNIX
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    } else if (kind == "device") {
        source = "/dev/zero";
    } else if (kind == "device link") {
        QVERIFY(QFile::link("/dev/zero", source));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(dir.filePath("gone"), source));
#endif
    }
    const QString target = dir.filePath("target.gif");
    QVERIFY(writeFile(target, "old"));

    const FsResult result = copyFile(source, target);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, missing ? FsError::SourceMissing : FsError::Other);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QVERIFY2(result.reason.contains(displayPath(source)), qPrintable(result.reason));
    QCOMPARE(contentOf(target), QByteArray("old"));
}

#ifdef Q_OS_WIN
// A device's name with an extension is an ordinary file's (as Windows 11
// reads it, and as the "\\?\" paths given to the system take it on every
// version): a skin's "con.wav" is copied like any other. A bare device
// name stays refused (unsafeSource).
void TestFileSystem::deviceNamesWithExtension_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("con.wav") << "con.wav";
    QTest::newRow("aux.gif") << "aux.gif";
    QTest::newRow("nul.txt") << "nul.txt";
    QTest::newRow("COM1.wav") << "COM1.wav";
    QTest::newRow("a blank before the extension") << "lpt1 .wav";
    QTest::newRow("two extensions") << "Prn.skin.gif";
}

void TestFileSystem::deviceNamesWithExtension()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    const QString source = QDir::toNativeSeparators(dir.path()) + "\\" + name;
    // Made as written, whatever the system would make of the name otherwise.
    const HANDLE made = ::CreateFileW((L"\\\\?\\" + source.toStdWString()).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(made != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    QVERIFY(::WriteFile(made, "skin", 4, &written, nullptr) && written == 4);
    ::CloseHandle(made);
    const QString target = dir.filePath("target.wav");
    QVERIFY(writeFile(target, "old"));

    const FsResult result = copyFile(source, target);
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(contentOf(target), QByteArray("skin"));
}
#endif

// Shapes of the file system that stop a copy even for root.
void TestFileSystem::badDestination_data()
{
    QTest::addColumn<QString>("destination"); // below the temporary folder
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder in the way") << "Messenger\\lvback.gif" << "is a folder, not a file";
    QTest::newRow("missing folder") << "Nowhere\\lvback.gif" << "The folder";
    QTest::newRow("file as folder") << "file.txt\\lvback.gif" << "is not a folder";
}

void TestFileSystem::badDestination()
{
    QFETCH(QString, destination);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("source.gif"), "new"));
    QVERIFY(QDir().mkpath(dir.filePath("Messenger/lvback.gif")));
    QVERIFY(writeFile(dir.filePath("file.txt"), "text"));
    const QStringList before = entries(dir.path());

    const FsResult result = copyFile(dir.filePath("source.gif"), dir.path() + "\\" + destination);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, FsError::Other);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(entries(dir.filePath("Messenger/lvback.gif")), QStringList());
    QCOMPARE(contentOf(dir.filePath("file.txt")), QByteArray("text"));
}

void TestFileSystem::makeDirectory_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<FsError>("error");
    QTest::addColumn<QString>("reason");

    QTest::newRow("new") << "Messenger\\Backup" << FsError::None << "";
    QTest::newRow("doubled separator") << "Messenger\\\\Backup" << FsError::None << "";
    QTest::newRow("exists") << "Messenger" << FsError::AlreadyExists << "already exists";
    QTest::newRow("file in the way") << "Messenger\\file" << FsError::Other << "is not a folder";
    QTest::newRow("parent missing") << "Nowhere\\Backup" << FsError::ParentMissing << "does not exist";
    QTest::newRow("parent is a file") << "Messenger\\file\\Backup" << FsError::ParentMissing
                                      << "is not a folder";
}

void TestFileSystem::makeDirectory()
{
    QFETCH(QString, folder);
    QFETCH(FsError, error);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(QDir().mkdir(dir.filePath("Messenger")));
    QVERIFY(writeFile(dir.filePath("Messenger/file"), "x"));

    const FsResult result = taltrove::installer::makeDirectory(dir.path() + "\\" + folder);
    QCOMPARE(result.ok, error == FsError::None);
    QCOMPARE(result.error, error);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    if (result.ok)
        QVERIFY(QFileInfo(dir.filePath("Messenger/Backup")).isDir());
    QCOMPARE(contentOf(dir.filePath("Messenger/file")), QByteArray("x"));
}

// A child process replaces a large file and is killed at various moments:
// whenever the kill lands, the file holds either all of the old content or
// all of the new, never a mix or a cut.
void TestFileSystem::killedWhileReplacing()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.gif");
    const QString target = dir.filePath("target.gif");
    const QByteArray oldContent = pattern(8 << 20, 4);
    const QByteArray newContent = pattern(64 << 20, 5);
    QVERIFY(writeFile(source, newContent));

    int interrupted = 0;
    for (int delay : {0, 1, 5, 15, 40, 100, 250, 500}) {
        QVERIFY(writeFile(target, oldContent));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--copy-file", source, target});
        QVERIFY(child.waitForStarted());
        QThread::msleep(delay);
        child.kill();
        QVERIFY(child.waitForFinished());
        if (child.exitStatus() == QProcess::CrashExit)
            ++interrupted;
        else
            QCOMPARE(child.exitCode(), 0);

        const QByteArray now = contentOf(target);
        QVERIFY2(now == oldContent || now == newContent,
                 qPrintable(QStringLiteral("torn file after %1 ms: %2 bytes").arg(delay).arg(now.size())));
    }
    qDebug("%d of 8 copies were killed before they finished", interrupted);
}

// A program killed at any moment must find the file still there. A second
// thread looks for the name all through a run of replaces: a replace that
// takes the old file away before it moves the new one in leaves a moment
// in which a kill would lose both.
void TestFileSystem::nameNeverMissingWhileReplaced()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.wav");
    const QString target = dir.filePath("online.wav");
    QVERIFY(writeFile(source, pattern(64 << 10, 7)));
    QVERIFY(writeFile(target, "old sound"));

    std::atomic<bool> done = false;
    std::atomic<int> looks = 0, missing = 0;
    std::thread watcher([&] {
        while (!done) {
            missing += !QFileInfo::exists(target);
            ++looks;
        }
    });
    int replaced = 0;
    for (int round = 0; round < 200 && missing == 0; ++round)
        replaced += copyFile(source, target).ok;
    done = true;
    watcher.join();

    QVERIFY2(missing == 0, qPrintable(QString("the name was missing %1 times in %2 looks, within %3 replaces")
                                          .arg(missing).arg(looks).arg(replaced + 1)));
    QCOMPARE(replaced, 200);
    QCOMPARE(contentOf(target), pattern(64 << 10, 7));
}

// A copy that runs out of room (here: the file-size limit, with SIGXFSZ
// ignored so the write fails instead of killing the process) reports the
// failure, keeps the old file and leaves no temporary file. Between two
// file systems the bytes go through read() and write() instead of
// copy_file_range(), and there the first write comes back short: it must not
// pass for a whole one. /dev/shm is the other file system (a tmpfs); for the
// backup and the restore the Backup folder is a folder of it, bound there in
// Whether the writing may start: denied or allowed, elevated or not, as
// the system's answers (through the seam, since Wine refuses nothing by
// UAC and every process there is elevated) turn into the one result.
void TestFileSystem::writeAccessDecision_data()
{
    QTest::addColumn<bool>("denied");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<WriteAccess>("expected");
#ifdef Q_OS_WIN
    const WriteAccess deniedNotElevated = WriteAccess::NeedsAdministrator;
#else
    const WriteAccess deniedNotElevated = WriteAccess::Denied; // nothing to elevate to here
#endif
    QTest::newRow("allowed, not elevated") << false << false << WriteAccess::Allowed;
    QTest::newRow("allowed, elevated") << false << true << WriteAccess::Allowed;
    QTest::newRow("denied, not elevated") << true << false << deniedNotElevated;
    QTest::newRow("denied, elevated") << true << true << WriteAccess::Denied;
}

void TestFileSystem::writeAccessDecision()
{
    QFETCH(bool, denied);
    QFETCH(bool, elevated);
    QFETCH(WriteAccess, expected);
    QStringList asked;
    setAccessProbe([&](const QString &directory) {
        asked << directory;
        return AccessFacts{denied, elevated};
    });
    const WriteAccess access = writeAccess(QStringLiteral("C:\\Program Files\\Messenger"));
    setAccessProbe({});
    QCOMPARE(access, expected);
    QCOMPARE(asked, QStringList{"C:\\Program Files\\Messenger"});

    // A program run as a test's child gets the same facts from its
    // environment, over the system's own.
    EnvironmentGuard guard("TALTROVE_TEST_ACCESS");
    qputenv("TALTROVE_TEST_ACCESS", QByteArray(denied ? "denied" : "allowed") + (elevated ? ",elevated" : ",not-elevated"));
    QCOMPARE(writeAccess(m_root.path()), expected);
}

// The real probe: a folder this process may write is allowed and keeps
// exactly what it held; one it may not (as nobody, when the test runs as
// root) is refused, for want of permission alone.
void TestFileSystem::writeAccessProbe_data()
{
    QTest::addColumn<QString>("folder"); // below a fresh scratch folder
    QTest::addColumn<bool>("writable");
    QTest::newRow("writable folder") << "messenger" << true;
    QTest::newRow("missing folder: the steps say why") << "gone" << true;
#ifdef Q_OS_UNIX
    QTest::newRow("folder without write permission") << "locked" << false;
#endif
}

void TestFileSystem::writeAccessProbe()
{
    QFETCH(QString, folder);
    QFETCH(bool, writable);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString messenger = scratch.filePath("messenger");
    QVERIFY(QDir().mkdir(messenger));
    QVERIFY(writeFile(messenger + "/online.wav", "old sound"));
#ifdef Q_OS_UNIX
    const QString locked = scratch.filePath("locked");
    QVERIFY(QDir().mkdir(locked));
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                              | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(taltrove::testing::openToNobody(scratch.path()));
    QVERIFY(QFile::setPermissions(messenger, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                                 | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
#endif
    const QString path = scratch.filePath(folder);
    const QStringList before = entries(path);
    WriteAccess access;
    bool elevated;
    {
#ifdef Q_OS_UNIX
        const taltrove::testing::AsNobody nobody;
        QVERIFY2(nobody.bound(), "the test could not take the user nobody's rights");
#endif
        access = writeAccess(path);
        elevated = processElevated();
    }
#ifdef Q_OS_UNIX
    // Put back, so that the folder can be removed.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    QCOMPARE(entries(path), before);
    QCOMPARE(access, writable ? WriteAccess::Allowed : decideWriteAccess({true, elevated}));
}

// the child's own mount namespace.
#ifdef Q_OS_UNIX
void TestFileSystem::outOfRoom_data()
{
    QTest::addColumn<QString>("step"); // "copy", or a step of a run: "install", "backup", "restore"
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<QString>("outcomes"); // of the run's steps
    QTest::newRow("replacing a file") << "copy" << true << "";
    QTest::newRow("new file") << "copy" << false << "";
    QTest::newRow("install, source on another file system") << "install" << true << "NNFN";
    QTest::newRow("backup, Backup on another file system") << "backup" << true << "NNNFN";
    QTest::newRow("restore, Backup on another file system") << "restore" << true << "NNFN";
}

void TestFileSystem::outOfRoom()
{
    QFETCH(QString, step);
    QFETCH(bool, oldFile);
    QFETCH(QString, outcomes);
    const QByteArray big = pattern(4 << 20, 6);
    constexpr int BindFailed = 99;

    QTemporaryDir sourceDir;
    QTemporaryDir targetDir;
    QTemporaryDir otherSystem(QStringLiteral("/dev/shm/taltrove-XXXXXX"));

    QStringList arguments;
    QString target;          // the file that must keep its old content
    QString targetFolder;    // what it is in: nothing else may be left there
    QByteArray bindFrom, bindTo;
    if (step == "copy") {
        const QString source = sourceDir.filePath("source.wav");
        target = targetDir.filePath("online.wav");
        targetFolder = targetDir.path();
        QVERIFY(writeFile(source, big));
        arguments = QStringList{"--copy-file", source, target};
    } else {
        QVERIFY2(otherSystem.isValid(), "/dev/shm, a tmpfs on every Linux system, is needed here");
        struct stat disk {};
        struct stat shm {};
        QCOMPARE(::stat(QFile::encodeName(targetDir.path()).constData(), &disk), 0);
        QCOMPARE(::stat(QFile::encodeName(otherSystem.path()).constData(), &shm), 0);
        QVERIFY2(disk.st_dev != shm.st_dev, "/dev/shm must be another file system than the temporary folder");

        // The messenger's folder, with online.wav as the only item.
        const QString messenger = targetDir.path();
        const QString elsewhere = otherSystem.path();
        QVERIFY(writeFile(messenger + "/online.wav", step == "backup" ? big : QByteArray("old sound")));
        if (step == "install") {
            QVERIFY(writeFile(elsewhere + "/new.wav", big));
            arguments = QStringList{"--install", messenger, elsewhere + "/new.wav"};
            target = messenger + "/online.wav";
            targetFolder = messenger;
        } else {
            QVERIFY(QDir().mkdir(messenger + "/Backup"));
            bindFrom = QFile::encodeName(elsewhere);
            bindTo = QFile::encodeName(messenger + "/Backup");
            QVERIFY(writeFile(elsewhere + "/online.wav", step == "backup" ? QByteArray("old sound") : big));
            arguments = QStringList{"--" + step, messenger};
            target = step == "backup" ? elsewhere + "/online.wav" : messenger + "/online.wav";
            targetFolder = step == "backup" ? elsewhere : messenger;
        }
    }
    if (oldFile && step == "copy")
        QVERIFY(writeFile(target, "old sound"));
    const QStringList before = entries(targetFolder);

    QProcess child;
    // Root may mount; anyone else, where the system allows it, in a user
    // namespace of the child's own that keeps the same user and group.
    const bool root = ::geteuid() == 0;
    const QByteArray userMap = QByteArray::number(::geteuid()) + ' ' + QByteArray::number(::geteuid()) + " 1";
    const QByteArray groupMap = QByteArray::number(::getegid()) + ' ' + QByteArray::number(::getegid()) + " 1";
    child.setChildProcessModifier([bindFrom, bindTo, root, userMap, groupMap] {
        const auto put = [](const char *file, const QByteArray &text) {
            const int fd = ::open(file, O_WRONLY);
            const bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
            if (fd >= 0)
                ::close(fd);
            return written;
        };
        const bool inNamespace = root
            ? ::unshare(CLONE_NEWNS) == 0
            : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && put("/proc/self/setgroups", "deny")
                && put("/proc/self/uid_map", userMap) && put("/proc/self/gid_map", groupMap);
        // Private first, so that the bind never shows outside this child.
        if (!bindFrom.isEmpty()
            && (!inNamespace || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(bindFrom.constData(), bindTo.constData(), nullptr, MS_BIND, nullptr) != 0))
            ::_exit(BindFailed);
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() != BindFailed,
             "could not bind a folder of /dev/shm in place of Backup: this needs root or user namespaces");
    const QString reason = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(child.exitCode() == 1, qPrintable(reason));
    QVERIFY2(reason.contains("File too large"), qPrintable(reason));
    if (!outcomes.isEmpty())
        QCOMPARE(reason.section(u'\n', 0, 0), outcomes);

    if (oldFile) {
        QCOMPARE(contentOf(target), QByteArray("old sound"));
        QStringList expected = before;
        if (step == "backup") {
            // The copy about to be replaced was kept first, and stays.
            QCOMPARE(contentOf(targetFolder + "/Original/online.wav"), QByteArray("old sound"));
            expected << QStringLiteral("Original");
        }
        QStringList actual = entries(targetFolder);
        actual.sort();
        expected.sort();
        QCOMPARE(actual, expected);
    } else {
        QCOMPARE(entries(targetDir.path()), QStringList());
    }
}
#endif

// Besides the tests, the binary copies one file when asked, so that the
// tests above can kill it or limit it.
int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--copy-file") == 0) {
        const FsResult result =
            copyFile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        std::fputs(result.reason.toLocal8Bit().constData(), stdout);
        return result.ok ? 0 : 1;
    }
    // A run of one kind, its steps' outcomes on the first line and the
    // reasons after them.
    if (argc >= 3 && (qstrcmp(argv[1], "--install") == 0 || qstrcmp(argv[1], "--backup") == 0
                      || qstrcmp(argv[1], "--restore") == 0)) {
        const QString directory = QString::fromLocal8Bit(argv[2]);
        StepResults results;
        if (qstrcmp(argv[1], "--install") == 0 && argc == 4)
            results = InstallSkin(directory, {"", "", QString::fromLocal8Bit(argv[3]), ""}, {});
        else if (qstrcmp(argv[1], "--backup") == 0)
            results = BackupCurrentSkin(directory, {});
        else
            results = RestoreSkin(directory);
        std::printf("%s\n", qPrintable(taltrove::testing::outcomes(results)));
        bool failed = false;
        for (const StepResult &step : results) {
            std::printf("%s\n", qPrintable(step.reason));
            failed = failed || step.outcome == StepOutcome::Failed;
        }
        return failed ? 1 : 0;
    }
    QCoreApplication app(argc, argv);
    TestFileSystem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_file_system.moc"

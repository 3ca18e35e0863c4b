// The backup and the install against a messenger folder someone may have
// shaped to make them lose or leak data: links in place of the files or of
// the Backup folder, read-only files, names in other letter case, the
// Backup folder's own files chosen as sources. Every case checks what each
// step reports, what the messenger's folder holds afterwards, and that
// nothing outside it and its Backup folder changed.
#include "file_system.h"
#include "outcomes.h"
#include "sandbox.h"
#include "skin_installer.h"

#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>
#endif

using namespace taltrove::installer;
using namespace taltrove::testing;

namespace {

const QString MessengerDir = QStringLiteral("drive_c/Program Files/Messenger");

// The messenger's folder as a host path, with the separators the pages use.
QString directoryText(const Sandbox &sandbox)
{
    return sandbox.path(MessengerDir).replace(u'/', u'\\');
}

QString inMessenger(const Sandbox &sandbox, const QString &name)
{
    return sandbox.path(MessengerDir + u'/' + name);
}

Sources skinSources(const Sandbox &sandbox)
{
    Sources sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[i] = sandbox.path("skin/" + SkinFileNames[i]);
    return sources;
}

#ifdef Q_OS_UNIX
bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}
#endif

} // namespace

class TestDataSafety : public QObject
{
    Q_OBJECT
private slots:
#ifdef Q_OS_UNIX
    // Symbolic links that any user can plant, owners and permission bits are
    // POSIX matters. On Windows any user can plant a junction (junctions),
    // and the read-only attribute protects files (protectedFiles sets it).
    void links_data();
    void links();
    void ownerStays();
    void sourcesAreNeverReadThroughAPlantedLink_data();
    void sourcesAreNeverReadThroughAPlantedLink();
    void savedCopiesAreAsProtectedAsTheirOriginals();
    void keptCopiesAreAsProtectedAsTheirOriginals();
#else
    void junctions_data();
    void junctions();
#endif
    void protectedFiles_data();
    void protectedFiles();
    void namesInOtherCase();
    void folderBackAfterItsBackup();
    void backupKeepsWhatTheInstallNeeds_data();
    void backupKeepsWhatTheInstallNeeds();
    void backupBlocksOnlyWhatItProtects_data();
    void backupBlocksOnlyWhatItProtects();
    void restore_data();
    void restore();
    void originalInTheWay_data();
    void originalInTheWay();
    void restoreOfTheOriginalsRefusesWhatIsInTheWay_data();
    void restoreOfTheOriginalsRefusesWhatIsInTheWay();
    void originalsAsSources();
    void reasonsAreTrue_data();
    void reasonsAreTrue();
    void swappedSourcesReadTheFilesAsTheyWere();
#ifndef Q_OS_WIN
    // Windows holds no two names that differ in letter case only (Wine on
    // a Linux file system can, which no Windows user meets).
    void exactNameWins();
#endif
};

#ifdef Q_OS_UNIX
// Links someone planted in the messenger's folder. "outside" is a folder of
// the sandbox that nothing may write to; `backup` and `install` are the
// outcome letters of a backup with all four sources chosen and of the
// install that follows when the backup lets it.
void TestDataSafety::links_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<bool>("installs");
    QTest::addColumn<QString>("reason");

    // A link is not read through for the backup, so the install of that
    // item is held back: the user can untick the box to replace the link.
    QTest::newRow("messenger file links outside") << "lvback.gif -> outside/secret" << "DFDDD" << false
                                                  << "is a link to another file";
    QTest::newRow("messenger file links nowhere") << "lvback.gif -> outside/none" << "DFDDD" << false
                                                  << "is a link to another file";
    QTest::newRow("Backup links to a folder outside") << "Backup -> outside" << "FFFFF" << false
                                                      << "is a link, not a folder";
    QTest::newRow("Backup links to the messenger's folder") << "Backup -> ." << "FFFFF" << false
                                                            << "is a link, not a folder";
    QTest::newRow("Backup links nowhere") << "Backup -> outside/none" << "FFFFF" << false
                                          << "is a link, not a folder";
    QTest::newRow("a Backup copy links outside") << "Backup/online.wav -> outside/secret" << "NDDDD" << true
                                                 << "";
}

void TestDataSafety::links()
{
    QFETCH(QString, plant);
    QFETCH(QString, backup);
    QFETCH(bool, installs);
    QFETCH(QString, reason);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir().mkdir(sandbox.path("outside")));
    QVERIFY(writeFile(sandbox.path("outside/secret"), "secret"));
    const QString name = plant.section(" -> ", 0, 0);
    const QString target = plant.section(" -> ", 1);
    if (name.startsWith("Backup/"))
        QVERIFY(QDir().mkdir(inMessenger(sandbox, "Backup")));
    QFile::remove(inMessenger(sandbox, name));
    QVERIFY(QFile::link(target == "." ? inMessenger(sandbox, ".") : sandbox.path(target), inMessenger(sandbox, name)));
    const Sandbox::Snapshot before = sandbox.snapshot();

    const Sources sources = skinSources(sandbox);
    const StepResults saved = BackupCurrentSkin(directoryText(sandbox), sources);
    QCOMPARE(outcomes(saved), backup);
    for (const StepResult &step : saved) {
        if (step.outcome == StepOutcome::Failed)
            QVERIFY2(step.reason.contains(reason), qPrintable(step.reason));
    }
    QCOMPARE(backupAllowsInstall(saved, sources), installs);
    if (installs)
        QCOMPARE(outcomes(InstallSkin(directoryText(sandbox), sources, {})), QString("DDDD"));

    // Nothing outside the messenger's folder changed, nor did the link's
    // target; a link inside is either left or replaced by a file of its own.
    QCOMPARE(contentOf(sandbox.path("outside/secret")), QByteArray("secret"));
    QVERIFY(!QFileInfo::exists(sandbox.path("outside/none")));
    const QStringList changed = Sandbox::changes(before, sandbox.snapshot(), {MessengerDir});
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
    if (name.startsWith("Backup/")) {
        QVERIFY(!isLink(inMessenger(sandbox, name)));
        QCOMPARE(contentOf(inMessenger(sandbox, name)), messengerContent(2));
    } else {
        QVERIFY(isLink(inMessenger(sandbox, name)));
    }
    for (int i = 0; i < SkinItemCount; ++i) {
        if (SkinFileNames[i] != name)
            QCOMPARE(contentOf(inMessenger(sandbox, SkinFileNames[i])), installs ? skinContent(i) : messengerContent(i));
    }

    // Without the backup the install replaces a planted link itself.
    if (!name.startsWith("Backup")) {
        QCOMPARE(outcomes(InstallSkin(directoryText(sandbox), sources, {})), QString("DDDD"));
        QVERIFY(!isLink(inMessenger(sandbox, name)));
        QCOMPARE(contentOf(inMessenger(sandbox, name)), skinContent(0));
        QCOMPARE(contentOf(sandbox.path("outside/secret")), QByteArray("secret"));
        QVERIFY(!QFileInfo::exists(sandbox.path("outside/none")));
    }
}
#endif

#ifdef Q_OS_WIN
namespace {

// Wine names its version in ntdll; Windows does not.
bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Makes the empty folder `junction` a junction to the folder `target`, as
// "mklink /J" does; any user may.
bool makeJunction(const QString &junction, const QString &target)
{
    const std::wstring substitute = (QStringLiteral("\\??\\") + QDir::toNativeSeparators(target)).toStdWString();
    const std::wstring print = QDir::toNativeSeparators(target).toStdWString();
    const size_t substituteBytes = substitute.size() * sizeof(wchar_t);
    const size_t printBytes = print.size() * sizeof(wchar_t);
    // REPARSE_DATA_BUFFER for a mount point: tag, data length, reserved,
    // then the two names' offsets and lengths and the names themselves.
    std::vector<char> data(16 + substituteBytes + 2 + printBytes + 2, 0);
    auto put16 = [&](size_t at, size_t value) {
        const WORD word = WORD(value);
        std::memcpy(data.data() + at, &word, sizeof word);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(data.data(), &tag, sizeof tag);
    put16(4, data.size() - 8);
    put16(8, 0);
    put16(10, substituteBytes);
    put16(12, substituteBytes + 2);
    put16(14, printBytes);
    std::memcpy(data.data() + 16, substitute.c_str(), substituteBytes);
    std::memcpy(data.data() + 16 + substituteBytes + 2, print.c_str(), printBytes);

    const HANDLE folder = ::CreateFileW(QDir::toNativeSeparators(junction).toStdWString().c_str(), GENERIC_WRITE, 0,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    const bool made = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(), DWORD(data.size()), nullptr, 0,
                                        &returned, nullptr);
    ::CloseHandle(folder);
    return made;
}

} // namespace

// A junction someone made in place of the Backup folder, to a folder
// outside or to the messenger's own: nothing is written through it.
void TestDataSafety::junctions_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("Backup is a junction to a folder outside") << "outside";
    QTest::newRow("Backup is a junction to the messenger's folder") << MessengerDir;
}

void TestDataSafety::junctions()
{
    QFETCH(QString, target);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir().mkdir(sandbox.path("outside")));
    QVERIFY(writeFile(sandbox.path("outside/secret"), "secret"));
    QVERIFY(QDir().mkdir(inMessenger(sandbox, "Backup")));
    if (!makeJunction(inMessenger(sandbox, "Backup"), sandbox.path(target))) {
        if (underWine())
            QSKIP("Wine cannot make junctions (FSCTL_SET_REPARSE_POINT is not supported there)");
        QFAIL("could not make a junction");
    }
    const Sandbox::Snapshot before = sandbox.snapshot();

    const Sources sources = skinSources(sandbox);
    const StepResults saved = BackupCurrentSkin(directoryText(sandbox), sources);
    QCOMPARE(outcomes(saved), QString("FFFFF"));
    for (const StepResult &step : saved)
        QVERIFY2(step.reason.contains("is a link, not a folder"), qPrintable(step.reason));
    QVERIFY(!backupAllowsInstall(saved, sources));

    QCOMPARE(contentOf(sandbox.path("outside/secret")), QByteArray("secret"));
    for (int i = 0; i < SkinItemCount; ++i)
        QCOMPARE(contentOf(inMessenger(sandbox, SkinFileNames[i])), messengerContent(i));
    QCOMPARE(Sandbox::changes(before, sandbox.snapshot(), {}), QStringList());
    QVERIFY(::RemoveDirectoryW(QDir::toNativeSeparators(inMessenger(sandbox, "Backup")).toStdWString().c_str()));
}
#endif

// A file whose owner may not write it is protected, for root too, as the
// read-only attribute protects it on Windows. Its saved copy is not: the
// next backup must be able to replace it.
void TestDataSafety::protectedFiles_data()
{
    QTest::addColumn<QString>("file"); // relative to the messenger's folder
    QTest::addColumn<int>("backups");  // how many backups run; none: an install
    QTest::addColumn<QString>("backup"); // the last backup's outcomes
    QTest::addColumn<QString>("install");

    QTest::newRow("read-only messenger file") << "online.wav" << 0 << "" << "DDFD";
    QTest::newRow("read-only Backup copy") << "Backup/online.wav" << 1 << "NDDFD" << "";
    QTest::newRow("read-only messenger file, saved twice") << "online.wav" << 2 << "NDDDD" << "";
}

void TestDataSafety::protectedFiles()
{
    QFETCH(QString, file);
    QFETCH(int, backups);
    QFETCH(QString, backup);
    QFETCH(QString, install);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    if (file.startsWith("Backup/")) {
        QVERIFY(QDir().mkdir(inMessenger(sandbox, "Backup")));
        QVERIFY(writeFile(inMessenger(sandbox, file), "an earlier backup"));
    }
    const QString path = inMessenger(sandbox, file);
    const QByteArray before = contentOf(path);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    const Sources sources = skinSources(sandbox);
    if (backups > 0) {
        StepResults saved;
        for (int round = 0; round < backups; ++round)
            saved = BackupCurrentSkin(directoryText(sandbox), sources);
        QCOMPARE(outcomes(saved), backup);
        if (backup.contains(u'F')) {
            QVERIFY2(saved[3].reason.endsWith("is read-only"), qPrintable(saved[3].reason));
            QVERIFY(!backupAllowsInstall(saved, sources));
        } else {
            QCOMPARE(contentOf(inMessenger(sandbox, "Backup/" + file)), before);
            QVERIFY(backupAllowsInstall(saved, sources));
        }
    } else {
        const StepResults installed = InstallSkin(directoryText(sandbox), sources, {});
        QCOMPARE(outcomes(installed), install);
        QVERIFY2(installed[2].reason.endsWith("is read-only"), qPrintable(installed[2].reason));
    }
    QCOMPARE(contentOf(path), before);
    QCOMPARE(QFileInfo(path).permissions() & 0x7077, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

#ifdef Q_OS_UNIX
// A replaced file keeps its owner and group where the system lets the
// program set them (as root); its mode is checked in tst_file_system.
void TestDataSafety::ownerStays()
{
    if (!runsAsRoot())
        QSKIP("only root may give a file to another user");
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString path = inMessenger(sandbox, "type.wav");
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);

    const StepResults installed = InstallSkin(directoryText(sandbox), {"", "", "", sandbox.path("skin/type.wav")}, {});
    QCOMPARE(outcomes(installed), QString("NNND"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
    QCOMPARE(contentOf(path), skinContent(3));
}
#endif

// The messenger is a Windows program: its four names and Backup are the
// same names in any letter case, in a host folder too.
void TestDataSafety::namesInOtherCase()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Written anew rather than renamed: Wine takes a rename that only
    // changes the letter case for done, and does nothing.
    for (int i = 0; i < SkinItemCount; ++i) {
        QVERIFY(QFile::remove(inMessenger(sandbox, SkinFileNames[i])));
        QVERIFY(writeFile(inMessenger(sandbox, SkinFileNames[i].toUpper()), messengerContent(i)));
    }
    QVERIFY(QDir().mkdir(inMessenger(sandbox, "BACKUP")));

    const Sources sources = skinSources(sandbox);
    QCOMPARE(outcomes(BackupCurrentSkin(directoryText(sandbox), sources)), QString("NDDDD"));
    QCOMPARE(outcomes(InstallSkin(directoryText(sandbox), sources, {})), QString("DDDD"));

    QStringList expected{"BACKUP"};
    for (const QString &name : SkinFileNames)
        expected << name.toUpper();
    QCOMPARE(QDir(sandbox.path(MessengerDir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             expected);
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(contentOf(inMessenger(sandbox, SkinFileNames[i].toUpper())), skinContent(i));
        QCOMPARE(contentOf(inMessenger(sandbox, "BACKUP/" + SkinFileNames[i])), messengerContent(i));
    }
}

// Two copies are not saved again, or the backup would destroy what the
// install is about to need: the Backup folder's own files chosen as
// sources (a restore through the wizard), and files that already hold the
// chosen source (the backup run again after an install).
// A backup that found no messenger folder saved nothing; if the folder is
// there again at the install (a drive that came back), its files were never
// saved, so none of them may be replaced.
void TestDataSafety::folderBackAfterItsBackup()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString dir = directoryText(sandbox);
    const QString away = sandbox.path("Messenger.away");
    QVERIFY(QDir().rename(sandbox.path(MessengerDir), away));
    const StepResults saved = BackupCurrentSkin(dir, skinSources(sandbox));
    QCOMPARE(outcomes(saved), QString("NNNNN"));
    QVERIFY(QDir().rename(away, sandbox.path(MessengerDir)));

    const StepResults installed = InstallSkin(dir, skinSources(sandbox), {}, saved);
    QCOMPARE(outcomes(installed), QString("FFFF"));
    for (int i = 0; i < SkinItemCount; ++i)
        QCOMPARE(contentOf(inMessenger(sandbox, SkinFileNames[i])), messengerContent(i));
    QVERIFY(!QFileInfo::exists(inMessenger(sandbox, "Backup")));
}

void TestDataSafety::backupKeepsWhatTheInstallNeeds_data()
{
    QTest::addColumn<QString>("sources"); // per item: "skin", "backup" (its Backup copy), "" (none)
    QTest::addColumn<bool>("installedBefore");
    QTest::addColumn<QString>("backup");

    QTest::newRow("restore: Backup copies as sources") << "backup backup backup backup" << true << "NNNNN";
    // The two items not restored are saved as they are now (the skin): the
    // Backup folder holds one generation, whatever the user replaces.
    QTest::newRow("restore two, save the others") << "backup  backup " << true << "NNDND";
    QTest::newRow("the same skin again") << "skin skin skin skin" << true << "NNNNN";
    QTest::newRow("the same skin, one more file") << "skin skin skin skin" << false << "NDDDD";
}

void TestDataSafety::backupKeepsWhatTheInstallNeeds()
{
    QFETCH(QString, sources);
    QFETCH(bool, installedBefore);
    QFETCH(QString, backup);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString dir = directoryText(sandbox);
    // A first round with the box ticked: Backup holds the originals, the
    // messenger's folder the skin.
    QCOMPARE(outcomes(BackupCurrentSkin(dir, skinSources(sandbox))), QString("DDDDD"));
    QCOMPARE(outcomes(InstallSkin(dir, installedBefore ? skinSources(sandbox) : Sources{}, {})),
             installedBefore ? QString("DDDD") : QString("NNNN"));

    Sources chosen;
    const QStringList kinds = sources.split(u' ');
    for (int i = 0; i < SkinItemCount; ++i) {
        if (kinds[i] == "skin")
            chosen[i] = sandbox.path("skin/" + SkinFileNames[i]);
        else if (kinds[i] == "backup")
            chosen[i] = dir + "\\Backup\\" + SkinFileNames[i];
    }
    const StepResults saved = BackupCurrentSkin(dir, chosen);
    QCOMPARE(outcomes(saved), backup);
    QVERIFY(backupAllowsInstall(saved, chosen));
    InstallSkin(dir, chosen, {});

    for (int i = 0; i < SkinItemCount; ++i) {
        const QByteArray installed = installedBefore ? skinContent(i) : messengerContent(i);
        const QByteArray now = kinds[i] == "backup" ? messengerContent(i)
                             : kinds[i] == "skin"   ? skinContent(i)
                                                    : installed;
        QCOMPARE(contentOf(inMessenger(sandbox, SkinFileNames[i])), now);
        // The originals stay in Backup unless the backup saved a file that
        // had not been replaced.
        const bool savedAgain = saved[i + 1].outcome == StepOutcome::Done;
        QCOMPARE(contentOf(inMessenger(sandbox, "Backup/" + SkinFileNames[i])),
                 savedAgain ? installed : messengerContent(i));
    }
}

// The install is held back only for a file it would replace that is there
// and could not be saved.
void TestDataSafety::backupBlocksOnlyWhatItProtects_data()
{
    QTest::addColumn<QString>("directory"); // "messenger", "missing", "unmapped"
    QTest::addColumn<QStringList>("sources"); // per item: "skin" or ""
    QTest::addColumn<QString>("backup");
    QTest::addColumn<bool>("allows");

    const QStringList backgroundOnly{"skin", "", "", ""};
    const QStringList withOnline{"skin", "", "skin", ""};
    QTest::newRow("online.wav is a folder, not replaced") << "messenger" << backgroundOnly << "DDDFD" << true;
    QTest::newRow("online.wav is a folder, replaced") << "messenger" << withOnline << "DDDFD" << false;
    QTest::newRow("missing folder") << "missing" << withOnline << "NNNNN" << true;
    QTest::newRow("drive letter with no drive") << "unmapped" << withOnline << "NNNNN" << true;
}

void TestDataSafety::backupBlocksOnlyWhatItProtects()
{
    QFETCH(QString, directory);
    QFETCH(QStringList, sources);
    QFETCH(QString, backup);
    QFETCH(bool, allows);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QFile::remove(inMessenger(sandbox, "online.wav")));
    QVERIFY(QDir().mkdir(inMessenger(sandbox, "online.wav")));
    Sources chosen;
    for (int i = 0; i < SkinItemCount; ++i)
        chosen[i] = sources[i].isEmpty() ? QString() : sandbox.path("skin/" + SkinFileNames[i]);
    const QString dir = directory == "messenger" ? directoryText(sandbox)
                      : directory == "missing"   ? sandbox.path("Nowhere")
                                                 : QStringLiteral("Q:\\Messenger");
    const Sandbox::Snapshot before = sandbox.snapshot();

    const StepResults saved = BackupCurrentSkin(dir, chosen);
    QCOMPARE(outcomes(saved), backup);
    QCOMPARE(backupAllowsInstall(saved, chosen), allows);
    if (directory == "messenger")
        QVERIFY2(saved[3].reason.contains("is a folder, not a file"), qPrintable(saved[3].reason));
    else
        QCOMPARE(Sandbox::changes(before, sandbox.snapshot(), {}), QStringList());
}

void TestDataSafety::restore_data()
{
    QTest::addColumn<QString>("saved"); // which items have a copy in Backup
    QTest::addColumn<QString>("expected");

    QTest::newRow("all four saved") << "0123" << "DDDD";
    QTest::newRow("two saved") << "02" << "DNDN";
    QTest::newRow("no Backup folder") << "-" << "NNNN";
}

void TestDataSafety::restore()
{
    QFETCH(QString, saved);
    QFETCH(QString, expected);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    if (saved != "-") {
        QVERIFY(QDir().mkdir(inMessenger(sandbox, "Backup")));
        for (QChar c : saved) {
            const int i = c.digitValue();
            QVERIFY(writeFile(inMessenger(sandbox, "Backup/" + SkinFileNames[i]), "saved " + SkinFileNames[i].toLatin1()));
        }
    }
    QList<int> progress;
    const StepResults restored = RestoreSkin(directoryText(sandbox), [&](int p) { progress << p; });
    QCOMPARE(outcomes(restored), expected);
    QCOMPARE(progress, QList<int>({25, 50, 75, 100}));
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(restored[i].kind, StepKind::Restore);
        QCOMPARE(contentOf(inMessenger(sandbox, SkinFileNames[i])),
                 expected[i] == u'D' ? "saved " + SkinFileNames[i].toLatin1() : messengerContent(i));
    }
}

// One failure, one true reason.
void TestDataSafety::reasonsAreTrue_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("wrong");

    QTest::newRow("a name too long") << "long name" << "is too long" << "does not exist";
#ifdef Q_OS_UNIX
    QTest::newRow("Backup is a dangling link") << "dangling Backup" << "is a link, not a folder"
                                               << "does not exist";
#endif
    QTest::newRow("Backup is a file") << "file Backup" << "already exists and is not a folder" << "does not exist";
}

void TestDataSafety::reasonsAreTrue()
{
    QFETCH(QString, shape);
    QFETCH(QString, reason);
    QFETCH(QString, wrong);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QString dir = directoryText(sandbox);
    if (shape == "long name")
        dir += "\\" + QString(300, u'x');
    else if (shape == "dangling Backup")
        QVERIFY(QFile::link(sandbox.path("gone"), inMessenger(sandbox, "Backup")));
    else if (shape == "file Backup")
        QVERIFY(writeFile(inMessenger(sandbox, "Backup"), "not a folder"));

    const Sources sources = skinSources(sandbox);
    StepResults results = BackupCurrentSkin(dir, sources);
    if (shape == "long name")
        results += InstallSkin(dir, sources, {});
    for (const StepResult &step : results) {
        QCOMPARE(step.outcome, StepOutcome::Failed);
        QVERIFY2(step.reason.contains(reason), qPrintable(step.reason));
        QVERIFY2(!step.reason.contains(wrong), qPrintable(step.reason));
        QCOMPARE(step.reason.count(u'"'), 2); // one path, one reason
#ifdef Q_OS_WIN
        QVERIFY2(!step.path.contains(u'/'), qPrintable(step.path)); // a Windows path shown with backslashes
#else
        QVERIFY2(!step.path.contains(u'\\'), qPrintable(step.path)); // a host path shown with slashes
#endif
    }
}

#ifdef Q_OS_UNIX
// A restore chooses files in the Backup folder, where anyone who may write
// there could have put a link to a file only root may read; the install
// runs as root. Such a link is never read through, ticked box or not.
void TestDataSafety::sourcesAreNeverReadThroughAPlantedLink_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<bool>("backupFirst");
    QTest::addColumn<QString>("install");

    // With the box ticked the backup first replaces the planted link by a
    // real copy of the messenger's file, which the install then reads.
    QTest::newRow("a Backup copy links to a secret") << "Backup/lvback.gif" << true << "DNNN";
    QTest::newRow("the same, without the backup") << "Backup/lvback.gif" << false << "FNNN";
    QTest::newRow("Backup links to a secret folder") << "Backup" << false << "FNNN";
    QTest::newRow("a messenger file links to a secret") << "online.wav" << false << "FNNN";
    QTest::newRow("a copy in Backup/Original links to a secret") << "Backup/Original/lvback.gif" << false
                                                                 << "FNNN";
    QTest::newRow("Backup/Original links to a secret folder") << "Backup/Original" << false << "FNNN";
}

void TestDataSafety::sourcesAreNeverReadThroughAPlantedLink()
{
    QFETCH(QString, plant);
    QFETCH(bool, backupFirst);
    QFETCH(QString, install);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir().mkdir(sandbox.path("secret")));
    QVERIFY(writeFile(sandbox.path("secret/lvback.gif"), "secret"));
    QVERIFY(QFile::setPermissions(sandbox.path("secret/lvback.gif"), QFile::ReadOwner | QFile::WriteOwner));
    if (plant == "Backup/Original") {
        QVERIFY(QDir().mkdir(inMessenger(sandbox, "Backup")));
        QVERIFY(QFile::link(sandbox.path("secret"), inMessenger(sandbox, plant)));
    } else if (plant.startsWith("Backup/")) {
        QVERIFY(QDir().mkpath(QFileInfo(inMessenger(sandbox, plant)).path()));
        QVERIFY(QFile::link(sandbox.path("secret/lvback.gif"), inMessenger(sandbox, plant)));
    } else if (plant == "Backup") {
        QVERIFY(QFile::link(sandbox.path("secret"), inMessenger(sandbox, plant)));
    } else {
        QVERIFY(QFile::remove(inMessenger(sandbox, plant)));
        QVERIFY(QFile::link(sandbox.path("secret/lvback.gif"), inMessenger(sandbox, plant)));
    }

    const QString dir = directoryText(sandbox);
    const QString source = plant == "online.wav"         ? dir + "\\online.wav"
                         : plant.startsWith("Backup/Original") ? dir + "\\Backup\\Original\\lvback.gif"
                                                               : dir + "\\Backup\\lvback.gif";
    const Sources sources{source, "", "", ""};
    if (backupFirst)
        BackupCurrentSkin(dir, sources);
    const StepResults installed = InstallSkin(dir, sources, {});
    QCOMPARE(outcomes(installed), install);
    if (install.startsWith(u'F'))
        QVERIFY2(installed[0].reason.contains("is a link"), qPrintable(installed[0].reason));
    QCOMPARE(contentOf(inMessenger(sandbox, "lvback.gif")), messengerContent(0));
    QCOMPARE(contentOf(sandbox.path("secret/lvback.gif")), QByteArray("secret"));
}
#endif

#ifdef Q_OS_UNIX
// A saved copy takes its original's permissions (and, as root, owner), not
// those of an earlier copy nor the program's defaults: a file hidden from
// other users stays hidden in the Backup folder.
void TestDataSafety::savedCopiesAreAsProtectedAsTheirOriginals()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString original = inMessenger(sandbox, "newemail.wav");
    QVERIFY(QFile::setPermissions(original, QFile::ReadOwner | QFile::WriteOwner));
    // An earlier copy open to everyone, and, as root, owned by someone else.
    QVERIFY(QDir().mkdir(inMessenger(sandbox, "Backup")));
    const QString copy = inMessenger(sandbox, "Backup/newemail.wav");
    QVERIFY(writeFile(copy, "an earlier copy"));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    if (runsAsRoot())
        QCOMPARE(::chown(QFile::encodeName(copy).constData(), 65534, 65534), 0);

    QCOMPARE(outcomes(BackupCurrentSkin(directoryText(sandbox), {})), QString("NDDDD"));
    QCOMPARE(contentOf(copy), messengerContent(1));
    QCOMPARE(QFileInfo(copy).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    struct stat from {};
    struct stat to {};
    QCOMPARE(::stat(QFile::encodeName(original).constData(), &from), 0);
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &to), 0);
    QCOMPARE(to.st_uid, from.st_uid);
    // A copy made where there was none is no more open than its original.
    const QString fresh = inMessenger(sandbox, "Backup/type.wav");
    QCOMPARE(QFileInfo(fresh).permissions() & 0x7077,
             QFileInfo(inMessenger(sandbox, "type.wav")).permissions() & 0x7077);
}
#endif

#ifdef Q_OS_UNIX
// A copy kept in Backup/Original has the permissions and owner its Backup
// copy had, which are its original's: a file hidden from other users stays
// hidden, and a read-only original's copy is as its Backup copy was.
void TestDataSafety::keptCopiesAreAsProtectedAsTheirOriginals()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString dir = directoryText(sandbox);
    const QString hidden = inMessenger(sandbox, "newemail.wav");
    const QString readOnly = inMessenger(sandbox, "type.wav");
    QVERIFY(QFile::setPermissions(hidden, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));
    if (runsAsRoot())
        QCOMPARE(::chown(QFile::encodeName(hidden).constData(), 65534, 65534), 0);
    QCOMPARE(outcomes(BackupCurrentSkin(dir, {})), QString("DDDDD"));
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    const auto ownerOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
    };
    const mode_t hiddenMode = modeOf(inMessenger(sandbox, "Backup/newemail.wav"));
    const mode_t readOnlyMode = modeOf(inMessenger(sandbox, "Backup/type.wav"));
    QCOMPARE(hiddenMode, mode_t(0600));
    QCOMPARE(readOnlyMode, mode_t(0640)); // writable by its owner, so that a backup can replace it

    // The messenger's files change (the read-only one made writable first),
    // and the next backup keeps the earlier copies.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(writeFile(hidden, "changed"));
    QVERIFY(writeFile(readOnly, "changed"));
    const StepResults saved = BackupCurrentSkin(dir, {});
    QCOMPARE(outcomes(saved), QString("NDDDD"));
    QVERIFY(saved[2].original && saved[4].original);
    QVERIFY(!saved[1].original && !saved[3].original);
    QCOMPARE(contentOf(inMessenger(sandbox, "Backup/Original/newemail.wav")), messengerContent(1));
    QCOMPARE(contentOf(inMessenger(sandbox, "Backup/Original/type.wav")), messengerContent(3));
    QCOMPARE(modeOf(inMessenger(sandbox, "Backup/Original/newemail.wav")), hiddenMode);
    QCOMPARE(modeOf(inMessenger(sandbox, "Backup/Original/type.wav")), readOnlyMode);
    QCOMPARE(ownerOf(inMessenger(sandbox, "Backup/Original/newemail.wav")), ownerOf(hidden));
    // The unchanged items' copies were replaced by the same content, so
    // nothing of theirs is kept.
    QVERIFY(!QFileInfo::exists(inMessenger(sandbox, "Backup/Original/lvback.gif")));
}
#endif

// Something in the way of Backup/Original, or of a copy in it, while the
// copies in Backup are about to be replaced by different content: the
// earlier copy cannot be kept, so it is not replaced, and the install of
// that item is held back. Nothing is written through a link, and nothing
// that is there is replaced.
void TestDataSafety::originalInTheWay_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("reason");

#ifdef Q_OS_UNIX
    QTest::newRow("Original links to a folder outside") << "Original -> outside" << "NFFFF"
                                                         << "is a link, not a folder";
    QTest::newRow("Original links to Backup") << "Original -> Backup" << "NFFFF" << "is a link, not a folder";
    QTest::newRow("Original links nowhere") << "Original -> outside/none" << "NFFFF" << "is a link, not a folder";
    QTest::newRow("a kept copy's name links outside") << "Original/lvback.gif -> outside/secret" << "NFDDD"
                                                      << "a link is in its place";
#endif
    QTest::newRow("Original is a file") << "Original file" << "NFFFF" << "already exists and is not a folder";
    QTest::newRow("ORIGINAL is a file") << "ORIGINAL file" << "NFFFF" << "already exists and is not a folder";
    QTest::newRow("a folder in place of a kept copy") << "Original/online.wav folder" << "NDDFD"
                                                      << "a folder is in its place";
    // A copy kept earlier, in any letter case, is the first one and stays.
    QTest::newRow("a copy kept earlier") << "Original/LVBACK.GIF file" << "NDDDD" << "";
}

void TestDataSafety::originalInTheWay()
{
    QFETCH(QString, plant);
    QFETCH(QString, backup);
    QFETCH(QString, reason);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir().mkdir(sandbox.path("outside")));
    QVERIFY(writeFile(sandbox.path("outside/secret"), "secret"));
    QVERIFY(QDir().mkdir(inMessenger(sandbox, "Backup")));
    for (int i = 0; i < SkinItemCount; ++i)
        QVERIFY(writeFile(inMessenger(sandbox, "Backup/" + SkinFileNames[i]), "earlier " + SkinFileNames[i].toLatin1()));
    const QString name = "Backup/" + plant.section(u' ', 0, 0);
    if (name.count(u'/') == 2)
        QVERIFY(QDir().mkdir(inMessenger(sandbox, "Backup/Original")));
#ifdef Q_OS_UNIX
    if (plant.contains(" -> ")) {
        const QString target = plant.section(" -> ", 1);
        QVERIFY(QFile::link(target == "Backup" ? inMessenger(sandbox, "Backup") : sandbox.path(target),
                            inMessenger(sandbox, name)));
    }
#endif
    if (plant.endsWith(" file"))
        QVERIFY(writeFile(inMessenger(sandbox, name), "in the way"));
    if (plant.endsWith(" folder"))
        QVERIFY(QDir().mkdir(inMessenger(sandbox, name)));
    const Sandbox::Snapshot before = sandbox.snapshot();

    const Sources sources = skinSources(sandbox);
    const StepResults saved = BackupCurrentSkin(directoryText(sandbox), sources);
    QCOMPARE(outcomes(saved), backup);
    for (int i = 0; i < SkinItemCount; ++i) {
        const StepResult &step = saved[i + 1];
        // A failed item keeps its earlier copy in Backup; a saved one had it
        // kept in Original first, unless a copy was kept there already.
        const QByteArray copy = contentOf(inMessenger(sandbox, "Backup/" + SkinFileNames[i]));
        if (step.outcome == StepOutcome::Failed) {
            QVERIFY2(step.reason.contains(reason), qPrintable(step.reason));
            QCOMPARE(copy, "earlier " + SkinFileNames[i].toLatin1());
        } else {
            QCOMPARE(copy, messengerContent(i));
            QCOMPARE(step.original, !plant.startsWith("Original/" + SkinFileNames[i], Qt::CaseInsensitive));
        }
    }
    QCOMPARE(backupAllowsInstall(saved, sources), !backup.contains(u'F'));
    for (int i = 0; i < SkinItemCount; ++i) {
        Sources one;
        one[i] = sources[i];
        QCOMPARE(backupAllowsInstall(saved, one), saved[i + 1].outcome != StepOutcome::Failed);
    }

    // What was in the way is as it was, and nothing outside changed.
    QCOMPARE(contentOf(sandbox.path("outside/secret")), QByteArray("secret"));
    QVERIFY(!QFileInfo::exists(sandbox.path("outside/none")));
    const Sandbox::Snapshot after = sandbox.snapshot();
    const QStringList changed = Sandbox::changes(before, after, {MessengerDir});
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
    const QString planted = MessengerDir + u'/' + name;
    QCOMPARE(after.value(planted), before.value(planted));
    if (plant.endsWith(" file"))
        QCOMPARE(contentOf(inMessenger(sandbox, name)), QByteArray("in the way"));
}

// Something other than a kept copy at an item's name in Backup/Original:
// that item's restore of the originals fails, rather than taking the name
// for one with no copy kept and putting back the later copy from Backup.
void TestDataSafety::restoreOfTheOriginalsRefusesWhatIsInTheWay_data()
{
    QTest::addColumn<QString>("plant"); // in Backup/Original
    QTest::addColumn<QString>("restored");
    QTest::addColumn<QString>("reason");

#ifdef Q_OS_UNIX
    QTest::newRow("a link to a file outside") << "lvback.gif -> outside/secret" << "FDDD"
                                              << "is a link to another file; it is not read through";
    QTest::newRow("a link to nothing") << "type.wav -> outside/none" << "DDDF"
                                       << "is a link to another file; it is not read through";
#endif
    QTest::newRow("a folder") << "online.wav folder" << "DDFD" << "is a folder, not a file";
}

void TestDataSafety::restoreOfTheOriginalsRefusesWhatIsInTheWay()
{
    QFETCH(QString, plant);
    QFETCH(QString, restored);
    QFETCH(QString, reason);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir().mkdir(sandbox.path("outside")));
    QVERIFY(writeFile(sandbox.path("outside/secret"), "secret"));
    QVERIFY(QDir().mkpath(inMessenger(sandbox, "Backup/Original")));
    const QString planted = plant.section(u' ', 0, 0);
    for (int i = 0; i < SkinItemCount; ++i) {
        const QByteArray name = SkinFileNames[i].toLatin1();
        QVERIFY(writeFile(inMessenger(sandbox, "Backup/" + SkinFileNames[i]), "later " + name));
        if (SkinFileNames[i] != planted)
            QVERIFY(writeFile(inMessenger(sandbox, "Backup/Original/" + SkinFileNames[i]), "first " + name));
    }
    const QString at = inMessenger(sandbox, "Backup/Original/" + planted);
    if (plant.endsWith(" folder"))
        QVERIFY(QDir().mkdir(at));
#ifdef Q_OS_UNIX
    else
        QVERIFY(QFile::link(sandbox.path(plant.section(" -> ", 1)), at));
#endif
    const Sandbox::Snapshot before = sandbox.snapshot();

    const StepResults results = RestoreOriginalSkin(directoryText(sandbox));
    QCOMPARE(outcomes(results), restored);
    for (int i = 0; i < SkinItemCount; ++i) {
        const QByteArray now = contentOf(inMessenger(sandbox, SkinFileNames[i]));
        if (results[i].outcome == StepOutcome::Failed) {
            QVERIFY2(results[i].reason.contains(reason), qPrintable(results[i].reason));
            QCOMPARE(now, messengerContent(i));
        } else {
            QCOMPARE(now, "first " + SkinFileNames[i].toLatin1());
        }
    }
    QCOMPARE(Sandbox::changes(before, sandbox.snapshot(), {MessengerDir}), QStringList());
    QCOMPARE(contentOf(sandbox.path("outside/secret")), QByteArray("secret"));
}

// The copies in Backup/Original chosen as sources in the wizard, as the
// way back to the messenger's own files: read as names of that folder, and
// never replaced by the backup that comes first.
void TestDataSafety::originalsAsSources()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString dir = directoryText(sandbox);
    // A skin installed with a backup, then another backup: Backup holds
    // the skin, Original the messenger's files.
    const Sources skin = skinSources(sandbox);
    QCOMPARE(outcomes(BackupCurrentSkin(dir, skin)), QString("DDDDD"));
    QCOMPARE(outcomes(InstallSkin(dir, skin, {})), QString("DDDD"));
    QCOMPARE(outcomes(BackupCurrentSkin(dir, {})), QString("NDDDD"));

    Sources originals;
    for (int i = 0; i < SkinItemCount; ++i)
        originals[i] = dir + "\\Backup\\Original\\" + SkinFileNames[i];
    const StepResults saved = BackupCurrentSkin(dir, originals);
    QCOMPARE(outcomes(saved), QString("NDDDD"));
    QVERIFY(backupAllowsInstall(saved, originals));
    QCOMPARE(outcomes(InstallSkin(dir, originals, {})), QString("DDDD"));
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(contentOf(inMessenger(sandbox, SkinFileNames[i])), messengerContent(i));
        QCOMPARE(contentOf(inMessenger(sandbox, "Backup/" + SkinFileNames[i])), skinContent(i));
        QCOMPARE(contentOf(inMessenger(sandbox, "Backup/Original/" + SkinFileNames[i])), messengerContent(i));
    }
}

// Swapping two of the messenger's own sounds: each copy reads its source as
// it was before the install began, not as the step before left it.
void TestDataSafety::swappedSourcesReadTheFilesAsTheyWere()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString dir = directoryText(sandbox);
    const StepResults installed = InstallSkin(dir, {"", dir + "\\online.wav", dir + "\\newemail.wav", ""}, {});
    QCOMPARE(outcomes(installed), QString("NDDN"));
    QCOMPARE(contentOf(inMessenger(sandbox, "newemail.wav")), messengerContent(2));
    QCOMPARE(contentOf(inMessenger(sandbox, "online.wav")), messengerContent(1));
}

// Where both spellings are there, the name as the program writes it wins,
// and the other file is left alone.
#ifndef Q_OS_WIN
void TestDataSafety::exactNameWins()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(writeFile(inMessenger(sandbox, "LVBACK.GIF"), "the other spelling"));
    QCOMPARE(outcomes(InstallSkin(directoryText(sandbox), skinSources(sandbox), {})), QString("DDDD"));
    QCOMPARE(contentOf(inMessenger(sandbox, "lvback.gif")), skinContent(0));
    QCOMPARE(contentOf(inMessenger(sandbox, "LVBACK.GIF")), QByteArray("the other spelling"));
}
#endif

QTEST_GUILESS_MAIN(TestDataSafety)
#include "tst_data_safety.moc"

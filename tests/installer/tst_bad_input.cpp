// Bad directory and source texts through InstallSkin and BackupCurrentSkin.
// Whatever the text, each call returns, every failed step says why and names
// what it could not use, the messenger's files stay whole, and nothing is
// written anywhere but the messenger's folder and its Backup folder.
#include "outcomes.h"
#include "sandbox.h"
#include "file_system.h"
#include "skin_installer.h"

#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace taltrove::installer;
using taltrove::testing::contentOf;
using taltrove::testing::messengerContent;
using taltrove::testing::outcomes;
using taltrove::testing::RootWatch;
using taltrove::testing::Sandbox;
using taltrove::testing::skinContent;
using taltrove::testing::SkinFileNames;

using taltrove::testing::runsAsRoot;

namespace {

std::array<QString, SkinItemCount> skinSources(const Sandbox &sandbox)
{
    std::array<QString, SkinItemCount> sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[i] = sandbox.path("skin/" + SkinFileNames[i]);
    return sources;
}

// The files of the messenger's folder `folder` (relative to the sandbox),
// "" for none.
QList<QByteArray> messengerFiles(const Sandbox &sandbox, const QString &folder)
{
    QList<QByteArray> contents;
    for (const QString &name : SkinFileNames)
        contents << (folder.isEmpty() ? QByteArray() : contentOf(sandbox.path(folder + "/" + name)));
    return contents;
}

// A reason is there for every step that was not simply done, and every
// failure names what it could not use; none claims that a folder which is
// there does not exist.
void checkReasons(const StepResults &results, const QString &names, const QString &existing)
{
    for (const StepResult &step : results) {
        const QString where = QString("step %1: %2").arg(step.item).arg(step.reason.left(300));
        QCOMPARE(step.reason.isEmpty(), step.outcome == StepOutcome::Done);
        if (step.outcome == StepOutcome::Failed)
            QVERIFY2(step.reason.contains(names), qPrintable(where));
        if (!existing.isEmpty())
            QVERIFY2(!step.reason.contains("The folder \"" + existing + "\" does not exist"), qPrintable(where));
    }
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT
private slots:
    void install_data();
    void install();
    void backup_data();
    void backup();
    void emptyDirectoryIsTheRoot();
    void sources_data();
    void sources();
#ifdef Q_OS_LINUX
    void namesNotUtf8_data();
    void namesNotUtf8();
    void entryNotUtf8MatchesNothing();
#endif

private:
    void directoryRows();
};

// One row per directory text. "@" stands for the sandbox. `folder` is the
// messenger's folder in the sandbox whose files the row puts at risk (""
// for none); it is the only place that may change, and only when the
// operation works. `names` is in every failure's reason; `existing` is set
// when the text names a folder that is there. `why` is in the reason of
// every item the install could not replace: the cause, in plain words.
void TestBadInput::directoryRows()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("installs");
    // Outcome letters: the folder step, then the items. A folder that is not
    // there, or cannot be (a file, a drive with no drive), has nothing to save.
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("bitsOnly"); // only permission bits stand in the way

    const QString messenger = "drive_c/Program Files/Messenger";
    const QString longName = "C:\\Program Files\\" + QString(32000 - 17, u'x');
    QString deep = "C:\\";
    while (deep.size() < 32000)
        deep += "Deep\\";
    deep.truncate(32000);

    // A text with nothing in it names no folder: every step refuses it,
    // rather than take the root folder (or, for blanks, a folder named so).
    const QString noFolder = "no folder was given for the messenger";
    QTest::newRow("empty") << "" << "" << false << "FFFFF" << noFolder << "" << noFolder << false;
    QTest::newRow("blanks") << "   " << "" << false << "FFFFF" << noFolder << "" << noFolder << false;
    QTest::newRow("tab") << "\t" << "" << false << "FFFFF" << noFolder << "" << noFolder << false;
    QTest::newRow("blanks and a newline") << " \r\n " << "" << false << "FFFFF" << noFolder << "" << noFolder
                                          << false;
    QTest::newRow("trailing backslash") << Sandbox::Messenger + "\\" << messenger << true << "DDDDD" << ""
                                        << "" << "" << false;
    QTest::newRow("32,000 characters in one name") << longName << "" << false << "FFFFF"
                                                   << "\"C:\\Program Files\\xxx" << "" << "is too long for the system"
                                                   << false;
#ifdef Q_OS_WIN
    // Windows takes paths of up to 32,767 characters: this one is merely not there.
    QTest::newRow("32,000 characters, folders deep") << deep << "" << false << "NNNNN" << "\"C:\\Deep\\Deep"
                                                     << "" << "" << false;
#else
    QTest::newRow("32,000 characters, folders deep") << deep << "" << false << "FFFFF" << "\"C:\\Deep\\Deep"
                                                     << "" << "" << false;
#endif
    QTest::newRow("control character") << "C:\\Program Files\x01\\Messenger" << "" << false << "NNNNN"
                                       << "\"C:\\Program Files\x01" << "" << "" << false;
    QTest::newRow("trailing newline") << Sandbox::Messenger + "\n" << "" << false << "NNNNN"
                                      << "\"" + Sandbox::Messenger + "\n" << "" << "" << false;
#ifdef Q_OS_WIN
    // A letter the machine has no drive for is a folder that is not there,
    // with nothing in it to save.
    const QString noDrive = taltrove::testing::unusedDrive() + "\\Messenger";
    QTest::newRow("drive with no drive") << noDrive << "" << false << "NNNNN" << '"' + noDrive << "" << "" << false;
    // Not here: "C:" alone and "C:\..\.." name the root of the real drive C:,
    // where a test must not write, and "\\server\share" would go out to the
    // network, which Windows reaches by itself. "@\drive_c\..\.." stands in
    // for the dots.
    QTest::newRow("dot-dot") << Sandbox::Messenger + "\\..\\..\\Program Files\\.\\Messenger" << messenger << true
                             << "DDDDD" << "" << "" << "" << false;
#else
    QTest::newRow("drive with no drive") << "Q:\\Messenger" << "" << false << "NNNNN"
                                         << "Drive Q: is not mapped" << "" << "" << false;
    QTest::newRow("drive alone") << "C:" << "drive_c" << true << "DDDDD" << "" << "" << "" << false;
    QTest::newRow("dot-dot above the drive's root") << "C:\\..\\.." << "drive_c" << true << "DDDDD" << "" << ""
                                                    << "" << false;
    QTest::newRow("network path") << "\\\\server\\share\\Messenger" << "" << false << "FFFFF"
                                  << "network path" << "" << "" << false;
#endif
    QTest::newRow("a file, not a folder") << Sandbox::Messenger + "\\lvback.gif" << messenger << false << "NNNNN"
                                          << "is not a folder" << "" << "" << false;
#ifdef Q_OS_WIN
    // Windows has no permission bits; its read-only attribute protects files
    // (not folders), from every user. The backup only reads them.
    QTest::newRow("read-only files") << "@\\ReadOnly" << "ReadOnly" << false << "DDDDD" << "is read-only"
                                     << "@\\ReadOnly" << "" << false;
    QTest::newRow("names in another letter case") << "@\\DRIVE_C\\program files\\MESSENGER" << messenger << true
                                                  << "DDDDD" << "" << "" << "" << false;
#else
    QTest::newRow("folder without write permission") << "@\\ReadOnly" << "ReadOnly" << false << "FFFFF" << "ReadOnly"
                                                     << "@\\ReadOnly" << "Permission denied" << true;
#endif
#ifdef Q_OS_LINUX
    // A folder that is there but takes no new files, whoever asks.
    QTest::newRow("folder on a file system without files") << "/proc/self" << "" << false << "FNNNN"
                                                           << "\"/proc/self" << "/proc/self" << "Cannot write"
                                                           << false;
#endif
}

void TestBadInput::install_data()
{
    directoryRows();
}

void TestBadInput::install()
{
    QFETCH(QString, directory);
    QFETCH(QString, folder);
    QFETCH(bool, installs);
    QFETCH(QString, names);
    QFETCH(QString, existing);
    QFETCH(QString, why);
    QFETCH(bool, bitsOnly);
    if (bitsOnly && runsAsRoot())
        QSKIP("root writes through permission bits; the shapes in the other rows stop it");

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    directory = sandbox.expand(directory);
    names = sandbox.expand(names);
    existing = sandbox.expand(existing);
    const QList<QByteArray> filesBefore = messengerFiles(sandbox, folder);
    const Sandbox::Snapshot before = sandbox.snapshot();
    RootWatch root;

    QList<int> progress;
    const StepResults results =
        InstallSkin(directory, skinSources(sandbox), [&](int percent) { progress << percent; });

    QCOMPARE(progress, QList<int>({25, 50, 75, 100}));
    QCOMPARE(outcomes(results), installs ? QString("DDDD") : QString("FFFF"));
    checkReasons(results, names, existing);
    checkReasons(results, why, existing);
    for (int i = 0; i < SkinItemCount; ++i)
        QCOMPARE(results[i].path, displayPath(targetPath(directory, i)));

    QList<QByteArray> expected = filesBefore;
    if (installs) {
        for (int i = 0; i < SkinItemCount; ++i)
            expected[i] = skinContent(i);
    }
    QCOMPARE(messengerFiles(sandbox, folder), expected);
    QStringList allowed;
    if (installs) {
        allowed << folder; // the folder itself: its time changes as files are renamed in
        for (const QString &name : SkinFileNames)
            allowed << folder + "/" + name;
    }
    const QStringList changed = Sandbox::changes(before, sandbox.snapshot(), allowed);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
    QCOMPARE(root.appeared(), QStringList());
}

void TestBadInput::backup_data()
{
    directoryRows();
}

void TestBadInput::backup()
{
    QFETCH(QString, directory);
    QFETCH(QString, folder);
    QFETCH(QString, backup);
    QFETCH(QString, names);
    QFETCH(QString, existing);
    QFETCH(bool, bitsOnly);
    if (bitsOnly && runsAsRoot())
        QSKIP("root writes through permission bits; the shapes in the other rows stop it");

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    directory = sandbox.expand(directory);
    names = sandbox.expand(names);
    existing = sandbox.expand(existing);
    const QList<QByteArray> filesBefore = messengerFiles(sandbox, folder);
    const Sandbox::Snapshot before = sandbox.snapshot();
    RootWatch root;

    const StepResults results = BackupCurrentSkin(directory, {});

    QCOMPARE(outcomes(results), backup);
    checkReasons(results, names, existing);
    QCOMPARE(results[0].path, displayPath(backupFolderPath(directory)));
    // Saving never touches the messenger's own files.
    QCOMPARE(messengerFiles(sandbox, folder), filesBefore);
    QStringList allowed;
    if (results[0].outcome == StepOutcome::Done) {
        allowed << folder << folder + "/Backup";
        for (int i = 0; i < SkinItemCount; ++i) {
            if (results[i + 1].outcome == StepOutcome::Done)
                QCOMPARE(contentOf(sandbox.path(folder + "/Backup/" + SkinFileNames[i])), messengerContent(i));
        }
    }
    const QStringList changed = Sandbox::changes(before, sandbox.snapshot(), allowed);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
    QCOMPARE(root.appeared(), QStringList());
}

// An empty text yields the bare suffixes, "\lvback.gif" and "\Backup": the
// root of the current drive, which on this side is the host's root. The
// test never writes there: it checks where those texts lead, and that an
// install whose source is missing leaves the root as it was.
void TestBadInput::emptyDirectoryIsTheRoot()
{
#ifdef Q_OS_WIN
    // Windows reads the text itself: the root of the working folder's drive.
    QCOMPARE(resolvePath(targetPath("", 0)).path, QString("\\lvback.gif"));
    QCOMPARE(resolvePath(backupFolderPath("")).path, QString("\\Backup"));
#else
    QCOMPARE(resolvePath(targetPath("", 0)).path, QString("/lvback.gif"));
    QCOMPARE(resolvePath(backupFolderPath("")).path, QString("/Backup"));
#endif

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const Sandbox::Snapshot before = sandbox.snapshot();
    RootWatch root;

    const StepResults installed = InstallSkin("", {sandbox.path("skin/missing.gif"), "", "", ""}, {});
    QCOMPARE(installed[0].path, displayPath("\\lvback.gif"));
    QCOMPARE(outcomes(installed), QString("FNNN"));
    QVERIFY2(installed[0].reason.contains("missing.gif"), qPrintable(installed[0].reason));
    // Nor is the root ever restored into: the text names no folder.
    for (const StepResults &restored : {RestoreSkin(""), RestoreOriginalSkin(""), RestoreSkin(" ")}) {
        QCOMPARE(outcomes(restored), QString("FFFF"));
        QCOMPARE(restored[0].reason, QString("no folder was given for the messenger"));
    }
    QCOMPARE(root.appeared(), QStringList());
    const QStringList changed = Sandbox::changes(before, sandbox.snapshot(), {});
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
}

// One row per source text, used for all four items ("%1" is the item's
// file name) against the messenger's real folder.
void TestBadInput::sources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("installs");
    QTest::addColumn<QString>("reason");

    QTest::newRow("blank") << " " << false << "Cannot read \" \"";
#ifdef Q_OS_WIN
    // The system's own words for a file that is not there.
    QTest::newRow("missing") << "@/skin/missing-%1" << false << qt_error_string(ERROR_FILE_NOT_FOUND).trimmed();
#else
    QTest::newRow("missing") << "@/skin/missing-%1" << false << "No such file";
#endif
    QTest::newRow("a folder") << "@/skin" << false << "is a folder, not a file";
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO") << "@/fifo" << false << "is not a regular file";
    QTest::newRow("/dev/zero") << "/dev/zero" << false << "is not a regular file";
    QTest::newRow("dangling link") << "@/dangling" << false << "No such file";
#else
    // Names Windows gives to devices in every folder: NUL reads as empty,
    // CON waits for the keyboard, COM1 for a modem. With an extension
    // ("com1.wav") the name is an ordinary file's.
    QTest::newRow("NUL") << "NUL" << false << "is not a regular file";
    QTest::newRow("CON in a folder") << "@\\skin\\CON" << false << "is not a regular file";
    QTest::newRow("com1 and a blank") << "@\\skin\\com1 " << false << "is not a regular file";
#endif
    QTest::newRow("the target itself") << Sandbox::Messenger + "\\%1" << true << "";
    QTest::newRow("the target itself, by its host path") << "@/drive_c/Program Files/Messenger/%1" << true << "";
}

void TestBadInput::sources()
{
    QFETCH(QString, source);
    QFETCH(bool, installs);
    QFETCH(QString, reason);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString folder = "drive_c/Program Files/Messenger";
    std::array<QString, SkinItemCount> texts;
    for (int i = 0; i < SkinItemCount; ++i)
        texts[i] = sandbox.expand(source).replace("%1", SkinFileNames[i]);
    const Sandbox::Snapshot before = sandbox.snapshot();

    const StepResults results = InstallSkin(sandbox.expand(Sandbox::Messenger), texts, {});

    QCOMPARE(outcomes(results), installs ? QString("DDDD") : QString("FFFF"));
    for (int i = 0; i < SkinItemCount; ++i) {
        const StepResult &step = results[i];
        if (!installs) {
            QVERIFY2(step.reason.contains(reason), qPrintable(step.reason));
            QVERIFY2(step.reason.contains('"' + texts[i] + '"'), qPrintable(step.reason));
        }
        // Copied onto itself, a file keeps its content: old in every row.
        QCOMPARE(contentOf(sandbox.path(folder + "/" + SkinFileNames[i])), messengerContent(i));
    }
    QStringList allowed;
    if (installs) {
        allowed << folder;
        for (const QString &name : SkinFileNames)
            allowed << folder + "/" + name;
    }
    const QStringList changed = Sandbox::changes(before, sandbox.snapshot(), allowed);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
}

#ifdef Q_OS_LINUX
namespace {

// Beside each name whose bytes are not UTF-8 ("\xff") stands its look-alike
// (U+FFFD, EF BF BD), the name Qt reads the other as. Paths are bytes,
// relative to the sandbox.
//   pre\xff/dosdevices/c:   -> drive_c      a Wine prefix whose name is not UTF-8
//   pre\uFFFD/dosdevices/c: -> other_c      its look-alike
//   lnk/dosdevices/c:       -> dc\xff       a drive whose folder's name is not
//   dc\xff/Messenger, dc\uFFFD/Messenger, other_c/Program Files/Messenger,
//   drive_c/Program Files/MSG\xff\xfe, drive_c/Program Files/msg\uFFFD\uFFFD:
//                                          the messenger's four files each
//   drive_c/skin/TYPE\xff.wav, drive_c/skin/type\uFFFD.wav: two sources
const QList<QByteArray> MessengerFolders{
    "drive_c/Program Files/Messenger", "dc\xff/Messenger", "dc\xef\xbf\xbd/Messenger",
    "other_c/Program Files/Messenger", "drive_c/Program Files/MSG\xff\xfe",
    "drive_c/Program Files/msg\xef\xbf\xbd\xef\xbf\xbd"};

bool makeRaw(const Sandbox &sandbox, const QByteArray &relative)
{
    QByteArray path = QFile::encodeName(sandbox.root());
    for (const QByteArray &name : relative.split('/')) {
        path += '/' + name;
        if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool writeRaw(const Sandbox &sandbox, const QByteArray &relative, const QByteArray &content)
{
    const QByteArray path = QFile::encodeName(sandbox.root()) + '/' + relative;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return fd >= 0 && ::close(fd) == 0 && ok;
}

QByteArray readRaw(const Sandbox &sandbox, const QByteArray &relative)
{
    QFile file;
    const QByteArray path = QFile::encodeName(sandbox.root()) + '/' + relative;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return "<none>";
    }
    return file.readAll();
}

bool makeNamesNotUtf8(const Sandbox &sandbox)
{
    const QByteArray root = QFile::encodeName(sandbox.root());
    bool ok = true;
    for (const QByteArray &folder : MessengerFolders) {
        ok = ok && makeRaw(sandbox, folder);
        for (int i = 0; i < SkinItemCount; ++i)
            ok = ok && writeRaw(sandbox, folder + '/' + SkinFileNames[i].toUtf8(), messengerContent(i));
    }
    ok = ok && makeRaw(sandbox, "drive_c/skin") && writeRaw(sandbox, "drive_c/skin/TYPE\xff.wav", "not this")
        && writeRaw(sandbox, "drive_c/skin/type\xef\xbf\xbd.wav", skinContent(3));
    const QList<QPair<QByteArray, QByteArray>> drives{
        {"pre\xff", "drive_c"}, {"pre\xef\xbf\xbd", "other_c"}, {"lnk", "dc\xff"}};
    for (const auto &[prefix, drive] : drives) {
        ok = ok && makeRaw(sandbox, prefix + "/dosdevices")
            && ::symlink((root + '/' + drive).constData(), (root + '/' + prefix + "/dosdevices/c:").constData()) == 0;
    }
    return ok;
}

} // namespace

// A text with a drive letter meets names on the disk while it is mapped:
// the prefix, the drive's link, names matched regardless of letter case.
// A name whose bytes are not UTF-8 is never taken for its look-alike: it
// is used as its bytes, or refused with that reason, or matches nothing.
void TestBadInput::namesNotUtf8_data()
{
    QTest::addColumn<QByteArray>("prefix");   // WINEPREFIX, below the sandbox
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("source");      // for type.wav
    QTest::addColumn<QByteArray>("installed"); // the folder whose type.wav is replaced, "" none
    QTest::addColumn<QString>("reason");      // of the failure, when none is

    QTest::newRow("prefix not UTF-8") << QByteArray("pre\xff") << "C:\\Program Files\\Messenger"
                                      << "@/skin/type.wav" << QByteArray()
                                      << "the Wine prefix \"@/pre\\xff\" has a name that is not valid UTF-8";
    QTest::newRow("drive's folder not UTF-8") << QByteArray("lnk") << "C:\\Messenger" << "@/skin/type.wav"
                                              << QByteArray("dc\xff/Messenger") << "";
    QTest::newRow("folder in another case, beside one not UTF-8")
        << QByteArray("prefix") << "C:\\Program Files\\Msg\uFFFD\uFFFD" << "@/skin/type.wav"
        << QByteArray("drive_c/Program Files/msg\xef\xbf\xbd\xef\xbf\xbd") << "";
    QTest::newRow("source in another case, beside one not UTF-8")
        << QByteArray("prefix") << "C:\\Program Files\\Messenger" << "C:\\skin\\Type\uFFFD.wav"
        << QByteArray("drive_c/Program Files/Messenger") << "";
}

void TestBadInput::namesNotUtf8()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QString, directory);
    QFETCH(QString, source);
    QFETCH(QByteArray, installed);
    QFETCH(QString, reason);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(makeNamesNotUtf8(sandbox));
    qputenv("WINEPREFIX", QFile::encodeName(sandbox.root()) + '/' + prefix);

    const StepResults results = InstallSkin(directory, {"", "", "", sandbox.expand(source)}, {});

    QCOMPARE(outcomes(results), installed.isEmpty() ? QString("NNNF") : QString("NNND"));
    QVERIFY2(results[3].reason.contains(sandbox.expand(reason)), qPrintable(results[3].reason));
    for (const QByteArray &folder : MessengerFolders) {
        QCOMPARE(readRaw(sandbox, folder + "/type.wav"),
                 folder == installed ? skinContent(3) : messengerContent(3));
    }
    QCOMPARE(readRaw(sandbox, "drive_c/type.wav"), messengerContent(3));
}

// Inside an open folder too, a name is matched regardless of case among
// the names that are UTF-8 only: "A\xff" reads as "A" and U+FFFD, and
// would win over the real "a" and U+FFFD by sorting first.
void TestBadInput::entryNotUtf8MatchesNothing()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(makeRaw(sandbox, "names") && writeRaw(sandbox, "names/A\xff", "not UTF-8")
            && writeRaw(sandbox, "names/a\xef\xbf\xbd", "look-alike"));
    FsResult opened;
    const Folder folder = Folder::open(sandbox.path("names"), &opened);
    QVERIFY2(opened.ok, qPrintable(opened.reason));

    const Entry found = folder.entry(QStringLiteral("A\uFFFD"));
    QCOMPARE(found.kind, EntryKind::File);
    QCOMPARE(found.name, QStringLiteral("a\uFFFD"));
    QCOMPARE(folder.entry(QStringLiteral("B\uFFFD")).kind, EntryKind::Missing);
}
#endif

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_bad_input.moc"

// The backup, the install and the restore when one system call of the file
// layer fails or is raced: a look-up that cannot tell whether a file is
// there, a folder that cannot be opened, a folder sync that fails, a hard
// link refused, a source written to while it is copied.
// Whatever happens, every original is either still in place or saved in
// Backup, nothing is made beside a file in another letter case, and no
// permission is widened. Also the leftovers of a copy that was ended
// mid-replace. POSIX only: the calls are swapped through the POSIX layer's
// table.
#include "files.h"
#include "fs_posix_calls.h"
#include "outcomes.h"
#include "scratch_tree.h"
#include "skin_installer.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace taltrove::installer;
using namespace taltrove::testing;

namespace {

// The one call a row makes fail: the `first`-th matching call and the
// `times - 1` after it (all after it when times is -1).
struct Fault {
    enum Call { None, Listing, LookUp, FolderSync, Link, OpenFolder };
    Call call = None;
    int error = 0;
    int first = 1;
    int times = -1;
    QByteArray name; // LookUp, OpenFolder: only this name, in any letter case
    int seen = 0;

    bool strikes()
    {
        ++seen;
        return seen >= first && (times < 0 || seen < first + times);
    }
};

Fault fault;

// Appended to `growing` by the first copy call, when set.
QByteArray growing;
bool sameSize = false; // rewrite it in place instead of appending

void touchSource()
{
    if (growing.isEmpty())
        return;
    QFile file(QFile::decodeName(growing));
    if (sameSize) {
        if (file.open(QIODevice::ReadWrite)) {
            const qint64 size = file.size();
            file.write(QByteArray(size, 'r'));
        }
    } else if (file.open(QIODevice::Append)) {
        file.write(QByteArray(1 << 20, 'x'));
    }
    growing.clear();
}

void swapCalls()
{
    auto &calls = posix::systemCalls();
    calls = posix::realSystemCalls();
    calls.openat = [](int folder, const char *name, int flags, mode_t mode) {
        const bool listing = std::strcmp(name, ".") == 0 && (flags & O_DIRECTORY) && (flags & O_TMPFILE) != O_TMPFILE;
        if (listing && fault.call == Fault::Listing && fault.strikes()) {
            errno = fault.error;
            return -1;
        }
        if (!listing && (flags & O_DIRECTORY) && fault.call == Fault::OpenFolder
            && ::strcasecmp(name, fault.name.constData()) == 0 && fault.strikes()) {
            errno = fault.error;
            return -1;
        }
        return posix::realSystemCalls().openat(folder, name, flags, mode);
    };
    calls.fstatat = [](int folder, const char *name, struct stat *st, int flags) {
        if (fault.call == Fault::LookUp && ::strcasecmp(name, fault.name.constData()) == 0 && fault.strikes()) {
            errno = fault.error;
            return -1;
        }
        return ::fstatat(folder, name, st, flags);
    };
    calls.fsync = [](int fd) {
        struct stat st {};
        if (fault.call == Fault::FolderSync && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && fault.strikes()) {
            errno = fault.error;
            return -1;
        }
        return ::fsync(fd);
    };
    calls.linkat = [](int fromFolder, const char *from, int toFolder, const char *to, int flags) {
        if (fault.call == Fault::Link && fault.strikes()) {
            errno = fault.error;
            return -1;
        }
        return ::linkat(fromFolder, from, toFolder, to, flags);
    };
    calls.read = [](int fd, void *buffer, size_t size) {
        touchSource();
        return ::read(fd, buffer, size);
    };
    calls.copyFileRange = [](int in, int out, size_t size) {
        touchSource();
        return posix::realSystemCalls().copyFileRange(in, out, size);
    };
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QString directoryText(const MessengerTree &tree)
{
    return QDir::toNativeSeparators(tree.messenger());
}

Sources skinSources(const MessengerTree &tree)
{
    Sources sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[i] = tree.skinText(i);
    return sources;
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestFailedCalls : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        swapCalls();
        fault = {};
        growing.clear();
        sameSize = false;
    }
    void cleanup()
    {
        fault = {};
        posix::systemCalls() = posix::realSystemCalls();
    }
    void failedLookUp_data();
    void failedLookUp();
    void failedRestoreLookUp();
    void unopenedOriginalFolder_data();
    void unopenedOriginalFolder();
    void failedFolderSync_data();
    void failedFolderSync();
    void refusedLink_data();
    void refusedLink();
    void sourceChangedWhileCopied_data();
    void sourceChangedWhileCopied();
    void leftoversRemoved_data();
    void leftoversRemoved();
};

void TestFailedCalls::failedLookUp_data()
{
    QTest::addColumn<QString>("onDisk");    // the picture's name in the messenger folder
    QTest::addColumn<int>("call");          // Fault::Call
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("withBackup");   // backup first, as the command line and the wizard do
    QTest::addColumn<QString>("backupStep"); // the picture's backup step
    QTest::addColumn<QString>("installStep"); // "-" when the install is held back

    const QString mixed = "LVBack.gif", exact = "lvback.gif";
    const int listing = Fault::Listing, lookUp = Fault::LookUp;
    QTest::newRow("listing EMFILE, mixed case") << mixed << listing << EMFILE << 1 << -1 << true << "F" << "-";
    QTest::newRow("listing EIO, mixed case") << mixed << listing << EIO << 1 << -1 << true << "F" << "-";
    QTest::newRow("look-up EIO, mixed case") << mixed << lookUp << EIO << 1 << -1 << true << "F" << "-";
    QTest::newRow("look-up EIO, exact name") << exact << lookUp << EIO << 1 << -1 << true << "F" << "-";
    QTest::newRow("look-up ENOENT once, then there") << exact << lookUp << ENOENT << 1 << 1 << true << "D" << "D";
    QTest::newRow("second look-up ENOENT") << exact << lookUp << ENOENT << 2 << 1 << true << "D" << "D";
    QTest::newRow("install alone, listing EMFILE, mixed case")
        << mixed << listing << EMFILE << 1 << -1 << false << "-" << "F";
    QTest::newRow("install alone, look-up EIO") << exact << lookUp << EIO << 1 << -1 << false << "-" << "F";
    QTest::newRow("install alone, second look-up ENOENT")
        << exact << lookUp << ENOENT << 2 << 1 << false << "-" << "D";
}

// The run the command line makes: the backup, then the install only if the
// backup allows it, told what the backup saw. A 0600 picture must stay
// 0600, whatever the look-up answered.
void TestFailedCalls::failedLookUp()
{
    QFETCH(QString, onDisk);
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(int, first);
    QFETCH(int, times);
    QFETCH(bool, withBackup);
    QFETCH(QString, backupStep);
    QFETCH(QString, installStep);

    MessengerTree tree;
    if (onDisk != SkinFileNames[0])
        QVERIFY(QFile::rename(tree.messengerFile(0), tree.messenger() + u'/' + onDisk));
    const QString picture = tree.messenger() + u'/' + onDisk;
    QVERIFY(QFile::setPermissions(picture, QFile::ReadOwner | QFile::WriteOwner));
    const QStringList before = namesIn(tree.messenger());
    const Sources sources = skinSources(tree);

    fault.call = Fault::Call(call);
    fault.error = error;
    fault.first = first;
    fault.times = times;
    fault.name = "lvback.gif";

    StepResults backup;
    QString backupOutcome = "-", installOutcome = "-";
    if (withBackup) {
        backup = BackupCurrentSkin(directoryText(tree), sources);
        backupOutcome = outcomes(backup).mid(1, 1);
    }
    if (!withBackup || backupAllowsInstall(backup, sources))
        installOutcome = outcomes(InstallSkin(directoryText(tree), sources, {}, backup)).left(1);
    fault = {};

    QCOMPARE(backupOutcome, backupStep);
    QCOMPARE(installOutcome, installStep);
    // No second picture beside the first, and no temporary left.
    QStringList after = namesIn(tree.messenger());
    after.removeAll("Backup");
    QCOMPARE(after, before);
    const QByteArray original = messengerContent(0);
    const bool inPlace = contentOf(picture) == original;
    const bool saved = contentOf(tree.backupFile(0)) == original;
    if (withBackup)
        QVERIFY2(inPlace || saved, "the original picture is lost");
    QCOMPARE(contentOf(picture), installStep == "D" ? skinContent(0) : original);
    QCOMPARE(modeOf(picture), mode_t(0600));
    if (QDir(tree.backup()).exists())
        QCOMPARE(namesIn(tree.backup()).filter(".taltrove-"), QStringList());
}

// A saved copy whose look-up fails is not "no saved copy".
void TestFailedCalls::failedRestoreLookUp()
{
    MessengerTree tree;
    QVERIFY(QDir(tree.messenger()).mkdir("Backup"));
    QVERIFY(writeFile(tree.backup() + "/LVBack.gif", "saved picture"));
    for (int i = 1; i < SkinItemCount; ++i)
        QVERIFY(writeFile(tree.backupFile(i), "saved"));
    fault.call = Fault::Listing;
    fault.error = EIO;
    const StepResults results = RestoreSkin(directoryText(tree));
    fault = {};
    // The others are found by their own names, without a listing.
    QCOMPARE(outcomes(results), QString("FDDD"));
    QVERIFY2(results[0].reason.contains("Input/output error"), qPrintable(results[0].reason));
    QCOMPARE(contentOf(tree.messengerFile(0)), messengerContent(0));
}

void TestFailedCalls::unopenedOriginalFolder_data()
{
    QTest::addColumn<int>("call"); // Fault::Call, on the name Original
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");

    QTest::newRow("look-up EIO") << int(Fault::LookUp) << EIO << "Input/output error";
    QTest::newRow("open EACCES") << int(Fault::OpenFolder) << EACCES << "Permission denied";
    QTest::newRow("open EIO") << int(Fault::OpenFolder) << EIO << "Input/output error";
}

// Backup/Original is there but cannot be read: a restore of the originals
// must not take it for absent and put back the later copies from Backup
// instead, without a word.
void TestFailedCalls::unopenedOriginalFolder()
{
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(QString, reason);

    MessengerTree tree;
    QVERIFY(QDir().mkpath(tree.backup() + "/Original"));
    for (int i = 0; i < SkinItemCount; ++i) {
        QVERIFY(writeFile(tree.backupFile(i), "later"));
        QVERIFY(writeFile(tree.backup() + "/Original/" + SkinFileNames[i], "first"));
    }
    fault.call = Fault::Call(call);
    fault.error = error;
    fault.name = "Original";
    const StepResults results = RestoreOriginalSkin(directoryText(tree));
    fault = {};

    QCOMPARE(outcomes(results), QString("FFFF"));
    for (int i = 0; i < SkinItemCount; ++i) {
        QVERIFY2(results[i].reason.contains(reason), qPrintable(results[i].reason));
        QCOMPARE(contentOf(tree.messengerFile(i)), messengerContent(i));
    }
}

void TestFailedCalls::failedFolderSync_data()
{
    QTest::addColumn<bool>("backupMade"); // the Backup folder is new
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("backupSteps");
    QTest::addColumn<QString>("installSteps");

    QTest::newRow("Backup made, sync EIO") << true << EIO << "FFFFF" << "-";
    QTest::newRow("copies saved, sync EIO") << false << EIO << "NFFFF" << "-";
    QTest::newRow("sync not supported (EINVAL)") << true << EINVAL << "DDDDD" << "DDDD";
    QTest::newRow("sync not supported (ENOTSUP)") << false << ENOTSUP << "NDDDD" << "DDDD";
}

// A name that may not survive a power cut is no saved copy: the backup
// fails and holds the install back. A file system that cannot sync
// folders at all fails nothing.
void TestFailedCalls::failedFolderSync()
{
    QFETCH(bool, backupMade);
    QFETCH(int, error);
    QFETCH(QString, backupSteps);
    QFETCH(QString, installSteps);

    MessengerTree tree;
    if (!backupMade)
        QVERIFY(QDir(tree.messenger()).mkdir("Backup"));
    const Sources sources = skinSources(tree);
    fault.call = Fault::FolderSync;
    fault.error = error;
    const StepResults backup = BackupCurrentSkin(directoryText(tree), sources);
    QString installed = "-";
    if (backupAllowsInstall(backup, sources))
        installed = outcomes(InstallSkin(directoryText(tree), sources, {}, backup));
    fault = {};
    QCOMPARE(outcomes(backup), backupSteps);
    QCOMPARE(installed, installSteps);
    for (int i = 0; i < SkinItemCount; ++i)
        QCOMPARE(contentOf(tree.messengerFile(i)), installSteps == "-" ? messengerContent(i) : skinContent(i));

    // And the install's own sync.
    MessengerTree other;
    fault.call = Fault::FolderSync;
    fault.error = error;
    const StepResults alone = InstallSkin(directoryText(other), skinSources(other), {});
    fault = {};
    QCOMPARE(outcomes(alone), error == EIO ? QString("FFFF") : QString("DDDD"));
    if (error == EIO)
        QVERIFY2(alone[0].reason.contains("Input/output error"), qPrintable(alone[0].reason));
}

void TestFailedCalls::refusedLink_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("backupSteps");

    // Another file system, a file system without hard links, too many
    // links, or fs.protected_hardlinks refusing a file of someone else's:
    // a copy does instead.
    QTest::newRow("EXDEV") << EXDEV << "NDDDD";
    QTest::newRow("EPERM") << EPERM << "NDDDD";
    QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP << "NDDDD";
    QTest::newRow("EMLINK") << EMLINK << "NDDDD";
    // A real failure: the earlier copy is not kept, so it is not replaced.
    QTest::newRow("EIO") << EIO << "NFFFF";
    QTest::newRow("ENOSPC") << ENOSPC << "NFFFF";
}

// The earlier copies in Backup are kept in Backup/Original by a hard link
// where the system makes one, and by a copy where it cannot.
void TestFailedCalls::refusedLink()
{
    QFETCH(int, error);
    QFETCH(QString, backupSteps);

    MessengerTree tree;
    QVERIFY(QDir(tree.messenger()).mkdir("Backup"));
    for (int i = 0; i < SkinItemCount; ++i)
        QVERIFY(writeFile(tree.backupFile(i), "earlier " + SkinFileNames[i].toLatin1()));
    fault.call = Fault::Link;
    fault.error = error;
    const StepResults backup = BackupCurrentSkin(directoryText(tree), skinSources(tree));
    const int links = fault.seen;
    fault = {};

    QCOMPARE(outcomes(backup), backupSteps);
    QCOMPARE(links, SkinItemCount); // each keep tried a link first
    const QString original = tree.backup() + "/Original";
    for (int i = 0; i < SkinItemCount; ++i) {
        const StepResult &step = backup[i + 1];
        const QByteArray earlier = "earlier " + SkinFileNames[i].toLatin1();
        if (step.outcome == StepOutcome::Done) {
            QVERIFY(step.original);
            QCOMPARE(contentOf(tree.backupFile(i)), messengerContent(i));
            QCOMPARE(contentOf(original + u'/' + SkinFileNames[i]), earlier);
        } else {
            QVERIFY2(step.reason.contains(qt_error_string(error)), qPrintable(step.reason));
            QCOMPARE(contentOf(tree.backupFile(i)), earlier);
        }
    }
    QCOMPARE(namesIn(original).filter(".taltrove-"), QStringList());
    QCOMPARE(backupAllowsInstall(backup, skinSources(tree)), !backupSteps.contains(u'F'));
}

void TestFailedCalls::sourceChangedWhileCopied_data()
{
    QTest::addColumn<bool>("rewrite"); // rewritten in place, same size
    QTest::newRow("grows") << false;
    QTest::newRow("rewritten, same size") << true;
}

// Copied as it was when opened, or not at all.
void TestFailedCalls::sourceChangedWhileCopied()
{
    QFETCH(bool, rewrite);
    MessengerTree tree;
    QVERIFY(writeFile(tree.skinFile(0), QByteArray(3 << 20, 's')));
    // Far enough in the past that a rewrite shows in the modification time
    // even on a file system with coarse times.
    QFile source(tree.skinFile(0));
    QVERIFY(source.open(QIODevice::ReadWrite));
    QVERIFY(source.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    source.close();
    Sources sources;
    sources[0] = tree.skinText(0);
    growing = QFile::encodeName(tree.skinFile(0));
    sameSize = rewrite;
    const StepResults results = InstallSkin(directoryText(tree), sources, {});
    QVERIFY(growing.isEmpty()); // the source was touched
    QCOMPARE(outcomes(results), QString("FNNN"));
    QCOMPARE(results[0].reason, QStringLiteral("\"%1\" changed while it was being read").arg(tree.skinFile(0)));
    QCOMPARE(contentOf(tree.messengerFile(0)), messengerContent(0));
    QCOMPARE(namesIn(tree.messenger()).filter(".taltrove-"), QStringList());
}

void TestFailedCalls::leftoversRemoved_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("backup") << "backup";
    QTest::newRow("install") << "install";
    QTest::newRow("restore") << "restore";
}

// What a copy ended between writing a temporary file and renaming it left
// behind is removed by the next run; only that.
void TestFailedCalls::leftoversRemoved()
{
    QFETCH(QString, run);
    MessengerTree tree;
    QVERIFY(QDir(tree.messenger()).mkdir("Backup"));
    const QString stale = ".lvback.gif.taltrove-0123456789abcdef";
    const QStringList kept{
        ".online.wav.taltrove-0123456789abcdef",  // a link
        ".type.wav.taltrove-fedcba9876543210",    // a folder
        ".lvback.gif.taltrove-0123456789abcde",   // one digit short
        ".lvback.gif.taltrove-0123456789ABCDEF",  // not the program's digits
        "lvback.gif.taltrove-0123456789abcdef",   // no leading dot
        "..taltrove-0123456789abcdef",            // no name
    };
    QVERIFY(writeFile(tree.path("outside"), "not the program's"));
    for (const QString &folder : {tree.messenger(), tree.backup()}) {
        QVERIFY(writeFile(folder + u'/' + stale, "half a file"));
        QVERIFY(writeFile(folder + "/.newemail.wav.taltrove-00000000000000ff", "another"));
        QVERIFY(QFile::link(tree.path("outside"), folder + u'/' + kept[0]));
        QVERIFY(QDir(folder).mkdir(kept[1]));
        for (const QString &name : kept.mid(2))
            QVERIFY(writeFile(folder + u'/' + name, "someone else's"));
    }

    if (run == "backup")
        BackupCurrentSkin(directoryText(tree), skinSources(tree));
    else if (run == "install")
        InstallSkin(directoryText(tree), skinSources(tree), {});
    else
        RestoreSkin(directoryText(tree));

    for (const QString &folder : {tree.messenger(), tree.backup()}) {
        QStringList left = namesIn(folder).filter("taltrove-");
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
    }
    QCOMPARE(contentOf(tree.path("outside")), QByteArray("not the program's"));
}

QTEST_GUILESS_MAIN(TestFailedCalls)
#include "tst_failed_calls.moc"

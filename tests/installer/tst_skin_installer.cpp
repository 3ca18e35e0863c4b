#include "files.h"
#include "outcomes.h"
#include "scratch_tree.h"
#include "file_system.h"
#include "skin_installer.h"
#include "step_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

using namespace taltrove::installer;

using namespace taltrove::testing;

namespace {

// Every step names its item and the path text as built; a reason is there
// exactly when the step was not simply done.
void checkSteps(const StepResults &results, const QString &directory, bool withFolderStep)
{
    const int first = withFolderStep ? -1 : 0;
    QCOMPARE(results.size(), SkinItemCount - first);
    for (int step = 0; step < results.size(); ++step) {
        const StepResult &result = results[step];
        const int item = first + step;
        QCOMPARE(result.item, item);
        const QString path = item < 0      ? backupFolderPath(directory)
                           : withFolderStep ? backupPath(directory, item)
                                            : targetPath(directory, item);
        QCOMPARE(result.path, displayPath(path));
        QCOMPARE(result.reason.isEmpty(), result.outcome == StepOutcome::Done);
    }
}

} // namespace

class TestSkinInstaller : public QObject
{
    Q_OBJECT
private slots:
    void install_data();
    void install();
    void backup_data();
    void backup();
    void secondBackupReplacesFirst();
    void sequences_data();
    void sequences();
    void driveLetters();
    void trailingBlanksAndDots_data();
    void trailingBlanksAndDots();
#ifdef Q_OS_UNIX
    void otherProgramFiles_data();
    void otherProgramFiles();
#endif
    void oneRunAtATime_data();
    void oneRunAtATime();
    void installReplacesOnlyWhatBackupSaw_data();
    void installReplacesOnlyWhatBackupSaw();
};

void TestSkinInstaller::install_data()
{
    // Per item: "skin" (a good file), "" (not to be replaced) or "missing".
    // Which kinds of bad source fail, and why, is a table of its own; here
    // the point is what one failure does to the other items.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("directory"); // "messenger" or "missing"
    QTest::addColumn<int>("blocked");       // item whose messenger file is a folder, or -1
    QTest::addColumn<QString>("expected");

    const QString skin = "skin";
    QTest::newRow("all four") << QStringList{skin, skin, skin, skin} << "messenger" << -1 << "DDDD";
    QTest::newRow("some empty") << QStringList{skin, "", skin, ""} << "messenger" << -1 << "DNDN";
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << "messenger" << -1 << "NNNN";
    QTest::newRow("missing source, later ones still run")
        << QStringList{"missing", skin, skin, skin} << "messenger" << -1 << "FDDD";
    QTest::newRow("a failure in the middle") << QStringList{skin, "missing", skin, skin} << "messenger" << -1
                                             << "DFDD";
    QTest::newRow("failures between good ones") << QStringList{"missing", skin, "missing", skin}
                                                << "messenger" << -1 << "FDFD";
    QTest::newRow("messenger file is a folder") << QStringList{skin, skin, skin, skin} << "messenger"
                                                << 2 << "DDFD";
    QTest::newRow("missing directory") << QStringList{skin, skin, skin, skin} << "missing" << -1
                                       << "FFFF";
    QTest::newRow("missing directory, nothing chosen") << QStringList{"", "", "", ""} << "missing"
                                                       << -1 << "NNNN";
    QTest::newRow("everything fails") << QStringList{"missing", "missing", "missing", "missing"}
                                      << "messenger" << -1 << "FFFF";
}

void TestSkinInstaller::install()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, directory);
    QFETCH(int, blocked);
    QFETCH(QString, expected);

    MessengerTree fx;
    QVERIFY(fx.isValid());
    if (blocked >= 0) {
        QVERIFY(QFile::remove(fx.messengerFile(blocked)));
        QVERIFY(QDir().mkdir(fx.messengerFile(blocked)));
    }

    std::array<QString, SkinItemCount> texts;
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString &kind = sources[i];
        if (kind == "skin")
            texts[i] = fx.skinText(i);
        else if (kind == "missing")
            texts[i] = fx.root() + "\\skin\\missing.wav";
    }
    const QString dir = directory == "messenger" ? fx.messenger() : fx.root() + "\\Nowhere";

    QList<int> progress;
    const StepResults results = InstallSkin(dir, texts, [&](int percent) { progress.append(percent); });

    QCOMPARE(progress, QList<int>({25, 50, 75, 100}));
    QCOMPARE(outcomes(results), expected);
    checkSteps(results, dir, false);
    for (int i = 0; i < SkinItemCount; ++i) {
        // Done replaced the file; anything else left it exactly as it was.
        const QByteArray before = i == blocked ? QByteArray("<folder>") : messengerContent(i);
        QCOMPARE(contentOf(fx.messengerFile(i)),
                 results[i].outcome == StepOutcome::Done ? skinContent(i) : before);
        QCOMPARE(contentOf(fx.skinFile(i)), skinContent(i));
    }
    QCOMPARE(QDir(fx.messenger()).count(), uint(2 + SkinItemCount)); // no temporary files
    QVERIFY(!QFileInfo::exists(fx.root() + "/Nowhere"));
}

void TestSkinInstaller::backup_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected"); // folder step, then the items

    QTest::newRow("fresh") << "" << "DDDDD";
    QTest::newRow("Backup folder already there") << "backup folder" << "NDDDD";
    QTest::newRow("some messenger files missing") << "missing 1 3" << "DDNDN";
    QTest::newRow("file in the way of Backup") << "backup file" << "FFFFF";
    QTest::newRow("folder in the way of one copy") << "backup folder, item 2 folder" << "NDDFD";
    QTest::newRow("missing directory") << "missing directory" << "NNNNN";
}

void TestSkinInstaller::backup()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);

    MessengerTree fx;
    QVERIFY(fx.isValid());
    QString dir = fx.messenger();
    const QString backupFolder = fx.messenger() + "/Backup";
    if (setup.startsWith("backup folder"))
        QVERIFY(QDir().mkdir(backupFolder));
    if (setup.contains("item 2 folder"))
        QVERIFY(QDir().mkdir(fx.backupFile(2)));
    if (setup == "backup file")
        QVERIFY(writeFile(backupFolder, "not a folder"));
    if (setup == "missing 1 3") {
        QVERIFY(QFile::remove(fx.messengerFile(1)));
        QVERIFY(QFile::remove(fx.messengerFile(3)));
    }
    if (setup == "missing directory")
        dir = fx.root() + "\\Nowhere";

    const StepResults results = BackupCurrentSkin(dir, {});
    QCOMPARE(outcomes(results), expected);
    checkSteps(results, dir, true);
    if (setup == "backup file") {
        QCOMPARE(contentOf(backupFolder), QByteArray("not a folder"));
        QVERIFY2(results[0].reason.contains("is not a folder"), qPrintable(results[0].reason));
    }
    if (setup == "missing directory")
        QVERIFY2(results[0].reason.contains("does not exist"), qPrintable(results[0].reason));

    for (int i = 0; i < SkinItemCount; ++i) {
        const StepOutcome outcome = results[i + 1].outcome;
        if (outcome == StepOutcome::Done)
            QCOMPARE(contentOf(fx.backupFile(i)), messengerContent(i));
        if (outcome == StepOutcome::NothingToDo)
            QVERIFY2(results[i + 1].reason.startsWith("Nothing to save"), qPrintable(results[i + 1].reason));
        // Saving never touches the messenger's own files.
        if (QFileInfo::exists(fx.messengerFile(i)))
            QCOMPARE(contentOf(fx.messengerFile(i)), messengerContent(i));
    }
    if (setup.contains("item 2 folder"))
        QCOMPARE(contentOf(fx.backupFile(2)), QByteArray("<folder>"));
}

void TestSkinInstaller::secondBackupReplacesFirst()
{
    MessengerTree fx;
    QVERIFY(fx.isValid());
    QCOMPARE(outcomes(BackupCurrentSkin(fx.messenger(), {})), QString("DDDDD"));

    // Install a skin, then back up again: the backup now holds the skin,
    // shorter than before for one item, and the first round's copies are
    // kept in Backup/Original.
    std::array<QString, SkinItemCount> sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[i] = fx.skinText(i);
    QVERIFY(writeFile(fx.skinFile(0), "gif"));
    QCOMPARE(outcomes(InstallSkin(fx.messenger(), sources, {})), QString("DDDD"));
    QCOMPARE(outcomes(BackupCurrentSkin(fx.messenger(), {})), QString("NDDDD"));

    QCOMPARE(contentOf(fx.backupFile(0)), QByteArray("gif"));
    for (int i = 1; i < SkinItemCount; ++i)
        QCOMPARE(contentOf(fx.backupFile(i)), skinContent(i));
    QCOMPARE(QDir(fx.messenger() + "/Backup").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"lvback.gif", "newemail.wav", "online.wav", "Original", "type.wav"}));
    for (int i = 0; i < SkinItemCount; ++i)
        QCOMPARE(contentOf(fx.backup() + "/Original/" + SkinFileNames[i]), messengerContent(i));
}

namespace {

// What a file holds, as one letter: M the messenger's own, A B C one of
// three skins, - nothing.
QByteArray sequenceContent(QChar letter, int item)
{
    if (letter == u'M')
        return messengerContent(item);
    return "skin " + QByteArray(1, char(letter.unicode())) + ' ' + SkinFileNames[item].toLatin1();
}

QString lettersOf(const QString &folder)
{
    QString letters;
    for (int i = 0; i < SkinItemCount; ++i) {
        const QByteArray found = contentOf(folder + u'/' + SkinFileNames[i]);
        QChar letter = found == "<none>" ? u'-' : u'?';
        for (QChar candidate : {u'M', u'A', u'B', u'C'}) {
            if (found == sequenceContent(candidate, i))
                letter = candidate;
        }
        letters += letter;
    }
    return letters;
}

} // namespace

// Installs one after another, with and without a backup, then the restores:
// Backup holds the files as they were before the latest install with a
// backup, Backup/Original the first copy ever saved of each, and nothing a
// later backup does loses it.
void TestSkinInstaller::sequences_data()
{
    // Steps, separated by blanks: a skin's letter installs that skin ("+"
    // after a backup; digits after it: only those items), R restores from
    // Backup, O restores the originals.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("messenger"); // afterwards, one letter per item
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("original");

    QTest::newRow("one install with backup") << "A+" << "AAAA" << "MMMM" << "----";
    QTest::newRow("two skins") << "A+ B+" << "BBBB" << "AAAA" << "MMMM";
    QTest::newRow("three skins") << "A+ B+ C+" << "CCCC" << "BBBB" << "MMMM";
    QTest::newRow("two skins, restore") << "A+ B+ R" << "AAAA" << "AAAA" << "MMMM";
    QTest::newRow("two skins, restore the originals") << "A+ B+ O" << "MMMM" << "AAAA" << "MMMM";
    QTest::newRow("three skins, both restores") << "A+ B+ C+ R O" << "MMMM" << "BBBB" << "MMMM";
    QTest::newRow("three skins, the originals then Backup") << "A+ B+ C+ O R" << "BBBB" << "BBBB" << "MMMM";
    QTest::newRow("nothing kept yet: the originals from Backup") << "A+ O" << "MMMM" << "MMMM" << "----";
    QTest::newRow("the first install without backup") << "A B+ C+" << "CCCC" << "BBBB" << "AAAA";
    QTest::newRow("one install between without backup") << "A+ B C+" << "CCCC" << "BBBB" << "MMMM";
    QTest::newRow("the same skin twice") << "A+ A+" << "AAAA" << "MMMM" << "----";
    QTest::newRow("restored, then the same backup again") << "A+ R A+" << "AAAA" << "MMMM" << "----";
    QTest::newRow("a second backup after a restore keeps nothing new") << "A+ B+ R C+ O"
                                                                       << "MMMM" << "AAAA" << "MMMM";
    // Every backup covers all four items; only a changed one is kept.
    QTest::newRow("one item, then all") << "A+0 B+ O" << "MMMM" << "AMMM" << "M---";
    QTest::newRow("one item, then another") << "A+0 B+1 C+ O" << "MMMM" << "ABMM" << "MM--";
    QTest::newRow("many skins") << "A+ B+ C+ A+ B+ C+" << "CCCC" << "BBBB" << "MMMM";
}

void TestSkinInstaller::sequences()
{
    QFETCH(QString, steps);
    QFETCH(QString, messenger);
    QFETCH(QString, backup);
    QFETCH(QString, original);

    MessengerTree fx;
    QVERIFY(fx.isValid());
    for (const QChar skin : {u'A', u'B', u'C'}) {
        QVERIFY(QDir().mkpath(fx.path(QString("skin") + skin)));
        for (int i = 0; i < SkinItemCount; ++i)
            QVERIFY(writeFile(fx.path(QString("skin") + skin + u'/' + SkinFileNames[i]), sequenceContent(skin, i)));
    }
    const QString dir = fx.messenger();
    const QString originalFolder = fx.backup() + "/Original";

    for (const QString &stepText : steps.split(u' ')) {
        const QString before = lettersOf(originalFolder);
        if (stepText == "R" || stepText == "O") {
            const StepResults results = stepText == "R" ? RestoreSkin(dir) : RestoreOriginalSkin(dir);
            for (int i = 0; i < SkinItemCount; ++i) {
                QCOMPARE(results[i].outcome, StepOutcome::Done);
                // Which copy it used, as the step's line says.
                QCOMPARE(results[i].original, stepText == "O" && before[i] != u'-');
            }
            QCOMPARE(lettersOf(originalFolder), before);
            continue;
        }
        const QChar skin = stepText[0];
        const QString items = stepText.mid(stepText.startsWith(QString(skin) + u'+') ? 2 : 1);
        Sources sources;
        for (int i = 0; i < SkinItemCount; ++i) {
            if (items.isEmpty() || items.contains(QChar(u'0' + i)))
                sources[i] = fx.root() + QString("\\skin") + skin + u'\\' + SkinFileNames[i];
        }
        if (stepText.contains(u'+')) {
            const StepResults saved = BackupCurrentSkin(dir, sources);
            QVERIFY(backupAllowsInstall(saved, sources));
            QVERIFY2(!outcomes(saved).contains(u'F'), qPrintable(stepText + ": " + outcomes(saved)));
            const QString after = lettersOf(originalFolder);
            for (int i = 0; i < SkinItemCount; ++i) {
                // A copy kept is never replaced; a new one is said so.
                if (before[i] != u'-')
                    QCOMPARE(after[i], before[i]);
                QCOMPARE(saved[i + 1].original, before[i] == u'-' && after[i] != u'-');
            }
        }
        QVERIFY(!outcomes(InstallSkin(dir, sources, {})).contains(u'F'));
    }

    QCOMPARE(lettersOf(dir), messenger);
    QCOMPARE(lettersOf(fx.backup()), backup);
    QCOMPARE(lettersOf(originalFolder), original);
    // No temporary file left anywhere, and Original only once it holds a copy.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), SkinItemCount);
    QCOMPARE(QDir(fx.backup()).entryList(QDir::Files | QDir::Hidden).size(), SkinItemCount - int(backup.count(u'-')));
    QCOMPARE(QFileInfo::exists(originalFolder), original != "----");
    QCOMPARE(QDir(originalFolder).entryList(QDir::Files | QDir::Hidden).size(),
             SkinItemCount - int(original.count(u'-')));
}

// The directory as the user types it on Windows, reaching a messenger folder
// whose names differ in case, through a fake Wine prefix.
void TestSkinInstaller::driveLetters()
{
#ifndef Q_OS_UNIX
    QSKIP("Drive letters are mapped through a Wine prefix on Unix only");
#else
    // Named in other letter case than the texts below, as Wine finds them.
    MessengerTree fx("drive_c/program files/messenger");
    fx.mapDriveC();
    QVERIFY(fx.isValid());
    const QString real = fx.messenger() + "/";

    const QString dir = "C:\\Program Files\\Messenger";
    QCOMPARE(outcomes(BackupCurrentSkin(dir, {})), QString("DDDDD"));
    std::array<QString, SkinItemCount> sources{fx.skinText(0), "", "", "D:\\online.wav"};
    const StepResults results = InstallSkin(dir, sources, {});
    QCOMPARE(outcomes(results), QString("DNNF"));
    QVERIFY2(results[3].reason.contains("Drive D: is not mapped"), qPrintable(results[3].reason));
    QCOMPARE(contentOf(real + "lvback.gif"), skinContent(0));
    QCOMPARE(contentOf(real + "type.wav"), messengerContent(3));
    QCOMPARE(contentOf(real + "Backup/lvback.gif"), messengerContent(0));

    // Without a prefix no drive letter can be found, so there is nothing to
    // save, and every step says why.
    qputenv("WINEPREFIX", QFile::encodeName(fx.root() + "/no-prefix"));
    const StepResults none = BackupCurrentSkin(dir, {});
    QCOMPARE(outcomes(none), QString("NNNNN"));
    for (const StepResult &result : none)
        QVERIFY2(result.reason.contains("no Wine prefix"), qPrintable(result.reason));
#endif
}

// A folder typed or pasted with a blank or a dot at its end is the folder
// Explorer shows: Windows trims the last name so, and so does the installer,
// on Windows (where the system is given paths it takes as written) and
// with a drive letter on Linux. No folder of the typed name is made.
void TestSkinInstaller::trailingBlanksAndDots_data()
{
    QTest::addColumn<QString>("typed"); // after the messenger's folder

    QTest::newRow("blank") << " ";
    QTest::newRow("dot") << ".";
    QTest::newRow("blanks and dots") << ". . ";
}

void TestSkinInstaller::trailingBlanksAndDots()
{
    QFETCH(QString, typed);

#ifdef Q_OS_UNIX
    MessengerTree fx("drive_c/My Messenger");
    fx.mapDriveC();
    const QString directory = "C:\\My Messenger" + typed;
#else
    MessengerTree fx("My Messenger");
    const QString directory = fx.native("My Messenger") + typed;
#endif
    QVERIFY(fx.isValid());
    const QStringList before = QDir(fx.messenger() + "/..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QCOMPARE(outcomes(BackupCurrentSkin(directory, {})), QString("DDDDD"));
    std::array<QString, SkinItemCount> sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[i] = fx.skinText(i);
    QCOMPARE(outcomes(InstallSkin(directory, sources, {})), QString("DDDD"));
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(contentOf(fx.messengerFile(i)), skinContent(i));
        QCOMPARE(contentOf(fx.backupFile(i)), messengerContent(i));
    }
    QCOMPARE(QDir(fx.messenger() + "/..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

#ifdef Q_OS_UNIX
// A 32-bit messenger on 64-bit Windows lives under "Program Files (x86)":
// a missing folder under one Program Files points at the same folder under
// the other when that one is there, and at nothing else. Drive C: is a
// fake Wine prefix's, so the same rule is seen as on Windows.
void TestSkinInstaller::otherProgramFiles_data()
{
    QTest::addColumn<QString>("installed"); // below drive C:, "" for none
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("hint"); // the folder named, "" for none

    QTest::newRow("typed Program Files, there under (x86)")
        << "Program Files (x86)/Messenger" << "C:\\Program Files\\Messenger"
        << "C:\\Program Files (x86)\\Messenger";
    QTest::newRow("typed (x86), there under Program Files")
        << "Program Files/Messenger" << "c:\\program files (X86)\\Messenger\\"
        << "c:\\Program Files\\Messenger";
    QTest::newRow("deeper, slashes") << "Program Files (x86)/Vendor/Messenger"
                                     << "C:/Program Files/Vendor/Messenger"
                                     << "C:\\Program Files (x86)\\Vendor\\Messenger";
    QTest::newRow("under neither") << "" << "C:\\Program Files\\Messenger" << "";
    QTest::newRow("not a Program Files folder")
        << "Program Files (x86)/Messenger" << "C:\\Apps\\Messenger" << "";
    QTest::newRow("Program Files further down")
        << "Apps/Program Files (x86)/Messenger" << "C:\\Apps\\Program Files\\Messenger" << "";
}

void TestSkinInstaller::otherProgramFiles()
{
    QFETCH(QString, installed);
    QFETCH(QString, directory);
    QFETCH(QString, hint);

    ScratchTree fx;
    fx.mapDriveC();
    if (!installed.isEmpty())
        fx.folders({"drive_c/" + installed}).file("drive_c/" + installed + "/type.wav", "old");
    fx.folders({"skin"}).file("skin/type.wav", "new");
    QVERIFY(fx.isValid());
    const ScratchTree::Snapshot before = fx.snapshot();

    const StepResults backup = BackupCurrentSkin(directory, {});
    std::array<QString, SkinItemCount> sources{"", "", "", fx.path("skin/type.wav")};
    const StepResults install = InstallSkin(directory, sources, {});
    QCOMPARE(outcomes(install), QString("NNNF"));
    // Every backup step says why there is nothing to save, and the one
    // file to install why it could not be.
    for (const StepResult &result : backup + install.mid(3)) {
        QVERIFY2(result.reason.contains("does not exist"), qPrintable(result.reason));
        if (hint.isEmpty())
            QVERIFY2(!result.reason.contains("may be in"), qPrintable(result.reason));
        else
            QVERIFY2(result.reason.endsWith("does not exist; a messenger may be in \"" + hint + "\""),
                     qPrintable(result.reason));
    }
    // The message box keeps both folders whole enough to read.
    if (!hint.isEmpty())
        QVERIFY2(installFailureMessage(install).contains(hint), qPrintable(installFailureMessage(install)));
    // Only pointed at: nothing is written there, or anywhere.
    QCOMPARE(ScratchTree::changes(before, fx.snapshot()), QStringList());
}
#endif

void TestSkinInstaller::oneRunAtATime_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("backup") << "backup";
    QTest::newRow("install") << "install";
    QTest::newRow("restore") << "restore";
    // The other copy finishes well within the wait: the run goes on then.
    QTest::newRow("backup, the other done soon") << "backup, the other done soon";
    QTest::newRow("install, the other done soon") << "install, the other done soon";
    QTest::newRow("restore, the other done soon") << "restore, the other done soon";
}

// While another copy of the program works in the messenger's folder, a run
// waits, then fails every step and writes nothing; once that copy is done,
// the same run works. A copy that is done while the run waits lets it work
// at once.
void TestSkinInstaller::oneRunAtATime()
{
    QFETCH(QString, run);
    const bool soon = run.endsWith(QStringLiteral(", the other done soon"));
    run = run.section(u',', 0, 0);
    MessengerTree fx;
    QVERIFY(fx.isValid());
    if (run == "restore") {
        QVERIFY(QDir(fx.messenger()).mkdir("Backup"));
        for (int i = 0; i < SkinItemCount; ++i)
            QVERIFY(writeFile(fx.backupFile(i), "saved"));
    }
    Sources sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[i] = fx.skinText(i);
    const auto go = [&] {
        return run == "backup"  ? BackupCurrentSkin(fx.messenger(), sources)
             : run == "install" ? InstallSkin(fx.messenger(), sources, {})
                                : RestoreSkin(fx.messenger());
    };

    // The other copy: its own open of the folder, in a thread of its own.
    std::promise<FsResult> locked;
    std::promise<void> release;
    std::thread other([&] {
        FsResult opened;
        const Folder folder = Folder::open(fx.messenger(), &opened);
        locked.set_value(opened.ok ? folder.lock(std::chrono::milliseconds(0)) : opened);
        // A fraction of the run's wait, with room to spare on a busy machine.
        if (soon)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        else
            release.get_future().wait();
    });
    const FsResult held = locked.get_future().get();
    const StepResults refused = go();
    if (!soon)
        release.set_value();
    other.join();
    QVERIFY2(held.ok, qPrintable(held.reason));
    if (soon) {
        QCOMPARE(outcomes(refused), run == "backup" ? QString("DDDDD") : QString("DDDD"));
        for (int i = 0; i < SkinItemCount; ++i)
            QCOMPARE(contentOf(fx.messengerFile(i)), run == "backup"    ? messengerContent(i)
                                                     : run == "install" ? skinContent(i)
                                                                        : QByteArray("saved"));
        return;
    }

    QCOMPARE(outcomes(refused), QString(refused.size(), u'F'));
    const QString busy = QStringLiteral("Another Taltrove is installing into the folder \"%1\"; try again when it "
                                        "has finished")
                             .arg(displayPath(fx.messenger()));
    for (const StepResult &result : refused)
        QCOMPARE(result.reason, busy);
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(contentOf(fx.messengerFile(i)), messengerContent(i));
        QCOMPARE(contentOf(fx.backupFile(i)), run == "restore" ? QByteArray("saved") : QByteArray("<none>"));
    }

    QCOMPARE(outcomes(go()), run == "backup" ? QString("DDDDD") : QString("DDDD"));
}

void TestSkinInstaller::installReplacesOnlyWhatBackupSaw_data()
{
    QTest::addColumn<bool>("present");   // the picture is there when the backup looks
    QTest::addColumn<QString>("between"); // what happens to it before the install
    QTest::addColumn<QString>("expected"); // the picture's install step
    QTest::addColumn<QString>("reason");

    QTest::newRow("saved, unchanged") << true << "" << "D" << "";
    QTest::newRow("saved, then rewritten") << true << "rewrite" << "F"
                                           << "changed after the backup looked at it, so it was not replaced";
    QTest::newRow("saved, then swapped") << true << "swap" << "F"
                                         << "changed after the backup looked at it, so it was not replaced";
    QTest::newRow("nothing to save, nothing there") << false << "" << "D" << "";
    QTest::newRow("nothing to save, then made") << false << "make" << "F"
                                                << "appeared while it was being installed, so it was not replaced";
    QTest::newRow("nothing to save, then made in other case")
        << false << "make other case" << "F" << "appeared while it was being installed, so it was not replaced";
}

// The install replaces only a file the backup saw (and so saved), and
// tried again, what it put in place itself.
void TestSkinInstaller::installReplacesOnlyWhatBackupSaw()
{
    QFETCH(bool, present);
    QFETCH(QString, between);
    QFETCH(QString, expected);
    QFETCH(QString, reason);

    MessengerTree fx;
    QVERIFY(fx.isValid());
    if (!present)
        QVERIFY(QFile::remove(fx.messengerFile(0)));
    Sources sources;
    sources[0] = fx.skinText(0);
    const StepResults backup = BackupCurrentSkin(fx.messenger(), sources);
    QCOMPARE(outcomes(backup).mid(1, 1), present ? QString("D") : QString("N"));

    QByteArray standing = present ? messengerContent(0) : QByteArray("<none>");
    if (between == "rewrite" || between == "make") {
        standing = "a newer picture, not saved";
        QVERIFY(writeFile(fx.messengerFile(0), standing));
    } else if (between == "swap") {
        standing = messengerContent(0);
        QVERIFY(writeFile(fx.messenger() + "/other", standing));
        QVERIFY(QFile::remove(fx.messengerFile(0)));
        QVERIFY(QFile::rename(fx.messenger() + "/other", fx.messengerFile(0)));
    }
    QString picture = fx.messengerFile(0);
    if (between == "make other case") {
        // The messenger's picture all the same: names are matched in any case.
        picture = fx.messenger() + "/LVBACK.GIF";
        standing = "another picture";
        QVERIFY(writeFile(picture, standing));
    }

    const StepResults installed = InstallSkin(fx.messenger(), sources, {}, backup);
    QCOMPARE(outcomes(installed).left(1), expected);
    if (expected == "F") {
        // Named as found on POSIX; as asked on Windows, whose file system
        // does the matching.
#ifdef Q_OS_WIN
        const QString named = fx.messengerFile(0);
#else
        const QString named = picture;
#endif
        QCOMPARE(installed[0].reason, QStringLiteral("\"%1\" %2").arg(displayPath(named), reason));
        QCOMPARE(contentOf(picture), standing);
        QCOMPARE(QDir(fx.messenger()).entryList({"lvback.gif"}, QDir::Files).size(), 1);
        return;
    }
    QCOMPARE(contentOf(fx.messengerFile(0)), skinContent(0));

    // Tried again with what that install reported, it replaces its own file.
    QVERIFY(writeFile(fx.skinFile(0), "a second skin"));
    StepResults seen = backup;
    seen += installed;
    QCOMPARE(outcomes(InstallSkin(fx.messenger(), sources, {}, seen)).left(1), QString("D"));
    QCOMPARE(contentOf(fx.messengerFile(0)), QByteArray("a second skin"));
}

QTEST_GUILESS_MAIN(TestSkinInstaller)
#include "tst_skin_installer.moc"
